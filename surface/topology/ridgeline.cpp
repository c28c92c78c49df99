/*
 * Measures, classifies and orders ridge lines, and places atom positions along them. The angle
 * across a segment's edge comes from signedDihedralAngle, called through edgeSignedAngle on the
 * triangle that segmentSide finds. meanSharpness averages those angles, and
 * ridgelinecont::sortByPriority stores that mean and the segment count on each line before
 * priorityKey reads them. placeAtomPositions walks the line with advance, reading interpolated
 * sizes from sizeAt, then rescales the steps to the line's length and writes points through
 * pointAt. Most methods catch any exception and pass it on through fc_out_log::rethrowTagged with
 * their own tag.
 */
#include "surface/topology/ridgeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/math.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

// The triangle side on which a segment's edge is read.
FaceEdge segmentSide(Node<R3>* a, Node<R3>* b) { return EdgeFaces(a, b, 1).firstSide(); }

// Straight-line distance between the two node points; it is the arc-length measure for length and
// advance.
double distance(const Node<R3>* a, const Node<R3>* b) { return fc_math::length(fc_math::sub(b->point, a->point)); }

}  // namespace

// ---- atompositioninedge

atompositioninedge::atompositioninedge(const R3& at, Node<R3>* a, Node<R3>* b) {
  try {
    // a is tested first, so a point that coincides with both ends is put at a.
    if (fc_geom::pointsCoincide(at, a->point)) {
      setAtNode(a);
    } else if (fc_geom::pointsCoincide(at, b->point)) {
      setAtNode(b);
    } else {
      point = at;
      nodeA = a;
      nodeB = b;
      // -1 marks a place strictly inside the edge; nodeAtom and edgeAtom check this value before
      // answering.
      state = -1;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("atompositioninedge.1185920");
  }
}

void atompositioninedge::setAtNode(Node<R3>* node) {
  try {
    point = node->point;
    nodeA = node;
    nodeB = nullptr;
    state = 0;
  } catch (...) {
    fc_out_log::rethrowTagged("atompositioninedge.1135220");
  }
}

Node<R3>* atompositioninedge::nodeAtom() const {
  try {
    if (state < 0) fc_out_log::fail();
    return nodeA;
  } catch (...) {
    fc_out_log::rethrowTagged("atompositioninedge.1133320");
  }
}

Node<R3>* atompositioninedge::edgeAtom(int i) const {
  try {
    if (state >= 0 || i < 0 || i > 1) fc_out_log::fail();
    return i == 0 ? nodeA : nodeB;
  } catch (...) {
    fc_out_log::rethrowTagged("atompositioninedge.1133320");
  }
}

// ---- ridgeline: geometry of the module

double ridgeline::signedDihedralAngle(const R3& p, const R3& q, const R3& r, const R3& s) {
  R3 n1, n2;
  bool ok1 = false, ok2 = false;
  // (p, q, r) and (r, s, p) share the side p-r, so this is the angle between the two triangles
  // across that side.
  fc_math::triangleNormal(p, q, r, &n1, &ok1);
  fc_math::triangleNormal(r, s, p, &n2, &ok2);
  if (!ok1 || !ok2) return 0.0;
  // acos gives a value in [0, pi], and the side of s only sets the sign.
  const double angle = std::acos(fc_math::cosAngle(n1, n2));
  return fc_geom::tetraDeterminant(p, q, r, s) < 0.0 ? -angle : angle;
}

double ridgeline::edgeSignedAngle(const Face<R3>* face, int i) {
  const FaceEdge across = face->neighbours[i];
  if (across.face == nullptr) return 0.0;
  // The neighbour's corner opposite its shared edge is corner (edge + 2) % 3, the vertex off the
  // shared edge.
  const Node<R3>* far = across.face->cornerNode((across.edge + 2) % 3);
  return signedDihedralAngle(face->cornerPoint((i + 1) % 3), face->cornerPoint((i + 2) % 3), face->cornerPoint(i),
                             far->point);
}

unsigned ridgeline::featureEdgeCount(const Node<R3>* node, double angle) {
  unsigned count = 0;
  fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
    // Edge `corner` runs out from the node to the next corner; each face counts its own outgoing
    // spoke, so an interior spoke is counted once.
    if (face->neighbours[corner].face == nullptr || fc_mark::isFeatureEdge(face, corner, angle)) ++count;
    // The incoming spoke belongs to the face across it, unless it is open.
    const int incoming = (corner + 2) % 3;
    if (face->neighbours[incoming].face == nullptr) ++count;
  });
  return count;
}

// ---- ridgeline: measures and tests

ridgeline::~ridgeline() = default;

