#include "surface/topology/frame_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "services/out_log.h"
#include "services/run_control.h"
#include "surface/topology/frame_averaging.h"

namespace {

using FramePointers = std::vector<const tripole<R3>*>;

bool isFull(const tripole<R3>& f) { return (f.flags & TRIPOLE_FULL_FRAME) != 0; }

// Only free surface frames with a normal are averaged.
bool isSmoothable(const tripole<R3>& f) {
  return !(f.flags & TRIPOLE_LOCKED) && f.type == TRIPOLE_SURFACE && (f.flags & TRIPOLE_NORMAL_SET);
}

// Calls visit(node) for each ring neighbour of the node in the order the
// frame list takes them: the faces in ring order, and in each face the corner
// before the node when the edge from it is open, then the corner after. A
// closed fan thus meets every neighbour once, as a corner after; an open fan
// meets its last neighbour across the open edge.
template <class Visit> void forEachNeighbour(const Node<R3>& node, Visit&& visit) {
  for (const circular_connector* link = node.hub.next; link != &node.hub; link = link->next) {
    if (link->ownerTypeId() != IDT_FACE) continue;
    const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
    const int o = link->slot;
    if (face->neighbours[(o + 2) % 3].face == nullptr) visit(face->cornerNode((o + 2) % 3));
    visit(face->cornerNode((o + 1) % 3));
  }
}

// A progress sub-range for the life of the object, popped also when a failure
// passes through.
struct ProgressRange {
  ProgressRange(double a, double b) { fc_run_control::pushSubRange(a, b); }
  ~ProgressRange() { fc_run_control::popSubRange(); }
  ProgressRange(const ProgressRange&) = delete;
  ProgressRange& operator=(const ProgressRange&) = delete;
};

// The average of a node frame over its collected list (its own frame first
// when full, then the full neighbour frames).
bool averageIntoNode(int mode, tripole<R3>& own, const FramePointers& list) {
  if (list.empty() || (list.size() == 1 && list.front() == &own)) return false;
  return fc_tripole::averageSurfaceTripoles(list, 2, false, mode == 1, false, false, own) != 0;
}

// The topology does not change while the field is smoothed, so each node's
// neighbours are listed once, by node index in container order, and the
// sweeps read frames through the lists instead of walking rings. A node that
// changed nothing is not averaged again until its own frame or a listed
// neighbour's frame changes: every change advances a clock and stamps the
// node; a node remembers the clock of its last evaluation that changed
// nothing.
class FieldSmoother {
 public:
  explicit FieldSmoother(Facet<R3>& facet) {
    const de_list* list = facet.nodes != nullptr ? facet.nodes->children() : nullptr;
    if (list == nullptr) return;
    frames_.reserve(list->count);
    for (DE* child : *list) frames_.push_back(&static_cast<Node<R3>*>(child)->frame);
    const std::size_t n = frames_.size();
    if (n >= std::numeric_limits<std::uint32_t>::max()) fc_out_log::fail();

    // Node to index: open addressing on the node's address, at most half
    // full. Nodes of a pool block lie side by side, so ring neighbours
    // (nearby addresses) probe nearby entries; the high bits spread the
    // blocks over the table.
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    const std::uintptr_t mask = capacity - 1;
    constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> slots(capacity, kEmpty);
    const auto home = [mask](const Node<R3>* node) {
      const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(node);
      return ((a >> 6) ^ (a >> 28)) & mask;
    };
    std::uint32_t i = 0;
    for (DE* child : *list) {
      std::uintptr_t h = home(static_cast<const Node<R3>*>(child));
      while (slots[h] != kEmpty) h = (h + 1) & mask;
      slots[h] = i++;
    }
    const auto indexOf = [&](const Node<R3>* node) {
      if (node == nullptr) fc_out_log::fail();
      for (std::uintptr_t h = home(node);; h = (h + 1) & mask) {
        const std::uint32_t k = slots[h];
        // A face corner outside the facet's node container: the mesh is broken.
        if (k == kEmpty) fc_out_log::fail();
        if (frames_[k] == &node->frame) return k;
      }
    };

    begin_.reserve(n + 1);
    neighbours_.reserve(6 * n);
    for (DE* child : *list) {
      begin_.push_back(static_cast<std::uint32_t>(neighbours_.size()));
      forEachNeighbour(*static_cast<const Node<R3>*>(child),
                       [&](const Node<R3>* neighbour) { neighbours_.push_back(indexOf(neighbour)); });
      if (neighbours_.size() > std::numeric_limits<std::uint32_t>::max()) fc_out_log::fail();
    }
    begin_.push_back(static_cast<std::uint32_t>(neighbours_.size()));
    changedAt_.assign(n, 0);
    evaluatedAt_.assign(n, kNever);
  }

  std::uint64_t sweep(int mode, int sweeps, fc_tripole::SweepCounts& counts) {
    // Frames that changed nothing in the other mode may change in this one.
    std::fill(evaluatedAt_.begin(), evaluatedAt_.end(), kNever);
    const std::size_t n = frames_.size();
    const double total = static_cast<double>(n) * static_cast<double>(sweeps);
    std::uint64_t visit = 0, updates = 0;
    for (int s = 0; s < sweeps; ++s) {
      ++counts.sweeps;
      bool changed = false;
      for (std::size_t k = 0; k < n; ++k, ++visit) {
        if (visit % 100 == 0) {
          fc_run_control::setStageFraction(static_cast<double>(visit) / total);
          if (fc_run_control::isInterrupted()) {
            counts.visits += visit;
            counts.updates += updates;
            return updates;
          }
        }
        if (visitNode(mode, k, counts)) {
          ++updates;
          changed = true;
        }
      }
      if (!changed) break;
    }
    counts.visits += visit;
    counts.updates += updates;
    return updates;
  }

