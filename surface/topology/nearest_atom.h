#pragma once
// The nearest atom along the surface: the neighbourhood search that measures
// by walking over the triangles rather than in space. It calls the traverse,
// which lies above the geometry layer, so it lives here; the rest of
// fc_mesh_search2 (the searches by ring and neighbour links alone) is
// geometry/mesh_search2.h.

#include "core/elements.h"
#include "surface/topology/atom.h"
#include "surface/topology/meshposition.h"

namespace fc_mesh_search2 {

// Among the atoms on the faces within r = size x factor of the position
// (collectFacesWithinRadius from the start face), except the excluded one
// and those farther than r in a straight line, the one whose walk from the
// position (findPathLength_usingTraverse, limit r, in frame mode while
// chords_per_circle is above 0) reaches it shortest; lengthOut (when given)
// receives that walk's length. Atoms are tried face by face in id order, and
// only a strictly shorter walk replaces the nearest so far. Null when none
// is reached or the start face is null.
atom<R3>* findNearestAtom(const meshposition& position, Face<R3>* startFace, double size, double factor,
                          const atom<R3>* excluded, double* lengthOut);

}  // namespace fc_mesh_search2
