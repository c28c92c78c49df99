#include "volume/interior/volume_sowing.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/quad.h"
#include "geometry/geom_curvature.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/sizing.h"
#include "surface/pipeline/trace_files.h"
#include "volume/stage_report.h"

namespace fc_mesh3 {

namespace {

constexpr std::uint16_t kPrototype = ATOM_NODE_PROTOTYPE_BOUNDARY | ATOM_NODE_PROTOTYPE_INTERNAL;
// 0.45 sqrt 2: the least cosine between the way back and a direction of the
// atom met or made.
constexpr double kDirectionMatch = 0.6363961030678928;
// The link radius of a linking step (0.75 x 1.1 in double), and of a
// creating step (1.1 x 0.7 sqrt 3: past the corners of an interior atom's
// frame box), in the size of the stepping atom.
constexpr double kLinkRadiusLinking = 0.8250000000000001;
constexpr double kLinkRadiusCreating = 1.3336791218280355;
// The near radius around signal atoms, in the stepped distance.
constexpr double kNearFactor = 0.75;

bool isPrototype(const atom<R3>* a) { return (a->flags & kPrototype) != 0; }

TripoleOrtoMesh<R3>* frameGridOf(Mesh* mesh) {
  TripoleOrtoMesh<R3>* const grid =
      mesh ? OrtoMesh<R3, OrtoCell_TripoleUnit>::toTripoleOrtoMesh(mesh->tripoleGrid) : nullptr;
  if (!grid) fc_out_log::fail();
  return grid;
}

// A free slot found closed: vacuum or occupied. A slot holding a partner is
// never closed.
void closeSlot(atom<R3>* a, int i, AtomLinkState state) {
  AtomLinkSlot<R3>& slot = a->slots[i];
  if (slot.atom != nullptr) return;
  if (slot.state == ATOM_LINK_FREE) --a->freeCount;
  slot.state = state;
}

// The step length factor of an atom's frame: shorter where a curved surface
// frame (or a ridge frame) asks for it.
double curvatureFactor(const atom<R3>* a) {
  const tripole<R3>& frame = a->frame;
  if (frame.type == TRIPOLE_VOLUME) return 1.0;
  const bool curved = (frame.flags & TRIPOLE_CURVATURES_SET) != 0 ||
                      (frame.type >= TRIPOLE_RIDGE && frame.type <= TRIPOLE_RIDGE_PEAK);
  if (!curved) return 1.0;
  const double k = frame.maxAbsCurvature();
  return k > 0.0 ? fc_geom_curvature::curvatureSizeFactor(a->size(), k) : 1.0;
}

// The sort keys of the initial list: ridge corners and peaks first, then
// ridges, then the rest; within each, atoms whose node's twin on the surface
// touches a quad first.
void setSortKeys(atom<R3>* a) {
  const int type = a->frame.type;
  a->priority = type == TRIPOLE_RIDGE_CORNER || type == TRIPOLE_RIDGE_PEAK ? 0 : type == TRIPOLE_RIDGE ? 1 : 2;
  const Node<R3>* twin = a->node != nullptr ? a->node->twin : nullptr;
  a->subPriority = twin != nullptr && quad::nodeTouchesQuad(twin) ? 0 : 1;
}

// One sowAtomsVolume call.
class VolumeSower {
 public:
  VolumeSower(Mesh* mesh, const SizingResult& sizing, int traceLevel, const std::string* tracePath,
              int* traceCounter)
      : grid_(*frameGridOf(mesh)), h_(sizing.h), traceLevel_(traceLevel), tracePath_(tracePath),
        traceCounter_(traceCounter) {
    const double h3 = h_ * h_ * h_;
    expected_ = sizing.volume > 0.0 ? 0.85 * sizing.volume / h3 : 0.7 * double(grid_.storedCellCount);
    // Progress must stay a number for an empty grid or a degenerate h.
    if (!(expected_ > 0.0) || expected_ == std::numeric_limits<double>::infinity()) expected_ = 1.0;
    cellLimit_ = 2 * std::uint64_t(std::max(fc_sys::sysEnv().configuration.getInt("num_cells_max_sys", 1), 1));
  }