 private:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  bool visitNode(int mode, std::size_t k, fc_tripole::SweepCounts& counts) {
    tripole<R3>& own = *frames_[k];
    if (!isSmoothable(own)) return false;
    const std::uint32_t* first = neighbours_.data() + begin_[k];
    const std::uint32_t* last = neighbours_.data() + begin_[k + 1];
    if (evaluatedAt_[k] != kNever && unchangedSince(evaluatedAt_[k], k, first, last)) return false;

    ++counts.evaluated;
    list_.clear();
    if (isFull(own)) list_.push_back(&own);
    for (const std::uint32_t* m = first; m != last; ++m)
      if (isFull(*frames_[*m])) list_.push_back(frames_[*m]);
    if (averageNode(mode, own)) {
      changedAt_[k] = ++clock_;
      evaluatedAt_[k] = kNever;
      return true;
    }
    evaluatedAt_[k] = clock_;
    return false;
  }

  // The node's average over the collected list; a failure is reported as
  // smoothNodeTripole reports it.
  bool averageNode(int mode, tripole<R3>& own) {
    try {
      return averageIntoNode(mode, own, list_);
    } catch (...) {
      fc_out_log::rethrowTagged("fc_tripole.11235052");
    }
  }

  bool unchangedSince(std::uint64_t stamp, std::size_t k, const std::uint32_t* first,
                      const std::uint32_t* last) const {
    if (changedAt_[k] > stamp) return false;
    for (const std::uint32_t* m = first; m != last; ++m)
      if (changedAt_[*m] > stamp) return false;
    return true;
  }

  std::vector<tripole<R3>*> frames_;      // node frames in container order
  std::vector<std::uint32_t> begin_;      // node k's neighbours: [begin_[k], begin_[k + 1])
  std::vector<std::uint32_t> neighbours_;
  std::vector<std::uint64_t> changedAt_;  // clock of the node's last change, 0 never
  std::vector<std::uint64_t> evaluatedAt_;  // clock of its last evaluation that changed nothing
  std::uint64_t clock_ = 0;
  FramePointers list_;
};

// The sweeps of one mode over a built smoother, failing as
// smoothNodeTripolesSweeps does.
std::uint64_t runSweeps(FieldSmoother& smoother, int mode, int sweeps, fc_tripole::SweepCounts& counts) {
  try {
    return smoother.sweep(mode, sweeps, counts);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1175220");
  }
}

}  // namespace

namespace fc_tripole {

std::uint64_t smoothNodeTripolesSweeps(int mode, Facet<R3>& facet, int sweeps, SweepCounts* counts) {
  try {
    SweepCounts local;
    SweepCounts& out = counts != nullptr ? *counts : local;
    if (sweeps <= 0) return 0;
    FieldSmoother smoother(facet);
    return smoother.sweep(mode, sweeps, out);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1175220");
  }
}

bool smoothNodeTripole(int mode, Node<R3>& node) {
  try {
    tripole<R3>& own = node.frame;
    if (!isSmoothable(own)) return false;
    FramePointers list;
    if (isFull(own)) list.push_back(&own);
    forEachNeighbour(node, [&](const Node<R3>* neighbour) {
      if (isFull(neighbour->frame)) list.push_back(&neighbour->frame);
    });
    return averageIntoNode(mode, own, list);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11235052");
  }
}

}  // namespace fc_tripole

void smoothFacetNodeTripoles(Facet<R3>& facet, fc_tripole::SweepCounts* firstHalf, fc_tripole::SweepCounts* secondHalf) {
  try {
    fc_tripole::SweepCounts scratch[2];
    fc_tripole::SweepCounts& first = firstHalf != nullptr ? *firstHalf : scratch[0];
    fc_tripole::SweepCounts& second = secondHalf != nullptr ? *secondHalf : scratch[1];
    // The sweeps grow with the rings across the surface: about the square
    // root of the face count.
    const double faces = facet.faces != nullptr ? static_cast<double>(facet.faces->childCount()) : 0.0;
    const int perHalf = fc_math::roundToInt(std::sqrt(faces / (2.0 * fc_math::pi)) * 1.1) / 2;
    // One neighbour table serves both halves.
    std::unique_ptr<FieldSmoother> smoother;
    if (perHalf > 0) smoother = std::make_unique<FieldSmoother>(facet);

    {
      const ProgressRange range(0.0, 0.5);
      if (smoother) runSweeps(*smoother, 1, perHalf, first);
    }
    if (fc_run_control::isInterrupted()) return;
    {
      const ProgressRange range(0.5, 1.0);
      if (smoother) runSweeps(*smoother, 0, perHalf, second);
    }
    // Polled once more for the caller, which reads the latched flag.
    (void)fc_run_control::isInterrupted();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1175220");
  }
}
