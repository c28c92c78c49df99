#include "surface/pipeline/atom_sowing.h"

#include <algorithm>
#include <string>

#include "core/elements.h"
#include "core/math.h"
#include "geometry/mesh_measure.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/ridge_atoms.h"
#include "surface/topology/nearest_atom.h"
#include "surface/topology/traverse.h"

namespace fc_mesh {

double sowingAtomFactor = kSowingAtomFactor;
std::size_t sowingIndexedFaceAtoms = kIndexedFaceAtoms;
SownAtomIndex::Counts lastSowingSearches;

namespace {

// Atoms within this fraction of the size (walked) of a step's end are
// candidates for a link.
constexpr double kSearchFactor = 0.75;
// 0.9 cos 45 degrees: the least cosine between the way back and a direction
// of the atom met.
constexpr double kDirectionMatch = 0.6363961030678928;
// Relaxation moves shorter than this fraction of the size are not made.
constexpr double kRelaxThreshold = 0.015;
// Step and phase traces stop after this many sweeps.
constexpr int kTracedSweeps = 300;

// At most the atoms the sizes ask for: over every face, its area over its
// smallest corner size times the shortest step the walks take there, which
// the walk metric shortens across a curvature of radius r to 2 pi r /
// chords_per_circle, but not below the walks' floor. Sizes and curvatures
// inside a face lie between those of its corners, so no lattice of steps is
// denser.
double askedAtoms(const Facet<R3>& facet) {
  const double floor = fc_traverse::curvatureStepFloor();
  const int chords = fc_sys::sysEnv().configuration.chordsPerCircle;
  double asked = 0.0;
  if (const de_list* faces = facet.faces->children())
    for (DE* child : *faces) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      double size = 0.0, curvature = 0.0;
      for (int i = 0; i < 3; ++i) {
        const tripole<R3>& frame = face->cornerNode(i)->frame;
        const double s = static_cast<double>(frame.size);
        size = i == 0 ? s : std::min(size, s);
        double k = 0.0;
        if (frame.getMaxAbsCurvature(k)) curvature = std::max(curvature, k);
      }
      if (!(size > 0.0)) continue;
      double step = size;
      if (chords > 0 && curvature > 0.0) step = std::min(size, 2.0 * fc_math::pi / (curvature * chords));
      if (floor > 0.0) step = std::max(step, std::min(size, floor));
      asked += 0.5 * face->doubledArea() / (size * step);
    }
  return asked;
}

bool isFullRegularFrame(const tripole<R3>& frame) {
  return (frame.flags & TRIPOLE_FULL_FRAME) != 0 && frame.type == TRIPOLE_SURFACE;
}

// A free slot that a step found closed: it stops counting as free.
void closeSlot(atom<R3>* a, int i, AtomLinkState state) {
  AtomLinkSlot<R3>& slot = a->slots[i];
  if (slot.state == ATOM_LINK_FREE) --a->freeCount;
  slot.state = state;
}

// The radius key of compareCurvature: 1 / the largest absolute principal
// curvature (at least 1e-10), and whether the frame has curvatures at all.
double curvatureRadius(const atom<R3>* a, bool* has) {
  double k = 0.0;
  *has = a->frame.getMaxAbsCurvature(k);
  if (!*has) k = 0.0;
  return 1.0 / std::max(k, 1e-10);
}

atom<R3>* stepWithIndex(atom<R3>* a, int mode, int slot, double factor, int* outcome, SownAtomIndex* index);

void mergeSortRange(atom<R3>** items, std::size_t n, AtomOrder less, atom<R3>** scratch) {
  if (n < 2) return;
  const std::size_t left = (n + 1) / 2;
  mergeSortRange(items, left, less, scratch);
  mergeSortRange(items + left, n - left, less, scratch);
  std::copy(items, items + n, scratch);
  atom<R3>** l = scratch;
  atom<R3>** const lEnd = scratch + left;
  atom<R3>** r = lEnd;
  atom<R3>** const rEnd = scratch + n;
  atom<R3>** out = items;
  while (l != lEnd && r != rEnd) *out++ = less(*r, *l) ? *r++ : *l++;
  out = std::copy(l, lEnd, out);
  std::copy(r, rEnd, out);
}

// One sowAtoms call.
class Sower {
 public:
  Sower(Facet<R3>& facet, const SizingResult& sizing, ridgelinecont* lines, const TraceOutput& trace,
        int& traceCounter, ElementBudget* budget)
      : facet_(facet),
        h_(sizing.h),
        floor_(sizing.sizeFloor > 0.0 ? sizing.sizeFloor : 0.0),
        lines_(lines),
        trace_(trace),
        traceCounter_(traceCounter),
        budget_(budget),
        index_(sowingIndexedFaceAtoms) {
    expected_ = std::max(1.0, 0.9 * fc_math::roundToInt(sizing.area / (sizing.h * sizing.h)));
  }

