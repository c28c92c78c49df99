#include "surface/pipeline/tri_shredding.h"

#include <algorithm>
#include <string>

#include "core/elements.h"
#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/ring.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_search2.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/neighbour_distances.h"
#include "surface/pipeline/sizing.h"
#include "surface/topology/edge_collapse.h"
#include "surface/topology/edge_flips.h"
#include "surface/topology/point_insertion.h"

namespace fc_mesh {

double shreddingFaceFactor = kShreddingFaceFactor;

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kTwoPi = 2.0 * 3.141592653589793;
// User ridge and feature edges always count as feature edges (open ones too).
constexpr std::uint64_t kForce = MARK_RIDGE_USER | MARK_FEATURE_USER;

const Config& config() { return fc_sys::sysEnv().configuration; }

std::uint64_t faceCount(const Facet<R3>& facet) { return facet.faces->childCount(); }

double size(const Node<R3>* n) { return static_cast<double>(n->frame.size); }

bool budgetPassed(ElementBudget* budget, const Facet<R3>& facet) {
  return budget != nullptr && budget->passed(faceCount(facet), 0);
}

// About the most faces the sizes ask for: over every face, its area over
// that of an equilateral triangle of its smallest corner size, and its
// perimeter over that size, for a face much narrower than the size is only
// cut along its length. Splits cut edges into pieces of about the mean size
// of their ends, never shorter than the smallest.
double askedFaces(const Facet<R3>& facet) {
  double asked = 0.0;
  if (const de_list* faces = facet.faces->children())
    for (DE* child : *faces) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      const double s = std::min({size(face->cornerNode(0)), size(face->cornerNode(1)), size(face->cornerNode(2))});
      if (!(s > 0.0)) continue;
      const double perimeter = face->edgeLength(0) + face->edgeLength(1) + face->edgeLength(2);
      asked += 0.5 * face->doubledArea() / (0.4330127018922193 * s * s) + perimeter / s;
    }
  return asked;
}

// The scans of one pass of splitLongEdges.
class EdgeSplitter {
 public:
  EdgeSplitter(Facet<R3>& facet, const SizingResult& sizing, unsigned r, ElementBudget* budget)
      : facet_(facet), h_(sizing.h), offLineFactor_((static_cast<double>(r) - 1.0) * 0.5 + 1.0), budget_(budget) {
    faceLimit_ = shreddingFaceFactor * askedFaces(facet) + 2.0 * static_cast<double>(faceCount(facet)) + 100.0;
  }