double ridgeline::length() const {
  try {
    double sum = 0.0;
    // With fewer than two nodes the loop never runs, so the length is 0.
    for (std::size_t k = 1; k < nodes.size(); ++k) sum += distance(nodes[k - 1], nodes[k]);
    return sum;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572554");
  }
}

double ridgeline::meanSharpness() const {
  try {
    if (nodes.size() < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
      const FaceEdge side = segmentSide(nodes[k - 1], nodes[k]);
      const double d = side.face ? edgeSignedAngle(side.face, side.edge) : 0.0;
      // Convex edges score in (0, 1] and all others in [-1.01, -0.01], so any convex edge outranks
      // any flat or concave one. Example: d = -pi/2 gives 0.5, d = pi/2 gives -0.51, and a flat
      // edge gives -1.01.
      sum += d < 0.0 ? -d / fc_math::pi : d / fc_math::pi - 1.01;
    }
    return sum / static_cast<double>(nodes.size() - 1);
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572554");
  }
}

bool ridgeline::isConcave() const {
  try {
    if (nodes.empty()) return false;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
      const FaceEdge side = segmentSide(nodes[k - 1], nodes[k]);
      if (side.face == nullptr) continue;
      // The negated test also rejects a NaN angle, and a flat edge at exactly 0 ends the line's
      // concavity.
      if (!(edgeSignedAngle(side.face, side.edge) > 0.0)) return false;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.1253354");
  }
}

bool ridgeline::touchesFixedNode() const {
  try {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const Node<R3>* n) { return n->hasMark(MARK_GLOBAL_FIXED | MARK_RIDGEPEAK); });
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.1251354");
  }
}

bool ridgeline::hasUserOrFixedEdge() const {
  try {
    constexpr std::uint64_t marks = MARK_RIDGE_USER | MARK_FEATURE_USER | MARK_FEATURE_AUTO | MARK_GLOBAL_FIXED;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
      const FaceEdge side = segmentSide(nodes[k - 1], nodes[k]);
      if (side.face && side.face->edgeHasMark(side.edge, marks)) return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.125127354");
  }
}

bool ridgeline::hasFreeEnds(double angle) const {
  try {
    if (nodes.size() < 2) return true;
    return featureEdgeCount(nodes.front(), angle) == 1 && featureEdgeCount(nodes.back(), angle) == 1;
  } catch (...) {
    fc_out_log::rethrowTagged("ridge_line.1253354");
  }
}