  const SownAtomIndex::Counts& searchCounts() const { return index_.counts(); }

  int run() {
    // The walks, and the searches that walk to the atoms near a step's
    // end, take no step shorter than the sizes allow.
    const fc_traverse::ScopedCurvatureStepFloor floor(floor_);
    fc_run_control::setStageFraction(0.0);
    if (fc_run_control::isInterrupted()) return 0;

    ridgeAtoms_ = placeRidgeAtoms();
    fc_mesh_atoms::seedEmptyRegions(facet_);
    fc_mesh_atoms::collectFaceAtoms(facet_, initial_);
    if (const de_list* faces = facet_.faces->children()) faceCount_ = faces->count;
    createLimit_ = sowingAtomFactor * askedAtoms(facet_) + static_cast<double>(initial_.size()) + 100.0;
    sortAtomList(initial_, &compareRidgeOrder, scratch_);
    writeTrace(trace_, 1, &facet_, "05." + number(), "(atoms_sow_initial_set)", "", fc_io_de::SAVE_ATOMS);
    if (initial_.empty()) return 0;
    started_ = initial_.size();

    int sweep = 0;
    if (!sweeps(sweep)) return total();
    // Where sowing stalled next to where it started, a region holds too few
    // atoms to keep: it starts once more from a seed away from them.
    initial_.clear();
    if (fc_mesh_atoms::seedSparseRegions(facet_, initial_) > 0) {
      for (atom<R3>* seed : initial_) index_.added(seed);
      started_ += initial_.size();
      if (!sweeps(++sweep)) return total();
    }
    fc_run_control::setStageFraction(1.0);
    return total();
  }

 private:
  int total() const { return ridgeAtoms_ + created_; }

  // The initial set expanded, then the sweeps from the given number on,
  // until one creates nothing; the number of the last one is left in sweep.
  // False when sowing must stop.
  bool sweeps(int& sweep) {
    for (const int first = sweep;; ++sweep) {
      const int before = created_;
      if (sweep == first) {
        if (!expandInitialSet()) return false;
        stepTrace(sweep);
      }
      for (int phase = 1; phase <= 3; ++phase)
        if (!runPhase(phase, sweep)) return false;
      stepTrace(sweep);
      if (created_ == before) return true;
    }
  }

  // The atoms along the lines: their curvature and sizes first, then one
  // atom per position, the positions dropped afterwards.
  int placeRidgeAtoms() {
    ridgelinecont own;
    ridgelinecont& lines = lines_ != nullptr ? *lines_ : own;
    if (lines_ == nullptr) fc_mesh_edgelines::buildRidgeLines(own, facet_);
    fc_mesh_edgelines::setLineCurvatures(lines, h_);
    fc_mesh_edgelines::applyLineNodeSizes(lines);
    lines.placeAtomPositions();
    const int made = fc_mesh_edgelines::createRidgeLineAtoms(lines);
    lines.clearAtomPositions();
    return made;
  }

  // The first sweep first steps the initial set: ridge frames, then regular ones.
  bool expandInitialSet() {
    for (const bool regular : {false, true})
      for (atom<R3>* a : initial_) {
        if (isFullRegularFrame(a->frame) != regular) continue;
        const int count = a->frame.surfaceDirectionCount();
        for (int k = 0; k < count; ++k)
          if (!step(a, k, front_)) return false;
      }
    linkAll(front_);
    sortAtomList(front_, &compareCurvature, scratch_);
    fc_mesh_atoms::relaxAtoms(front_, kRelaxThreshold, &index_);
    return true;
  }

