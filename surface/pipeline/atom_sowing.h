#pragma once
// Atom sowing: covers the surface with atoms one local size apart along the
// frame field. From an initial set (the atoms along the ridge lines and the
// other atoms on the faces, ridge atoms first) every atom steps one size along each of its free frame
// directions; where the step ends near an atom it links to it, elsewhere it
// creates a new atom there and links to that. The new atoms form a front that
// grows sweep by sweep, strongly curved places first, with a relaxation pass
// (fc_mesh_atoms::relaxAtoms) between the steps, until a sweep creates
// nothing.
//
//   int counter = 0;
//   const int n = fc_mesh::sowAtoms(surface, sizing, &run.ridgeLines, trace, counter, &budget);

#include <vector>

#include "core/mesh.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/pipeline/sown_atom_index.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "surface/topology/ridgeline.h"

namespace fc_mesh {

// What a step did (stepAtom's outcome).
enum StepOutcome : int {
  STEP_NOTHING = 0,  // nothing created or linked
  STEP_CREATED = 1,  // a new atom was created (linked or not)
  STEP_LINKED = 2,   // linked to an atom that was there
};

// Step modes.
enum StepMode : int {
  STEP_LINK_ONLY = 1,
  STEP_LINK_OR_CREATE = 2,
};

// The stage, over a facet whose nodes carry full frames of the run's sizes.
// First the atoms along the ridge lines (the lines given, or lines built
// from the facet's MARK_REQUIRED edges when null; their node curvatures and
// sizes are set for h first), then a seed in every region still without an
// atom, then sowing from all of them. Where sowing stalls leaving a region
// fewer than the 4 atoms it needs to be kept, the region gets one more seed
// away from its atoms (fc_mesh_atoms::seedSparseRegions) and sowing goes on
// from those seeds, once. sizing's h and area set the expected
// count that progress is reported against. Traces: the initial set at any
// trace level, the steps and phases of the first 300 sweeps from level 2,
// numbered "05." + traceCounter (raised by each step trace). Stops early,
// the atoms made so far kept, on an interrupt, once the atoms on the facet
// pass the budget (when given), or, with an alert, once the atoms created by
// stepping reach sowingAtomFactor times those the facet's sizes ask for at
// most (the area of each face over its smallest corner size times the
// shortest step the walks take there, curvature shortening them) plus the
// atoms it started from and 100:
// steps that keep creating atoms where atoms are, instead of linking to
// them, would otherwise go on up to the budget. The number of ridge atoms
// plus the atoms created by stepping (seeds not counted); 0 when there is no
// atom to start from.
int sowAtoms(Facet<R3>& facet, const SizingResult& sizing, ridgelinecont* lines, const TraceOutput& trace,
             int& traceCounter, ElementBudget* budget);

// How many times the atoms the sizes ask for one sowing may create: the
// ordinary runs of the corpus and the thin shapes of the sweep create at
// most 1.5 times.
inline constexpr double kSowingAtomFactor = 8.0;
// Test seam: the factor sowAtoms applies (kSowingAtomFactor unless a test
// changes it).
extern double sowingAtomFactor;

// The faces that hold at least this many atoms are searched through a grid
// of their atoms (SownAtomIndex) while sowing: below it a search over the
// whole face costs less than the grid's upkeep.
inline constexpr std::size_t kIndexedFaceAtoms = 64;
// Test seams: the least atoms of a face searched through its grid
// (kIndexedFaceAtoms unless a test changes it), and what the nearest-atom
// searches of the last sowAtoms call looked at.
extern std::size_t sowingIndexedFaceAtoms;
extern SownAtomIndex::Counts lastSowingSearches;

// Steps atom a along its surface direction slot for size x factor. A slot
// that is not free, or out of range, gives null and changes nothing. The
// end near an atom (walked within 0.75 size) whose direction back is free:
// the two are linked (outcome 2). The end near an atom that can't take the
// link, or on a feature line without an atom on it: the slot becomes
// occupied. The walk failing, or no direction back: vacuum. Otherwise mode 2
// creates an atom there, linked when it has a direction back (outcome 1),
// and mode 1 leaves the slot free. The atom linked or created, else null.
atom<R3>* stepAtom(atom<R3>* a, int mode, int slot, double factor, int* outcome);

// The order of the initial set: priority, then subPriority, smaller first.
bool compareRidgeOrder(const atom<R3>* a, const atom<R3>* b);

// The order of the front: true when a's curvature radius is below b's by
// more than their mean size while one of the two lies within five mean
// sizes; false when a's frame has no curvatures. Not a strict weak order:
// only sortAtomList gives the order sowing relies on.
bool compareCurvature(const atom<R3>* a, const atom<R3>* b);

using AtomOrder = bool (*)(const atom<R3>* a, const atom<R3>* b);

// Stable top-down merge sort of the list: the first ceil(n/2) atoms and the
// rest sorted apart, then merged taking the left atom unless less(right,
// left). With a predicate that is not a strict weak order the result depends
// on exactly this rule. scratch is reused between calls.
void sortAtomList(std::vector<atom<R3>*>& list, AtomOrder less, std::vector<atom<R3>*>& scratch);

}  // namespace fc_mesh