void ridgeline::classify() {
  try {
    if (nodes.empty()) {
      kind = 0;
      return;
    }
    if (nodes.size() == 1) {
      kind = 3;
      return;
    }
    // Kind 3 belongs to one-node lines only. Because kinds are only raised, calling classify again
    // keeps the earlier result.
    if (kind == 3 || kind < 0 || kind > 5) fc_out_log::fail();
    constexpr std::uint64_t user = MARK_RIDGE_USER | MARK_FEATURE_USER;
    for (std::size_t k = 1; k < nodes.size() && kind != 5; ++k) {
      const FaceEdge side = segmentSide(nodes[k - 1], nodes[k]);
      if (side.face == nullptr) continue;
      // Example: a ridge segment followed by an auto-feature segment sets kind 2 and then
      // continues at kind 2. A later user segment raises it to 4, and the loop stops once kind
      // reaches 5.
      const std::uint64_t word = side.face->edgeMarks[side.edge];
      // Only raised: each kind tests the classes above it, highest first.
      if (word & MARK_GLOBAL_FIXED)
        kind = 5;
      else if (kind == 4)
        continue;
      else if (word & user)
        kind = 4;
      else if (kind == 2)
        continue;
      else if (word & MARK_RIDGE)
        kind = 2;
      else if (kind == 0 && (word & MARK_FEATURE_AUTO))
        kind = 1;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.1253354");
  }
}

bool ridgeline::isOrdinaryKind() const {
  try {
    return kind != 4 && kind != 5;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.1252354");
  }
}

double ridgeline::priorityKey() const {
  // Kinds outside 1..5 get no base, so they sort with kind 0.
  const double base = kind >= 1 && kind <= 5 ? 100.0 * kind : 0.0;
  // Without segments there is no term: (2n - 1) / n would divide by zero.
  if (kind == 3 || segments == 0) return base;
  // Example: sharpness 0.5 gives trunc(-7.5) = -7 and d = 8, while sharpness -0.51 gives
  // trunc(7.65) = 7 and d = -8. d ranges over -16..16, so d * 0.0625 stays in [-1, 1].
  const double d = sharpness >= 0.0 ? 1.0 - std::trunc(-15.0 * sharpness) : -std::trunc(-15.0 * sharpness) - 1.0;
  const double n = static_cast<double>(segments);
  // (2n - 1) / n is 1 for one segment and rises toward 2, so a longer line gains more from the
  // same sharpness. Example: n = 1 and d = 8 add 0.5.
  return base + (2.0 * n - 1.0) / n * d * 0.0625;
}

// ---- ridgeline: positions along the line

bool ridgeline::advance(double x, const LinePosition& from, LinePosition& out) const {
  try {
    // Also fails on lines of fewer than two nodes, since no segment index is then valid.
    if (from.segment + 1 >= nodes.size()) fc_out_log::fail();
    if (x == 0.0) {
      out = from;
      return true;
    }
    const bool forward = x > 0.0;
    std::size_t segment = from.segment;
    double a = from.t;
    double remaining = x;
    for (;;) {
      const double f = distance(nodes[segment], nodes[segment + 1]);
      // g is the signed distance to the segment's end in the walking direction: (1 - a) * f
      // forward and -a * f backward, matching the sign of remaining.
      const double g = ((forward ? 1.0 : 0.0) - a) * f;
      if (std::fabs(g) >= std::fabs(remaining)) {
        a += remaining / f;
        break;
      }
      if (forward) {
        // The walk would pass the last node. Returning here leaves out unwritten.
        if (segment + 2 >= nodes.size()) return false;
        ++segment;
        a = 0.0;
      } else {
        if (segment == 0) return false;
        --segment;
        a = 1.0;
      }
      // Example: segments of lengths 2 and 3, from {0, 0.5} and x = 2.5. Here g = 1, so the walk
      // enters segment 1 with 1.5 left, stops at a = 0.5 and gives {1, 0.5}.
      remaining -= g;
    }
    // The clamp absorbs rounding that would push t just outside [0, 1].
    out = LinePosition{segment, std::clamp(a, 0.0, 1.0)};
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572554");
  }
}

double ridgeline::sizeAt(const LinePosition& pos) const {
  try {
    if (pos.segment + 1 >= nodes.size()) fc_out_log::fail();
    const Node<R3>* A = nodes[pos.segment];
    const Node<R3>* B = nodes[pos.segment + 1];
    // The negated comparison also rejects NaN sizes.
    if (!(A->frame.size > 0.0f) || !(B->frame.size > 0.0f)) {
      fc_out_log::message(fc_out_log::MK_INTERNAL, "Linear size in node is not defined!!!", fc_out_log::TO_BOTH);
      fc_out_log::fail();
    }
    double sizeA = A->frame.size;
    double sizeB = B->frame.size;
    if (nodes.size() >= 3) {
      sizeA = pos.segment == 0 ? A->frame.sizeLimitedByCurvature(B->frame.dominantCurvature())
                               : A->frame.sizeLimitedByOwnCurvature();
      sizeB = pos.segment + 2 == nodes.size() ? B->frame.sizeLimitedByCurvature(A->frame.dominantCurvature())
                                              : B->frame.sizeLimitedByOwnCurvature();
    }
    // Example: t = 0.25 between sizes 2 and 4 gives 2.5.
    return (1.0 - pos.t) * sizeA + pos.t * sizeB;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572754");
  }
}

R3 ridgeline::pointAt(const LinePosition& pos) const {
  try {
    if (pos.segment + 1 >= nodes.size()) fc_out_log::fail();
    return fc_math::add(fc_math::scale(1.0 - pos.t, nodes[pos.segment]->point),
                        fc_math::scale(pos.t, nodes[pos.segment + 1]->point));
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572554");
  }
}

int ridgeline::placeAtomPositions() {
  try {
    positions.clear();
    if (nodes.empty()) return 0;
    atompositioninedge end;
    if (nodes.size() == 1) {
      end.setAtNode(nodes.front());
      positions.push_back(end);
      return 1;
    }

    // Forward: steps of the mean size at their two ends, each found by at
    // most five rounds of fixed-point iteration. After five rounds b is the
    // last mean while the candidate belongs to the b before it; the spacing
    // is built on that pair as it is.
    // Scratch kept across calls, as the library's other scratch lists: a
    // run places positions on millions of short lines.
    static std::vector<double> steps;
    steps.clear();
    double sum = 0.0;
    LinePosition pos{0, 0.0};
    double s0 = 0.0;
    double b = 0.0;
    for (;;) {
      s0 = sizeAt(pos);
      b = s0;
      LinePosition candidate;
      bool ranOff = false;
      for (int round = 0; round < 5; ++round) {
        if (!advance(b, pos, candidate)) {
          ranOff = true;
          break;
        }
        const double m = (s0 + sizeAt(candidate)) / 2.0;
        // Stops when b is within a relative 1e-10 of the mean of the sizes at both ends of the
        // step.
        if (std::fabs(b / m - 1.0) < 1e-10) break;
        b = m;
      }
      // The step that runs off the end is not recorded, and pos stays at the last place reached.
      if (ranOff) break;
      steps.push_back(b);
      sum += b;
      pos = candidate;
    }

    bool interior = !steps.empty();
    if (interior) {
      // The step back from the last node decides whether the remainder is
      // worth one more step: a third of a step on a line of one step, rising
      // to half a step from eleven steps on.
      const LinePosition last{nodes.size() - 2, 1.0};
      LinePosition candidate;
      for (int round = 0; round < 5; ++round) {
        if (!advance(-b, last, candidate)) {
          interior = false;
          break;
        }
        // s0 is still the size at the last place reached forward, so the backward step averages
        // that size with the size at its candidate.
        const double m = (s0 + sizeAt(candidate)) / 2.0;
        if (std::fabs(b / m - 1.0) < 1e-10) break;
        b = m;
      }
      if (interior) {
        const double L = length();
        const double i = static_cast<double>(steps.size());
        // Example: length 3.4 and size 1 everywhere give steps 1, 1, 1 with sum 3. The threshold
        // for i = 3 is 2.2 / 6 ≈ 0.367, and the remainder 0.4 exceeds it, so a fourth step is
        // added.
        if ((L - sum) / b > (std::min((i - 1.0) / 10.0, 1.0) + 2.0) / 6.0) {
          steps.push_back(b);
          sum += b;
        }
        // Even spacing: the steps scaled to add up to the length.
        const double scale = L / sum;
        positions.reserve(steps.size() + 1);
        end.setAtNode(nodes.front());
        positions.push_back(end);
        pos = LinePosition{0, 0.0};
        // The last step ends at the last node, which is pushed below, so only the first
        // steps.size() - 1 steps make interior places (0.85, 1.7 and 2.55 in the example).
        for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
          // Rounding in the rescaled steps can carry a step past the line's end; the places
          // already made are kept.
          if (!advance(scale * steps[k], pos, candidate)) break;
          // The constructor turns a point that coincides with a node into a place at that node.
          positions.emplace_back(pointAt(candidate), nodes[candidate.segment], nodes[candidate.segment + 1]);
          pos = candidate;
        }
      }
    }

    // No interior places were made, so only the two end nodes are written and the result is 1.
    if (positions.empty()) {
      positions.reserve(2);
      end.setAtNode(nodes.front());
      positions.push_back(end);
    }
    end.setAtNode(nodes.back());
    positions.push_back(end);
    return static_cast<int>(positions.size()) - 1;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgeline.12572554");
  }
}

