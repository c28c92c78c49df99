#pragma once
// The directive edges of a finished tetrahedral mesh for the hex-dominant
// conversion: the mesh edges that follow the frame field. They are the
// surface edges that the quad meshing marked directive, carried over to the
// volume nodes that stand for the surface nodes, and the links between
// neighbouring atoms of the frame grid that became volume nodes.
//
//   int marked = fc_hex::markDirectiveEdges(mesh, surface, traceLevel, &tracePath);

#include <string>

#include "core/mesh.h"

namespace fc_hex {

// Marks those edges MARK_DIRECTIVE_EDGE | MARK_PROTECTED and returns how many
// were marked (an edge reached twice counts twice). A surface edge marked on
// both sides is handled once, by the face with the larger id; an atom link
// once, from the node with the larger id; without a frame grid on the mesh
// only surface edges are marked. Progress runs over the surface faces, then
// the grid's cells, reported and polled for an interrupt every thousand; an
// interruption returns the number so far. With a trace level above 0 and a
// path, the surface and the mesh before and the mesh after are written.
int markDirectiveEdges(Mesh* mesh, Facet<R3>* surface, int traceLevel, const std::string* tracePath);

}  // namespace fc_hex