  // One phase over the front; false when sowing must stop.
  bool runPhase(int phase, int sweep) {
    atom<R3>* reference = nullptr;
    for (atom<R3>* a : front_) {
      if (!isFullRegularFrame(a->frame)) continue;
      const int links = a->linkCount();
      if ((phase == 1 && links != 3) || (phase == 2 && links == 1) || (phase == 3 && links != 1)) continue;
      // Within a phase stepping stays in a band of curvature like that of
      // the phase's first new atom; the others wait for a later phase.
      if (reference != nullptr &&
          fc_mesh_measure::isCurvatureJump(1.0, reference->size(), reference->frame, a->frame))
        continue;
      int first = 0, last = a->slotCount;
      if (phase == 3 && a->slotCount == 4) {
        // One link: step across it, along the other tangent axis.
        const bool alongFirstAxis = a->slots[0].atom != nullptr || a->slots[1].atom != nullptr;
        first = alongFirstAxis ? 2 : 0;
        last = first + 2;
      }
      for (int k = first; k < last; ++k) {
        const std::size_t had = batch_.size();
        if (!step(a, k, batch_)) return false;
        if (reference == nullptr && batch_.size() > had) reference = batch_.back();
      }
    }
    const int a = 2 * phase - 1;
    phaseTrace(sweep, a);
    linkAll(batch_);
    phaseTrace(sweep, a + 1);
    fc_mesh_atoms::relaxAtoms(batch_, kRelaxThreshold, &index_);
    fc_mesh_atoms::relaxAtoms(front_, kRelaxThreshold, &index_);
    front_.insert(front_.end(), batch_.begin(), batch_.end());
    batch_.clear();
    front_.erase(std::remove_if(front_.begin(), front_.end(), [](const atom<R3>* x) { return x->freeCount == 0; }),
                 front_.end());
    sortAtomList(front_, &compareCurvature, scratch_);
    return true;
  }

  // A mode-2 step; a new atom goes into the list and is counted. False when
  // sowing must stop.
  bool step(atom<R3>* a, int k, std::vector<atom<R3>*>& into) {
    int outcome = STEP_NOTHING;
    atom<R3>* made = stepWithIndex(a, STEP_LINK_OR_CREATE, k, 1.0, &outcome, &index_);
    if (outcome != STEP_CREATED) return true;
    into.push_back(made);
    ++created_;
    if (budget_ != nullptr && budget_->passed(faceCount_, started_ + static_cast<std::uint64_t>(created_)))
      return false;
    if (static_cast<double>(created_) >= createLimit_) {
      fc_out_log::message(fc_out_log::MK_ALERT,
                          "sowAtoms stopped after " + std::to_string(created_) + " atoms, " +
                              fc_daf::formatDouble(sowingAtomFactor, 0, 2) +
                              " times as many as the sizes ask for",
                          fc_out_log::TO_BOTH);
      return false;
    }
    if ((created_ - 1) % 100 == 0) {
      fc_run_control::setStageFraction(static_cast<double>(created_ - 1) / expected_);
      if (fc_run_control::isInterrupted()) return false;
    }
    return true;
  }

  // Links every atom of the list that has a free slot to the atoms its steps
  // meet, creating none.
  void linkAll(const std::vector<atom<R3>*>& list) {
    for (atom<R3>* a : list) {
      if (a->freeCount == 0) continue;
      for (int k = 0; k < a->slotCount; ++k) stepWithIndex(a, STEP_LINK_ONLY, k, 1.0, nullptr, &index_);
    }
  }

  std::string number() const { return fc_daf::formatUInt(static_cast<unsigned>(traceCounter_), 1, 2); }
  bool tracesSteps(int sweep) const { return trace_.writes(2) && sweep < kTracedSweeps; }

  void stepTrace(int sweep) {
    if (!tracesSteps(sweep)) return;
    ++traceCounter_;
    const std::string nn = number();
    writeTrace(trace_, 2, &facet_, "05." + nn, "(atoms_sow_step_" + nn + ")", "", fc_io_de::SAVE_ATOMS);
  }

  void phaseTrace(int sweep, int k) {
    if (!tracesSteps(sweep)) return;
    const std::string nn = number();
    writeTrace(trace_, 2, &facet_, "05." + nn, "(atoms_sow_step_" + nn + ".0" + std::to_string(k) + ")", "",
               fc_io_de::SAVE_ATOMS);
  }

  Facet<R3>& facet_;
  double h_;
  double floor_;
  ridgelinecont* lines_;
  const TraceOutput& trace_;
  int& traceCounter_;
  ElementBudget* budget_;
  double expected_ = 1.0;
  double createLimit_ = 0.0;  // the most atoms stepping creates
  std::uint64_t faceCount_ = 0;
  int ridgeAtoms_ = 0;
  int created_ = 0;
  std::uint64_t started_ = 0;  // the atoms sowing started from, seeds made after a stall included
  std::vector<atom<R3>*> initial_, front_, batch_, scratch_;
  SownAtomIndex index_;  // the atoms sown, for the searches near a step's end and a relaxed atom's new place
};

}  // namespace

