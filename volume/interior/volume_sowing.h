#pragma once
// Frame-directed sowing of the volume: from the boundary node atoms, atoms
// step into the volume along the volume directions of their frames, one
// local size per step. A step ends either in a link to a prototype atom near
// its target, or in a new interior prototype atom there, linked back; it is
// refused where the target lies too near the boundary's signal atoms or in
// the frame box of an interior atom. Creating steps (mode 2) and linking
// steps (mode 1) alternate until a creating step changes nothing. The result
// is a lattice of atoms joined by direction links, aligned with the frame
// field: the volume node insertion turns its atoms into nodes, and the
// hex-dominant conversion reads the links as directive edges.
//
//   int counter = 0;
//   const std::uint64_t made = fc_mesh3::sowAtomsVolume(mesh, &sizing, traceLevel, tracePath, &counter);
//
// Only prototype atoms (ATOM_NODE_PROTOTYPE_BOUNDARY or _INTERNAL) step,
// link or are linked to. Slot i of an atom belongs to its volume direction
// i; a slot only ever leaves ATOM_LINK_FREE, and one holding a partner never
// becomes vacuum or occupied.

#include <cstdint>
#include <string>

#include "core/mesh.h"
#include "surface/pipeline/atom_sowing.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"

namespace fc_mesh3 {

// What steps did: atoms created, and links made to atoms already there.
struct StepCounts {
  std::uint64_t created = 0;
  std::uint64_t linked = 0;
  bool operator==(const StepCounts&) const = default;
};

// Component by component a - b.
StepCounts subInt64Pair(const StepCounts& a, const StepCounts& b);

// What the sowing answers when the size field asks for too many cells.
inline constexpr std::uint64_t kSowingOverBudget = ~std::uint64_t(0);

// What findAtomNearPoint answers.
enum NearPointResult : int {
  NEAR_BLOCKED = -1,     // too near a signal atom, or inside an interior atom's box
  NEAR_FOUND = 1,        // an atom to link to
  NEAR_FREE = 2,         // a new atom may go here
  NEAR_NOTHING_LINK = 3, // link-only mode found nothing to link to
};

// Atoms a target counts as near when within this fraction of their size.
inline constexpr double kVolumeLinkFactor = 0.75;
// The half-width of an interior atom's frame box, in its size.
inline constexpr double kVolumeBoxFactor = 0.7;

// The sowing over the frame grid hung on the mesh (mesh->tripoleGrid; its
// absence fails). Sets the cell frame sizes and the missing boundary atom
// sizes for sizing->h first; progress runs against 0.85 x volume / h^3
// (0.7 x the stored cells without a volume) and is reported, with an
// interrupt check, every 100 atoms stepped; an interrupt ends the sowing with
// what it made. traceLevel >= 2 with a path dumps the grid before every step
// as "-tet-trace_06.NN(atoms_sow_step_NN).vtk", NN from *traceCounter, which
// each dump raises. message_level >= 1 reports each creating step. The
// number of atoms created. Once six times the prototype atoms (about the
// cells they will make) pass twice num_cells_max_sys, the sowing stops with
// the alert "!!! Volume meshing stopped: the size field asks for more than N
// cells (twice num_cells_max_sys=M)." and answers kSowingOverBudget. ATOM_LOCAL1 is clear on every atom
// afterwards.
std::uint64_t sowAtomsVolume(Mesh* mesh, SizingResult* sizing, int traceLevel, const std::string* tracePath,
                             int* traceCounter);

// Steps every volume direction of the atom in turn (stepAtomDirection) and
// counts what was created and linked; nothing for an atom that is not a
// prototype or has no free slot.
StepCounts stepAtom(atom<R3>* a, int mode, double factor);

// Steps slot i of the atom by size x factor along volume direction i.
// Nothing (null, outcome 0) unless the slot exists and is free. A target in
// no stored cell, refused by the search, or meeting an atom without a
// direction back: the slot becomes vacuum. An atom found whose slot back is
// taken, or that refuses the link: occupied. Mode 1 finding nothing leaves
// the slot free. Otherwise the atom linked to (outcome 2) or created there
// (outcome 1, linked when it has a direction back, else the slot vacuum).
// Modes other than 1 and 2 fail.
atom<R3>* stepAtomDirection(atom<R3>* a, int mode, int i, double factor, int* outcome);

// Looks around the target (in the stored cells of the grid of cell, within
// max(nearRadius, linkRadius), the source atom never counting): the
// prototype of smallest |target - W| / (linkFactor x size(W)) at most 1 is
// found (the first of equals); else mode 1 answers NEAR_NOTHING_LINK; else a
// signal atom closer than nearRadius blocks (nearBoundary set), and so does
// an interior prototype closer than linkRadius whose frame box (half-width
// boxFactor x size along each of its axes) holds the target; else
// NEAR_FREE. found is null unless NEAR_FOUND. A search box wholly outside
// the grid fails.
int findAtomNearPoint(const R3& target, const atom<R3>* source, tripoleocell<R3>* cell, int mode, double nearRadius,
                      double linkRadius, double linkFactor, double boxFactor, atom<R3>** found, bool* nearBoundary);

}  // namespace fc_mesh3