// ---- ridgelinecont

ridgelinecont::~ridgelinecont() { clear(); }

void ridgelinecont::clear() {
  try {
    // The order lists hold raw pointers into lines, so they are emptied first.
    clearOrder();
    lines.clear();
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.12572554");
  }
}

void ridgelinecont::classifyLines() {
  try {
    for (const auto& line : lines) line->classify();
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.1215354");
  }
}

int ridgelinecont::placeAtomPositions() {
  try {
    int sum = 0;
    for (const auto& line : lines) sum += line->placeAtomPositions();
    return sum;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.125732554");
  }
}

void ridgelinecont::clearAtomPositions() {
  try {
    // Swapping with an empty vector releases the capacity as well as the elements.
    for (const auto& line : lines) std::vector<atompositioninedge>().swap(line->positions);
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.125737554");
  }
}

const std::vector<ridgeline*>& ridgelinecont::sortByPriority() {
  try {
    clearOrder();
    if (lines.empty()) return ordered;
    std::vector<std::pair<double, ridgeline*>> keyed;
    keyed.reserve(lines.size());
    for (const auto& line : lines) {
      // priorityKey reads segments and sharpness, so both are refreshed before each key is
      // computed.
      line->segments = line->nodes.size() >= 2 ? line->nodes.size() - 1 : 0;
      line->sharpness = line->meanSharpness();
      keyed.emplace_back(line->priorityKey(), line.get());
    }
    // Only the key is compared, so lines with equal keys keep their list order in `order`.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    order.reserve(keyed.size());
    for (const auto& entry : keyed) order.push_back(entry.second);
    ordered.assign(order.rbegin(), order.rend());
    return ordered;
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.125732554");
  }
}

void ridgelinecont::clearOrder() {
  try {
    order.clear();
    ordered.clear();
  } catch (...) {
    fc_out_log::rethrowTagged("ridgelinecont.125732554");
  }
}
