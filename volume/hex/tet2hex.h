#pragma once
// The hex-dominant conversion of a finished tetrahedral mesh: tetrahedra
// grouped into hexahedra and prisms by searches of decreasing strictness,
// then, when face conformity is asked for, pyramids that close the
// quadrilateral faces bordering plain tetrahedra. The mesh keeps all its
// tetrahedra; the result is the set of supercells on them.
//
//   int made = Tet2Hex(mesh, traceLevel, &tracePath);

#include <string>

#include "core/mesh.h"

// Runs the passes and returns the supercells created (hexahedra, prisms and
// pyramids together):
//   pass 1: hexahedra whose every edge is directive and no face diagonal is,
//           then such prisms, each created as soon as it is found;
//   pass 2: hexahedra, then prisms, of any directive standing, collected
//           first and created from the best candidate down, so that of two
//           overlapping elements the better survives;
//   then the pyramids when faces_conformity is set.
// A count line per step at message_level 1 or more. An interruption ends the
// run with what was made so far, which stays in the mesh. With a trace level
// above 0 and a path, the mesh is written at the end.
int Tet2Hex(Mesh* mesh, int traceLevel, const std::string* tracePath);