  // Scans until one adds no face, with a full flip sweep after each; false
  // when interrupted or over the budget.
  bool pass(bool featureEdges) {
    for (;;) {
      const std::uint64_t before = faceCount(facet_);
      if (!scan(featureEdges)) return false;
      const bool added = faceCount(facet_) != before;
      // A sweep runs until it flips nothing, so another one over a mesh
      // that no split has changed since would flip nothing either.
      if (added || !swept_) fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE, facet_.faces->children(), MARK_MESH1, 0);
      swept_ = true;
      if (!added) return true;
    }
  }

  bool interrupted() const { return interrupted_; }
  bool capped() const { return capped_; }

 private:
  // One walk over the face list. A split replaces the face (and the one
  // across the edge) by faces appended to the list, so the walk reaches
  // them later in the same scan.
  bool scan(bool featureEdges) {
    const de_list* list = facet_.faces->children();
    Face<R3>* face = list != nullptr ? static_cast<Face<R3>*>(list->first) : nullptr;
    while (face != nullptr) {
      if (visits_++ % 100 == 0) {
        fc_run_control::setStageFraction(0.125 * static_cast<double>(visits_) / static_cast<double>(faceCount(facet_)));
        if (fc_run_control::isInterrupted()) {
          interrupted_ = true;
          return false;
        }
      }
      Face<R3>* next = static_cast<Face<R3>*>(face->nextSibling);
      Face<R3>* firstNew = nullptr;
      for (int i = 0; i < 3; ++i) {
        if (face->edgeHasMark(i, MARK_MESH1) != featureEdges) continue;
        // The face that followed, unless it is the one across the edge,
        // which the split replaces as well.
        Face<R3>* across = face->neighbours[i].face;
        Face<R3>* follower = next == across && across != nullptr ? static_cast<Face<R3>*>(across->nextSibling) : next;
        if (!split(face, i, firstNew)) continue;
        // Nothing followed: the walk goes on with the faces the split made.
        next = follower != nullptr ? follower : firstNew;
        if (budgetPassed(budget_, facet_)) return false;
        if (static_cast<double>(faceCount(facet_)) >= faceLimit_) {
          fc_out_log::message(fc_out_log::MK_ALERT,
                              "meshingTriShredding stopped after " + std::to_string(faceCount(facet_)) +
                                  " faces, " + fc_daf::formatDouble(shreddingFaceFactor, 0, 2) +
                                  " times as many as the sizes ask for",
                              fc_out_log::TO_BOTH);
          capped_ = true;
          return false;
        }
        break;  // the face is gone; its other edges come back through the new faces
      }
      face = next;
    }
    return true;
  }

  // Cuts one piece of about the target length off edge i; false when the
  // edge is short enough or the split is refused. firstNew receives the
  // first of the new faces in list order.
  bool split(Face<R3>* face, int i, Face<R3>*& firstNew) {
    Node<R3>* x0 = face->cornerNode(i);
    Node<R3>* x1 = face->cornerNode((i + 1) % 3);
    const bool on0 = x0->hasMark(MARK_MESH1), on1 = x1->hasMark(MARK_MESH1);
    double s = (size(x0) + size(x1)) * 0.5;
    if (!on0 && !on1) s *= offLineFactor_;
    const int t = fc_math::roundToInt(face->edgeLength(i) / s);
    if (t <= 1) return false;
    // The piece is cut next to the end off the feature lines, else next to
    // the end whose other edge in this face is the shorter.
    const bool mirrored = (on0 && !on1) || (on0 == on1 && face->edgeLength((i + 2) % 3) > face->edgeLength((i + 1) % 3));
    const R3 from = mirrored ? x1->point : x0->point;
    const R3 to = mirrored ? x0->point : x1->point;
    const R3 p = fc_math::add(from, fc_math::divScalar(fc_math::sub(to, from), t));
    Node<R3>* node = nullptr;
    if (!fc_tpl2::insertPointOnEdge(face, i, &p, &node, 1, 1, 0, nullptr, &newFaces_)) return false;
    node->frame.size = static_cast<float>(h_ * fc_lsize::userSizeRatio(p, h_));
    // The set is in id order, which is the order the faces joined the list.
    firstNew = static_cast<Face<R3>*>(newFaces_.begin()->handle.object);
    fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE, &newFaces_, MARK_MESH1);
    return true;
  }

  Facet<R3>& facet_;
  const double h_;
  const double offLineFactor_;
  ElementBudget* budget_;
  HandleIntMap newFaces_;
  double faceLimit_ = 0.0;    // the most faces the splits make
  std::uint64_t visits_ = 0;  // across both passes and all their scans
  bool swept_ = false;        // a full sweep ran, and nothing was split since
  bool interrupted_ = false;
  bool capped_ = false;
};

// The merge candidate of g: its nearest neighbour within 0.3 of the mean
// size that has not absorbed two merges, along a feature edge once g has
// one. Null when there is none.
Node<R3>* mergeTarget(const Node<R3>* g) {
  Node<R3>* best = nullptr;
  double bestDistance = 0.0;
  bool featureOnly = false;
  fc_ring::forEachNeighbourEdge(g, [&](Node<R3>* d, Face<R3>* face, int e) {
    const bool alongFeature = face->edgeHasMark(e, MARK_MESH1);
    if (alongFeature && !featureOnly) {
      featureOnly = true;
      best = nullptr;
    }
    if ((featureOnly && !alongFeature) || d->hasMark(MARK_LOCAL2)) return;
    const double distance = fc_math::length(fc_math::sub(g->point, d->point));
    if (distance > 0.3 * (size(g) + size(d)) * 0.5) return;
    if (best != nullptr && !(distance < bestDistance)) return;
    best = d;
    bestDistance = distance;
  });
  return best;
}

}  // namespace

unsigned meshingTriShredding(Facet<R3>& facet, const SizingResult& sizing, unsigned typeIniRefine,
                             ElementBudget* budget) {
  try {
    fc_run_control::setStageFraction(0.0);
    unsigned total = static_cast<unsigned>(splitLongEdges(facet, sizing, typeIniRefine, budget));
    if (fc_run_control::isInterrupted() || (budget != nullptr && budget->exceeded)) return total;
    for (int k = 0;; ++k) {
      fc_run_control::setStageFraction(0.5 + 0.1 * k);
      if (fc_run_control::isInterrupted()) return total;
      const int merged = collapseCloseNodes(facet);
      total += static_cast<unsigned>(merged);
      if (merged == 0) break;
    }
    fc_run_control::setStageFraction(1.0);
    return total;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1257335416");
  }
}