  std::uint64_t run() {
    const FrameGridView view = grid_.frameView();
    fc_lsize::setGridCellSizes(view, h_);
    fc_lsize::setVolumeAtomSizes(view, h_);
    grid_.markAtoms(false);

    std::vector<atom<R3>*> initial;
    for (tripoleocell<R3>& cell : grid_.cellStore)
      for (atom<R3>* a : cell.unit.atoms)
        if (isPrototype(a)) {
          setSortKeys(a);
          initial.push_back(a);
        }
    std::vector<atom<R3>*> scratch;
    fc_mesh::sortAtomList(initial, &fc_mesh::compareRidgeOrder, scratch);
    startPrototypes_ = initial.size();

    for (int s = 0;; ++s) {
      const int mode = s % 2 == 0 ? fc_mesh::STEP_LINK_OR_CREATE : fc_mesh::STEP_LINK_ONLY;
      stepTrace();
      const StepCounts before = counts_;
      if (!initial.empty()) {
        for (atom<R3>* a : initial)
          if (!step(a, mode)) return result();
      } else {
        if (mode == fc_mesh::STEP_LINK_OR_CREATE) grid_.markAtoms(true);
        // By index, re-reading the sizes: a creating pass appends to the
        // lists it walks (the new atoms lack ATOM_LOCAL1 and are skipped).
        for (tripoleocell<R3>& cell : grid_.cellStore) {
          std::vector<atom<R3>*>& atoms = cell.unit.atoms;
          for (std::size_t k = 0; k < atoms.size(); ++k) {
            atom<R3>* const a = atoms[k];
            if (mode == fc_mesh::STEP_LINK_OR_CREATE && (a->flags & ATOM_LOCAL1) == 0) continue;
            if (!step(a, mode)) return result();
          }
        }
      }
      initial.clear();
      if (mode == fc_mesh::STEP_LINK_OR_CREATE) {
        const StepCounts made = subInt64Pair(counts_, before);
        if (reportLevel() >= 1)
          reportInfo("    sowAtoms (volume), step = " + std::to_string(s) +
                     " number of inserted atoms = " + std::to_string(made.created));
        if (counts_ == before) break;
      }
    }
    return result();
  }

  TripoleOrtoMesh<R3>& grid() { return grid_; }

 private:
  std::uint64_t result() const { return overBudget_ ? kSowingOverBudget : counts_.created; }

  // Steps a prototype with a free slot; false when an interrupt or the cell
  // budget ends the sowing.
  bool step(atom<R3>* a, int mode) {
    if (!isPrototype(a) || a->freeCount == 0) return true;
    const StepCounts c = stepAtom(a, mode, curvatureFactor(a));
    counts_.created += c.created;
    counts_.linked += c.linked;
    // A size field far below h inside the volume, which the surface's budget
    // does not see, must not run the machine out of memory.
    if (c.created != 0 && 6 * (startPrototypes_ + counts_.created) > cellLimit_) {
      reportAlert("!!! Volume meshing stopped: the size field asks for more than " + std::to_string(cellLimit_) +
                  " cells (twice num_cells_max_sys=" + std::to_string(cellLimit_ / 2) + ").");
      overBudget_ = true;
      return false;
    }
    if (stepped_++ % 100 == 0) {
      fc_run_control::setStageFraction(double(counts_.created) / expected_);
      if (fc_run_control::isInterrupted()) return false;
    }
    return true;
  }

  void stepTrace() {
    if (traceLevel_ < 2 || tracePath_ == nullptr || traceCounter_ == nullptr) return;
    const std::string nn = fc_daf::formatUInt(static_cast<unsigned>(*traceCounter_), 1, 2);
    ++*traceCounter_;
    fc_mesh::writeTetGridTrace(traceLevel_, 2, tracePath_, &grid_, "06." + nn + "(atoms_sow_step_" + nn + ").vtk",
                               0x38);
  }

