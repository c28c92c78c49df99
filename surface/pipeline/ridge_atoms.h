#pragma once
// Atoms along ridge lines: mesh nodes along a line must follow the line,
// spaced by the local size and by the bend of the line itself rather than
// the bend of the surface across it. The line's curvature goes into k1 of
// its nodes' frames, the line nodes' sizes are limited by it, and after the
// positions are placed every position becomes an atom, one atom where lines
// meet.
//
//   fc_mesh_edgelines::setLineCurvatures(lines, h);
//   fc_mesh_edgelines::applyLineNodeSizes(lines);
//   lines.placeAtomPositions();
//   fc_mesh_edgelines::createRidgeLineAtoms(lines);
//   lines.clearAtomPositions();

#include <cstdint>
#include <unordered_map>

#include "surface/topology/atom.h"
#include "surface/topology/ridgeline.h"

namespace fc_mesh_edgelines {

// The atom made at a line's end node, by the node's id, so that lines
// meeting at a corner share one atom there.
using EndAtomMap = std::unordered_map<std::uint64_t, atom<R3>*>;

// For every line: k1 := 0 on its nodes' frames, then on each interior node
// the line's own curvature there, when its magnitude exceeds 0.001 / h.
void setLineCurvatures(ridgelinecont& lines, double h);

// On every line of three or more nodes, the node sizes limited by curvature
// as ridgeline::sizeAt limits them: an end by its neighbour's dominant
// curvature, an interior node by its own k1.
void applyLineNodeSizes(ridgelinecont& lines);

// One atom per position, the lines taken by descending priority so that the
// lines of higher priority make the atoms at shared corners; the number of
// atoms created. The order is cleared afterwards.
int createRidgeLineAtoms(ridgelinecont& lines);

// The atoms of one line's positions: at a node with a copy of its frame, on
// an edge with the frame field there (a position where none can be formed
// gets no atom). An end whose node already has an atom in the map takes
// that atom; new end atoms enter the map (when given). Sowing keys: priority
// the rank from the nearer end, subPriority the number of positions (255
// both for a single node). The number of atoms created.
int createLineAtoms(ridgeline& line, EndAtomMap* ends);

}  // namespace fc_mesh_edgelines