int splitLongEdges(Facet<R3>& facet, const SizingResult& sizing, unsigned typeIniRefine, ElementBudget* budget) {
  try {
    if (faceCount(facet) == 0) return 0;
    const std::uint64_t start = faceCount(facet);
    const Config& cfg = config();
    using fc_mesh_edgelines::FeatureMarks;
    // Nodes of the feature lines keep the unscaled target; feature edges
    // are split in a pass of their own and never flipped.
    fc_mesh_edgelines::markFeatureEdges(facet, cfg.ridgeAngle * kDegree, cfg.ridgeAngle * kDegree,
                                        FeatureMarks{0, MARK_MESH1, MARK_MESH1}, kForce, 0, 0, true);
    fc_mesh_edgelines::markFeatureEdges(facet, cfg.angleShreddingEdgeDivide * kDegree, kTwoPi,
                                        FeatureMarks{MARK_MESH1, 0, 0}, kForce, 0, 0, true);
    // Feature edges first: while a long feature edge is still whole, the
    // triangles on it can never get all their edges short, and splitting
    // their other edges only fans slivers out toward it (a 12-triangle cube
    // at an edge's eighth made 87,000 faces that way instead of 1,100).
    EdgeSplitter splitter(facet, sizing, typeIniRefine, budget);
    for (const bool featureEdges : {true, false})
      if (!splitter.pass(featureEdges)) {
        if (splitter.interrupted()) return 0;
        if (splitter.capped()) break;  // the run goes on with the faces made
        return static_cast<int>(faceCount(facet) - start);  // over the budget
      }
    fc_mark::markAllFaceEdges(facet, MARK_MESH1, false);
    facet.nodes->clearMarkOnChildren(MARK_MESH1);
    return static_cast<int>(faceCount(facet) - start);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1257335417");
  }
}

int collapseCloseNodes(Facet<R3>& facet) {
  try {
    if (faceCount(facet) == 0) return 0;
    facet.nodes->clearMarkOnChildren(MARK_LOCAL1 | MARK_LOCAL2);
    const double angle = config().angleShreddingEdgeRemove * kDegree;
    fc_mesh_edgelines::markFeatureEdges(facet, angle, angle,
                                        fc_mesh_edgelines::FeatureMarks{MARK_MESH1, MARK_MESH1, MARK_MESH1 | MARK_MESH2},
                                        kForce, 0, MARK_RIDGEPEAK, true);
    int merged = 0;
    std::uint64_t checks = 0;
    HandleIntMap around;
    for (bool again = true; again;) {
      int scanMerged = 0;
      const de_list* list = facet.nodes->children();
      for (DE* child = list != nullptr ? list->first : nullptr; child != nullptr;) {
        Node<R3>* g = static_cast<Node<R3>*>(child);
        child = child->nextSibling;
        if (g->hasMark(MARK_MESH2 | MARK_LOCAL1)) continue;
        if (checks++ % 100 == 0 && fc_run_control::isInterrupted()) return 0;
        Node<R3>* d = mergeTarget(g);
        if (d == nullptr) continue;
        const double m = (size(d) + size(g)) * 0.5;
        double farthest = 0.0;
        neighbourDistances(g, &d->point, nullptr, nullptr, &farthest);
        if (!(farthest < 1.5 * m)) continue;
        // The merge removes g and the two faces on the edge; with borders
        // refused, no other node goes, so D and the walk's next node stay.
        const DEHandle next = child != nullptr ? child->handle() : DEHandle{};
        const DEHandle survivor = d->handle();
        if (!fc_tpl2::eatEdge(d, g, nullptr, 0, 0.0, nullptr, 0, 1, 1, 1)) continue;
        if ((child != nullptr && !next.isValid(false)) || !survivor.isValid(false)) fc_out_log::fail();
        fc_mesh_search2::collectNodeFaces(d, around);
        fc_tpl2::flipEdgesInFaceSet(FLIP_APEX_ANGLE_VS_FOLD, &around, MARK_MESH1);
        d->setMark(d->hasMark(MARK_LOCAL1) ? MARK_LOCAL2 : MARK_LOCAL1, true);
        ++scanMerged;
      }
      merged += scanMerged;
      again = scanMerged > 0;
      if (again) fc_tpl2::flipEdgesInFaceList(FLIP_APEX_ANGLE_VS_FOLD, facet.faces->children(), MARK_MESH1, 0);
    }
    facet.nodes->clearMarkOnChildren(MARK_LOCAL1 | MARK_LOCAL2 | MARK_MESH1 | MARK_MESH2);
    fc_mark::markAllFaceEdges(facet, MARK_MESH1, false);
    return merged;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.125725542");
  }
}

}  // namespace fc_mesh