int sowAtoms(Facet<R3>& facet, const SizingResult& sizing, ridgelinecont* lines, const TraceOutput& trace,
             int& traceCounter, ElementBudget* budget) {
  try {
    Sower sower(facet, sizing, lines, trace, traceCounter, budget);
    const int made = sower.run();
    lastSowingSearches = sower.searchCounts();
    return made;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1175220");
  }
}

atom<R3>* stepAtom(atom<R3>* a, int mode, int slot, double factor, int* outcome) {
  return stepWithIndex(a, mode, slot, factor, outcome, nullptr);
}

namespace {

// stepAtom, searching through the index when one is given and entering the
// atom it creates there.
atom<R3>* stepWithIndex(atom<R3>* a, int mode, int slot, double factor, int* outcome, SownAtomIndex* index) {
  try {
    if (outcome != nullptr) *outcome = STEP_NOTHING;
    if (slot < 0 || slot >= a->slotCount || slot >= a->frame.surfaceDirectionCount() ||
        a->slots[slot].state != ATOM_LINK_FREE)
      return nullptr;

    R3 direction{};
    double left = 0.0;
    meshposition end;
    bool onFeature = false;
    if (traverseSurfacePoint(a->frame.surfaceDirection(slot), true, a->size() * factor, 1, a->position, &a->frame,
                             TRAVERSE_STOP_ON_FEATURE, &direction, &left, &end, &onFeature) == TRAVERSE_FAILED) {
      closeSlot(a, slot, ATOM_LINK_VACUUM);
      return nullptr;
    }
    const R3 back = fc_math::negate(direction);
    Face<R3>* endFace = static_cast<Face<R3>*>(end.owner);
    atom<R3>* near = index != nullptr ? index->findNearest(end, endFace, a->size(), kSearchFactor, a)
                                      : fc_mesh_search2::findNearestAtom(end, endFace, a->size(), kSearchFactor, a,
                                                                         nullptr);
    if (onFeature || near != nullptr) {
      // Atoms on feature lines come only from the lines themselves.
      if (near == nullptr || (onFeature && !near->position.isOnFeature())) {
        closeSlot(a, slot, ATOM_LINK_OCCUPIED);
        return nullptr;
      }
      int j = -1;
      if (!near->frame.nearestSurfaceDirection(back, j, kDirectionMatch)) {
        closeSlot(a, slot, ATOM_LINK_VACUUM);
        return nullptr;
      }
      if ((j < near->slotCount && near->slots[j].atom != nullptr) || !atom<R3>::linkAtoms(a, slot, near, j)) {
        closeSlot(a, slot, ATOM_LINK_OCCUPIED);
        return nullptr;
      }
      if (outcome != nullptr) *outcome = STEP_LINKED;
      return near;
    }

    if (mode == STEP_LINK_ONLY) return nullptr;
    atom<R3>* made = atom<R3>::createOnSurface(end, nullptr, true, true);
    if (made == nullptr) {
      closeSlot(a, slot, ATOM_LINK_VACUUM);
      return nullptr;
    }
    if (index != nullptr) index->added(made);
    if (outcome != nullptr) *outcome = STEP_CREATED;
    int j = -1;
    if (!made->frame.nearestSurfaceDirection(back, j, kDirectionMatch)) {
      closeSlot(a, slot, ATOM_LINK_VACUUM);
      return made;
    }
    // Both slots are fresh: a refusal means the records are broken.
    if (!atom<R3>::linkAtoms(a, slot, made, j)) fc_out_log::fail();
    return made;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.120317754");
  }
}

}  // namespace

bool compareRidgeOrder(const atom<R3>* a, const atom<R3>* b) {
  return a->priority < b->priority || (a->priority == b->priority && a->subPriority < b->subPriority);
}

bool compareCurvature(const atom<R3>* a, const atom<R3>* b) {
  bool hasA = false, hasB = false;
  const double ra = curvatureRadius(a, &hasA);
  if (!hasA) return false;
  const double rb = curvatureRadius(b, &hasB);
  const double e = (a->size() + b->size()) * 0.5;
  return (ra < 5.0 * e || rb < 5.0 * e) && ra < rb - e;
}

void sortAtomList(std::vector<atom<R3>*>& list, AtomOrder less, std::vector<atom<R3>*>& scratch) {
  if (list.size() < 2) return;
  if (scratch.size() < list.size()) scratch.resize(list.size());
  mergeSortRange(list.data(), list.size(), less, scratch.data());
}

}  // namespace fc_mesh
