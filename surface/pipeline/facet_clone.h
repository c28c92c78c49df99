#pragma once
// The clone of a surface: a deep copy of its nodes (marks, frames), faces
// (corner order, face and edge marks, quads) and face atoms (frames, flags,
// priorities, links and link states), with every source node and atom
// twinned with its copy. The pipeline clones the surface after sowing, so
// that the stages after the triangulation still reach the surface, its
// frames and its atoms as they were then.

#include <memory>

#include "core/mesh.h"

namespace fc_clone {

// The copy of the surface, or null for a null surface. The surface changes
// only in its twin links: each node and atom is twinned with its copy, an
// earlier twin losing its link. Fails (an internal error, the copy
// destroyed) when a face or an atom link can't be made again, or when an
// atom's link slots do not match its copy's.
std::unique_ptr<Facet<R3>> cloneFacet(Facet<R3>* surface);

}  // namespace fc_clone