  TripoleOrtoMesh<R3>& grid_;
  double h_;
  int traceLevel_;
  const std::string* tracePath_;
  int* traceCounter_;
  double expected_ = 1.0;
  StepCounts counts_;
  std::uint64_t stepped_ = 0;
  std::uint64_t startPrototypes_ = 0;
  std::uint64_t cellLimit_ = 0;
  bool overBudget_ = false;
};

}  // namespace

StepCounts subInt64Pair(const StepCounts& a, const StepCounts& b) {
  return StepCounts{a.created - b.created, a.linked - b.linked};
}

std::uint64_t sowAtomsVolume(Mesh* mesh, SizingResult* sizing, int traceLevel, const std::string* tracePath,
                             int* traceCounter) {
  try {
    if (sizing == nullptr) fc_out_log::fail();
    VolumeSower sower(mesh, *sizing, traceLevel, tracePath, traceCounter);
    // The scratch mark goes on every way out.
    struct ClearMark {
      TripoleOrtoMesh<R3>& grid;
      ~ClearMark() {
        try {
          grid.markAtoms(false);
        } catch (...) {
        }
      }
    } clearMark{sower.grid()};
    return sower.run();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.127391");
  }
}

StepCounts stepAtom(atom<R3>* a, int mode, double factor) {
  try {
    StepCounts counts;
    if (!isPrototype(a) || a->freeCount == 0) return counts;
    const int n = a->frame.volumeDirectionCount();
    for (int i = 0; i < n; ++i) {
      int outcome = fc_mesh::STEP_NOTHING;
      if (stepAtomDirection(a, mode, i, factor, &outcome) == nullptr) continue;
      if (outcome == fc_mesh::STEP_CREATED) ++counts.created;
      if (outcome == fc_mesh::STEP_LINKED) ++counts.linked;
    }
    return counts;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.128391");
  }
}

atom<R3>* stepAtomDirection(atom<R3>* a, int mode, int i, double factor, int* outcome) {
  try {
    if (outcome != nullptr) *outcome = fc_mesh::STEP_NOTHING;
    if (i < 0 || i >= a->frame.volumeDirectionCount() || i >= a->slotCount || a->slots[i].state != ATOM_LINK_FREE)
      return nullptr;
    if (mode != fc_mesh::STEP_LINK_ONLY && mode != fc_mesh::STEP_LINK_OR_CREATE) fc_out_log::fail();

    const R3 u = a->frame.volumeDirection(i);
    const double size = a->size();
    const R3 target = fc_math::add(a->position.point, fc_math::scale(size * factor, u));
    if (a->position.ownerKind != OWNER_GRID_CELL || a->position.owner == nullptr) fc_out_log::fail();
    OrtoMesh<R3, OrtoCell_TripoleUnit>* const grid = static_cast<tripoleocell<R3>*>(a->position.owner)->owner;
    if (grid == nullptr) fc_out_log::fail();
    tripoleocell<R3>* const cell = grid->cellAtPoint(target);
    if (cell == nullptr) {
      closeSlot(a, i, ATOM_LINK_VACUUM);
      return nullptr;
    }

    const double nearRadius = kNearFactor * size * factor;
    const double linkRadius = (mode == fc_mesh::STEP_LINK_ONLY ? kLinkRadiusLinking : kLinkRadiusCreating) * size;
    atom<R3>* found = nullptr;
    bool nearBoundary = false;
    const int r = findAtomNearPoint(target, a, cell, mode, nearRadius, linkRadius, kVolumeLinkFactor,
                                    kVolumeBoxFactor, &found, &nearBoundary);
    if (r == NEAR_BLOCKED) {
      closeSlot(a, i, ATOM_LINK_VACUUM);
      return nullptr;
    }
    if (r == NEAR_NOTHING_LINK) return nullptr;

    const R3 back = fc_math::negate(u);
    int j = -1;
    if (r == NEAR_FOUND) {
      if (found == nullptr) fc_out_log::fail();
      if (!found->frame.nearestVolumeDirection(back, j, kDirectionMatch)) {
        closeSlot(a, i, ATOM_LINK_VACUUM);
        return nullptr;
      }
      if ((j < found->slotCount && found->slots[j].atom != nullptr) || !atom<R3>::linkAtoms(a, i, found, j)) {
        closeSlot(a, i, ATOM_LINK_OCCUPIED);
        return nullptr;
      }
      if (outcome != nullptr) *outcome = fc_mesh::STEP_LINKED;
      return found;
    }

    meshposition position;
    position.initInGridCell(target, cell);
    atom<R3>* const made = atom<R3>::createInVolume(position, nullptr);
    made->flags |= ATOM_NODE_PROTOTYPE_INTERNAL;
    if (outcome != nullptr) *outcome = fc_mesh::STEP_CREATED;
    if (!made->frame.nearestVolumeDirection(back, j, kDirectionMatch)) {
      closeSlot(a, i, ATOM_LINK_VACUUM);
      return made;
    }
    // Both slots are fresh: a refusal means the records are broken.
    if (!atom<R3>::linkAtoms(a, i, made, j)) fc_out_log::fail();
    return made;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.120315754");
  }
}

int findAtomNearPoint(const R3& target, const atom<R3>* source, tripoleocell<R3>* cell, int mode, double nearRadius,
                      double linkRadius, double linkFactor, double boxFactor, atom<R3>** found, bool* nearBoundary) {
  try {
    if (found != nullptr) *found = nullptr;
    if (cell == nullptr || cell->owner == nullptr) fc_out_log::fail();
    OrtoMesh<R3, OrtoCell_TripoleUnit>& grid = *cell->owner;
    const double reach = std::max(nearRadius, linkRadius);
    const R3 spread{reach, reach, reach};
    irect range;
    if (!grid.boxToCellRange(rect<R3>(fc_math::sub(target, spread), fc_math::add(target, spread)), true, range))
      fc_out_log::fail();

    // One walk answers the three searches: the link search needs the order
    // (the first of equal ratios), the other two only whether any atom
    // qualifies, and they are consulted in the searches' order.
    atom<R3>* best = nullptr;
    double bestRatio = 0.0;
    bool nearSignal = false, inBox = false;
    const double near2 = nearRadius * nearRadius;
    const double link2 = linkRadius * linkRadius;
    Ijk ijk;
    for (ijk[0] = range.lo[0]; ijk[0] < range.hi[0]; ++ijk[0])
      for (ijk[1] = range.lo[1]; ijk[1] < range.hi[1]; ++ijk[1])
        for (ijk[2] = range.lo[2]; ijk[2] < range.hi[2]; ++ijk[2]) {
          tripoleocell<R3>* const c = grid.cellAtIjk(ijk);
          if (c == nullptr) continue;
          for (atom<R3>* w : c->unit.atoms) {
            if (w == source) continue;
            const R3 d = fc_math::sub(target, w->position.point);
            const double d2 = fc_math::dot(d, d);
            if (isPrototype(w)) {
              const double ratio = std::sqrt(d2) / (linkFactor * w->size());
              if (ratio <= 1.0 && (best == nullptr || ratio < bestRatio)) {
                best = w;
                bestRatio = ratio;
              }
            }
            if (best != nullptr || mode == fc_mesh::STEP_LINK_ONLY) continue;
            if ((w->flags & ATOM_SIGNAL_BOUNDARY) != 0 && d2 < near2) nearSignal = true;
            if (!inBox && (w->flags & ATOM_NODE_PROTOTYPE_INTERNAL) != 0 && d2 < link2) {
              const double half = boxFactor * w->size();
              bool inside = true;
              const int axes = w->frame.axisCount();
              for (int k = 0; k < axes && inside; ++k) inside = std::abs(fc_math::dot(d, w->frame.axes[k])) <= half;
              inBox = inside;
            }
          }
        }
    if (best != nullptr) {
      if (found != nullptr) *found = best;
      return NEAR_FOUND;
    }
    if (mode == fc_mesh::STEP_LINK_ONLY) return NEAR_NOTHING_LINK;
    if (nearSignal) {
      if (nearBoundary != nullptr) *nearBoundary = true;
      return NEAR_BLOCKED;
    }
    return inBox ? NEAR_BLOCKED : NEAR_FREE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.123231363");
  }
}

}  // namespace fc_mesh3
