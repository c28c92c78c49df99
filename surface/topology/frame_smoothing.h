#pragma once
// The smoothed frame field. After the node frames are defined, the type-1
// frames of flat or nearly umbilic regions carry weight 0 and arbitrary
// tangents. Sweeps over the nodes average each free frame with its ring
// neighbours (Gauss-Seidel, in container order): in the first half of the
// sweeps the weights rise towards the neighbours' as well, so that ridge,
// required-edge and curvature directions spread into flat regions; in the
// second half only the directions settle. Locked frames (types 2..5) are
// fixed sources. Sweeps stop early once a sweep changes nothing.
//
// The rest of fc_tripole: frame_averaging.h (averages of frame lists),
// node_frames.h (the frame of each surface node) and frame_at_position.h (the
// frame at a surface position); the record is tripole.h.

#include <cstdint>

#include "core/elements.h"
#include "core/mesh.h"

namespace fc_tripole {

// What one run of sweeps did.
struct SweepCounts {
  int sweeps = 0;               // sweeps begun
  std::uint64_t updates = 0;    // node frames changed
  std::uint64_t visits = 0;     // node visits, skipped ones included
  std::uint64_t evaluated = 0;  // visits that averaged the node's neighbours
};

// Up to `sweeps` sweeps of smoothNodeTripole over the facet's nodes, reporting
// the fraction done and polling the interrupt every 100 visits; stops after
// a sweep without change or when interrupted. The number of node updates.
// A node whose frame and neighbour frames are unchanged since it last
// changed nothing is not averaged again (the result would be the same).
std::uint64_t smoothNodeTripolesSweeps(int mode, Facet<R3>& facet, int sweeps, SweepCounts* counts = nullptr);

// Averages the frame of a free type-1 node with a normal (mode 2 weights,
// the weight raised too in mode 1) with its own full frame and the full
// frames of its ring neighbours; true when the frame changed. False,
// unchanged, for a locked frame, another type, no normal, or no full
// neighbour frame.
bool smoothNodeTripole(int mode, Node<R3>& node);

}  // namespace fc_tripole

// The stage's frame smoothing: r = round(1.1 sqrt(faces / 2 pi)) / 2 sweeps
// of mode 1 in the progress range [0, 0.5], then, unless interrupted, r
// sweeps of mode 0 in [0.5, 1]. The counts of each half go to the outputs
// that are given.
void smoothFacetNodeTripoles(Facet<R3>& facet, fc_tripole::SweepCounts* firstHalf = nullptr,
                             fc_tripole::SweepCounts* secondHalf = nullptr);
