#include "surface/pipeline/smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/quad.h"
#include "core/ring.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_measure.h"
#include "geometry/quad_shape.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/neighbour_distances.h"
#include "surface/topology/atom.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edit_guards.h"
#include "surface/topology/frame_at_position.h"
#include "surface/topology/traverse.h"

namespace fc_smooth2 {

namespace {

using fc_math::add;
using fc_math::scale;
using fc_math::sub;

constexpr double kPi = 3.141592653589793;
// Nodes that never move.
constexpr std::uint64_t kNeverMoved = MARK_REQUIRED | MARK_RIDGE;
// The node state bits that stay set on a cold node until the node moves
// (0x01) or its ring or quads change (0x40).
constexpr std::uint8_t kColdStateBits = 0x41;

const Config& config() { return fc_sys::sysEnv().configuration; }

// The cosine of the smallest corner a move may leave in a triangle of the
// node's ring (10 degrees), unless the triangle had a smaller one already.
constexpr double kFloorCornerCos = 0.984807753012208;

bool fullSurfaceFrame(const tripole<R3>& frame) {
  return (frame.flags & TRIPOLE_FULL_FRAME) != 0 && frame.type == TRIPOLE_SURFACE;
}

// The same bits: the objective at one is the objective at the other.
bool samePoint(const R3& a, const R3& b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

bool hasFaces(const Node<R3>* n) {
  for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next)
    if (link->ownerTypeId() == Face<R3>::kTypeId) return true;
  return false;
}

// 1 / barrier, capped where the barrier vanishes.
double inverseBarrier(double e, double x) {
  const double b = barrier(e, x);
  return b > 1e-270 ? 1.0 / b : 1e270;
}

// The curvature factors of the element's edges: where the corner atoms'
// normals turn by more than the curvature allows for an edge, the edge
// counts shorter. False when no edge got a factor (a corner without an atom
// gives its edges none). They depend on the atoms only, not on where the
// node is tried.
bool curvatureFactors(const SmoothElement& element, double factor[4]) {
  const int n = element.count;
  for (int i = 0; i < 4; ++i) factor[i] = 1.0;
  const Config& cfg = config();
  const double m = std::max(static_cast<double>(cfg.chordsPerCircle), cfg.quadSmoothingCoefPlain);
  if (!(m > 2.0)) return false;
  R3 normals[4];
  bool hasNormal[4] = {false, false, false, false};
  for (int i = 0; i < n; ++i) {
    const atom<R3>* a = element.nodes[i] != nullptr ? element.nodes[i]->atom : nullptr;
    hasNormal[i] = a != nullptr && a->frame.getNormal(normals[i]);
  }
  bool got[4] = {false, false, false, false};
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    if (!hasNormal[i] || !hasNormal[j]) continue;
    const double theta = std::acos(fc_math::cosAngle(normals[i], normals[j]));
    const double l = theta > 0.0 ? 2.0 * kPi / m / theta / cfg.quadSmoothingCoefReinforce : 1.0;
    factor[i] = l < 1.0 ? l : 1.0;
    got[i] = true;
    any = true;
  }
  // Opposite edges of a quad that nearly agree take their mean.
  if (n == 4)
    for (int i = 0; i < 2; ++i)
      if (got[i] && got[i + 2] && std::fabs(factor[i] - factor[i + 2]) < 0.07)
        factor[i] = factor[i + 2] = 0.5 * (factor[i] + factor[i + 2]);
  return any;
}

// An edge as the quality reads it: its squared length shortened by its
// curvature factor (when the element has any), and how far that is from the
// size, as a ratio of at least 1 (1 without a size).
struct EdgeTerms {
  double len2 = 0.0;
  double ratio = 1.0;
};

EdgeTerms edgeTerms(double squaredLength, double factor, bool anyFactor, double size) {
  EdgeTerms t;
  t.len2 = anyFactor ? squaredLength / (factor * factor) : squaredLength;
  if (size > 0.0) {
    t.ratio = t.len2 / (size * size);
    if (t.ratio < 1.0) t.ratio = t.ratio > 0.0 ? 1.0 / t.ratio : std::numeric_limits<double>::infinity();
  }
  return t;
}

// A unit normal and whether fc_math::triangleNormal could form it.
struct TriangleNormal {
  R3 normal{};
  bool ok = false;
};

// What an element's objective takes the same wherever the node is tried.
// A quad: its corner triangle at the corner opposite the relaxed node, the
// one that leaves the node out, with its area and normal as
// fc_math::triangleNormal gives them and the terms of its two edges (the
// edge into the corner, then the one out of it). A triangle: the terms of
// its edge opposite the node in edges[0]. Either: the curvature factors'
// products that scale the areas (a quad's per corner, a triangle's one).
struct FixedCorner {
  int corner = -1;
  double area = 0.0;
  R3 normal{};
  bool ok = false;
  EdgeTerms edges[2];
  double areaScale[4] = {1, 1, 1, 1};
};

// elementInverseQuality with the element's curvature factors given; a
// triangle's fixed terms (when given) bring those of its edge opposite the
// node and its area scale.
double inverseQuality(const SmoothElement& element, const ElementGeometry& geometry, double size,
                      const double factor[4], bool anyFactor, const FixedCorner* fixed = nullptr) {
  const bool sized = size > 0.0;
  if (element.count == 3) {
    const int across = (element.nodeCorner + 1) % 3;
    EdgeTerms e[3];
    for (int i = 0; i < 3; ++i)
      e[i] = fixed != nullptr && i == across ? fixed->edges[0]
                                             : edgeTerms(geometry.squaredLengths[i], factor[i], anyFactor, size);
    double area = geometry.areas[0];
    if (anyFactor)
      area *= fixed != nullptr ? fixed->areaScale[0]
                               : (factor[0] + factor[1] + factor[2]) / (3.0 * factor[0] * factor[1] * factor[2]);
    const double len2[3] = {e[0].len2, e[1].len2, e[2].len2};
    double q = inverseShapeQuality(len2, 3, area);
    if (sized) q *= std::cbrt(std::sqrt(e[0].ratio * e[1].ratio * e[2].ratio));  // the sixth root
    return q;
  }
  const int opposite = (element.nodeCorner + 2) % 4;
  EdgeTerms e[4];
  for (int i = 0; i < 4; ++i) e[i] = edgeTerms(geometry.squaredLengths[i], factor[i], anyFactor, size);
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    if (i == opposite) continue;
    const int before = (i + 3) % 4;
    const double area = anyFactor ? geometry.areas[i] / (factor[before] * factor[i]) : geometry.areas[i];
    const double sides[2] = {e[before].len2, e[i].len2};
    double q = inverseShapeQuality(sides, 2, area);
    if (sized) q *= std::sqrt(std::sqrt(e[before].ratio * e[i].ratio));  // the fourth root
    sum += q;
  }
  return sum / 3.0;
}

// elementGeometry; with a triangle's fixed terms the length of its edge
// opposite the node is left at 0, inverseQuality takes its terms from them.
// A triangle's normal goes to normalOut (when given).
void geometryOf(const SmoothElement& element, const R3* refNormal, const FixedCorner* fixed, ElementGeometry& out,
                TriangleNormal* normalOut = nullptr) {
  const int n = element.count;
  const R3* p = element.points;
  for (int i = 0; i < n; ++i) {
    if (n == 3 && fixed != nullptr && i == (element.nodeCorner + 1) % 3) continue;
    const R3 d = sub(p[(i + 1) % n], p[i]);
    out.squaredLengths[i] = fc_math::dot(d, d);
  }
  const auto signedArea = [&](double area, const R3& normal) {
    return refNormal != nullptr && fc_math::dot(normal, *refNormal) < 0.0 ? -area : area;
  };
  if (n == 3) {
    R3 normal;
    bool ok = false;
    const double area = signedArea(fc_math::triangleNormal(p[0], p[1], p[2], &normal, &ok), normal);
    for (int i = 0; i < 3; ++i) out.areas[i] = area;
    if (normalOut != nullptr) *normalOut = TriangleNormal{normal, ok};
    out.spread = 0.0;
    return;
  }
  R3 normals[4];
  bool ok[4];
  for (int i = 0; i < 4; ++i) {
    const double area = fc_math::triangleNormal(p[(i + 3) % 4], p[i], p[(i + 1) % 4], &normals[i], &ok[i]);
    out.areas[i] = signedArea(area, normals[i]);
  }
  // The larger angle is that of the smaller cosine: one acos.
  double smallestCos = 2.0;
  for (int i = 0; i < 2; ++i)
    if (ok[i] && ok[i + 2]) smallestCos = std::min(smallestCos, fc_math::cosAngle(normals[i], normals[i + 2]));
  out.spread = smallestCos <= 1.0 ? std::acos(smallestCos) : 0.0;
}

// A triangle's objective is its inverse quality; a quad's is weighted up by
// how far its opposite corner triangles turn from each other.
double objectiveOf(const SmoothElement& element, double size, const R3* refNormal, const double factor[4],
                   bool anyFactor, const FixedCorner* fixed = nullptr, TriangleNormal* normalOut = nullptr) {
  ElementGeometry geometry;
  geometryOf(element, refNormal, fixed, geometry, normalOut);
  const double q = inverseQuality(element, geometry, size, factor, anyFactor, fixed);
  if (element.count == 3) return q;
  const double c = inverseBarrier(0.01, 2.0 * ((kPi - geometry.spread) / kPi - 0.5));
  return (c + 1.0) * 0.5 * q;
}

// The elements of a node as one relaxation sees them: its ring does not
// change until the node moves, so the corners, their curvature factors and
// the triangles across the edges that the dihedral weight looks over are
// gathered once and the objective is then evaluated at each point tried.
class NodeSurroundings {
 public:
  explicit NodeSurroundings(Node<R3>* node) : node_(node) {
    size_ = node->frame.size > 0.0f ? static_cast<double>(node->frame.size) : -1.0;
    // Room for an ordinary ring at once: every node relaxed builds one.
    elements_.reserve(8);
    fc_ring::forEachFace(node, [&](Face<R3>* face, int corner) {
      Element e;
      SmoothElement& el = e.element;
      if (face->quadEdge < 0) {
        el.count = 3;
        for (int i = 0; i < 3; ++i) el.nodes[i] = face->cornerNode(i);
        el.nodeCorner = corner;
      } else {
        // A quad once: from the triangle that holds the node, or from the
        // lead face when the node is an end of the quad's diagonal.
        if (quad::isDiagonalNode(face, node) && quad::leadFace(face) != face) return;
        el.count = 4;
        for (int i = 0; i < 4; ++i) {
          el.nodes[i] = quad::pairedNode(face, i);
          if (el.nodes[i] == node) el.nodeCorner = i;
        }
      }
      for (int i = 0; i < el.count; ++i) el.points[i] = el.nodes[i]->point;
      e.anyFactor = curvatureFactors(el, e.factor);
      const double* f = e.factor;
      if (el.count == 3) {
        const int i = (el.nodeCorner + 1) % 3;
        const R3 d = sub(el.points[(i + 1) % 3], el.points[i]);
        e.fixed.edges[0] = edgeTerms(fc_math::dot(d, d), f[i], e.anyFactor, size_);
        e.fixed.areaScale[0] = (f[0] + f[1] + f[2]) / (3.0 * f[0] * f[1] * f[2]);
      } else {
        for (int i = 0; i < 4; ++i) e.fixed.areaScale[i] = f[(i + 3) % 4] * f[i];
      }
      if (el.count == 4) {
        FixedCorner& x = e.fixed;
        x.corner = (el.nodeCorner + 2) % 4;
        x.area = fc_math::triangleNormal(el.points[(x.corner + 3) % 4], el.points[x.corner],
                                         el.points[(x.corner + 1) % 4], &x.normal, &x.ok);
        for (int j = 0; j < 2; ++j) {
          const int i = (x.corner + 3 + j) % 4;
          const R3 d = sub(el.points[(i + 1) % 4], el.points[i]);
          x.edges[j] = edgeTerms(fc_math::dot(d, d), e.factor[i], e.anyFactor, size_);
        }
      }
      addDihedralEdges(e, face, corner);
      elements_.push_back(e);
    });
    pairDihedralEdges();
  }

  bool empty() const { return elements_.empty(); }

  // Whether moving the node to the point keeps what a move must not spoil:
  // no triangle of its ring gets a corner below 10 degrees, and no quad of
  // its ring folds (the angle between its two triangles' normals) past the
  // fold limit of the joins (cosine foldCosMin) or stops being convex,
  // unless that triangle or quad was as bad already and the move makes it
  // no worse. The objective alone holds none of these: it is a mean over
  // the elements, so a gain on one pays for squeezing another flat (an
  // element that looks inverted against the frame's normal gains as it
  // shrinks towards no area), its fold weight rises steeply only near a
  // right angle, and it leaves out a quad's corner opposite the node, which
  // the move can turn back.
  bool keepsShapes(const R3& at, double foldCosMin) {
    if (ring_.empty())
      fc_ring::forEachFace(node_, [&](Face<R3>* face, int) {
        RingFace r;
        r.face = face;
        r.quad = face->quadEdge >= 0;
        r.cornerCos = largestCornerCos(face, node_->point);
        r.foldCos = r.quad ? quadFoldCos(face, node_->point) : 1.0;
        r.jacobian = r.quad ? smallestJacobian(face, node_->point) : 1.0;
        ring_.push_back(r);
      });
    for (const RingFace& r : ring_) {
      const double cornerCos = largestCornerCos(r.face, at);
      if (cornerCos > kFloorCornerCos && cornerCos > r.cornerCos) return false;
      if (r.quad) {
        const double foldCos = quadFoldCos(r.face, at);
        if (foldCos < foldCosMin && foldCos < r.foldCos) return false;
        if (!isConvex(r.face, at) && smallestJacobian(r.face, at) < r.jacobian) return false;
      }
    }
    return true;
  }

  // Whether a face of the ring would face away from a corner's normal
  // where it did not before (the frame is the node's at the point): near
  // the rim of a sheet thinner than the triangles a move may carry the rim
  // across the sheet while every face keeps its shape.
  bool turnsAgainstNormals(const R3& at, const tripole<R3>& frame) const {
    R3 normal;
    const bool has = frame.getNormal(normal);
    bool turns = false;
    fc_ring::forEachFace(node_, [&](Face<R3>* face, int) {
      turns = turns || fc_tpl2::guard::turnsAgainstNodeNormals(face, node_, at, has ? &normal : nullptr);
    });
    return turns;
  }

  // nodeObjective at the point (the node's own when null).
  double objective(const R3* testPoint, const R3* refNormal) {
    const R3& at = testPoint != nullptr ? *testPoint : node_->point;
    ++try_;
    double sum = 0.0;
    for (Element& e : elements_) {
      e.element.points[e.element.nodeCorner] = at;
      TriangleNormal faceNormal;
      const double v = e.element.count == 4
                           ? quadObjective(e, refNormal)
                           : objectiveOf(e.element, size_, refNormal, e.factor, e.anyFactor, &e.fixed, &faceNormal);
      // The smallest dihedral angle over the edges, as the acos of the
      // largest cosine (one acos: this is the smoothing's hottest loop); an
      // edge whose normals can't be formed measures 0.
      double largestCos = -1.0;
      bool degenerate = false;
      for (int k = 0; k < e.dihedralCount && !degenerate; ++k) {
        DihedralEdge& d = e.dihedral[k];
        if (d.twin != nullptr && d.twin->at == try_) {
          d.measured = d.twin->measured;
          d.cosine = d.twin->cosine;
        } else {
          for (int i = 0; i < 4; ++i)
            if (d.movedSlots & (1 << i)) d.points[i] = at;
          d.measured = dihedralCosine(d, faceNormal, d.cosine);
        }
        d.at = try_;
        if (d.measured)
          largestCos = std::max(largestCos, d.cosine);
        else
          degenerate = true;
      }
      const double g = degenerate ? 0.0 : std::acos(largestCos);
      const double c = inverseBarrier(0.01, 2.0 * ((kPi - std::fabs(kPi - g)) / kPi - 0.5));
      sum += v * (c + 4.0) * 0.2;
    }
    return sum / static_cast<double>(elements_.size());
  }

 private:
  struct Element;

  // objectiveOf of a quad element with its fixed corner, the same
  // operations in the same order, on the corners and edges the node's move
  // changes only: this runs for most elements at every try.
  double quadObjective(const Element& e, const R3* refNormal) const {
    const SmoothElement& el = e.element;
    const FixedCorner& x = e.fixed;
    const R3* p = el.points;
    const int c = el.nodeCorner;
    const int opposite = x.corner;
    const int next = (c + 1) & 3;
    const int previous = (c + 3) & 3;
    EdgeTerms edges[4];
    const R3 out = sub(p[next], p[c]);
    const R3 in = sub(p[c], p[previous]);
    edges[c] = edgeTerms(fc_math::dot(out, out), e.factor[c], e.anyFactor, size_);
    edges[previous] = edgeTerms(fc_math::dot(in, in), e.factor[previous], e.anyFactor, size_);
    edges[next] = x.edges[0];
    edges[opposite] = x.edges[1];
    R3 normals[4];
    bool ok[4];
    double areas[4];
    for (int i = 0; i < 4; ++i) {
      double area = x.area;
      if (i == opposite) {
        normals[i] = x.normal;
        ok[i] = x.ok;
      } else {
        area = fc_math::triangleNormal(p[(i + 3) & 3], p[i], p[(i + 1) & 3], &normals[i], &ok[i]);
      }
      areas[i] = refNormal != nullptr && fc_math::dot(normals[i], *refNormal) < 0.0 ? -area : area;
    }
    double smallestCos = 2.0;
    for (int i = 0; i < 2; ++i)
      if (ok[i] && ok[i + 2]) smallestCos = std::min(smallestCos, fc_math::cosAngle(normals[i], normals[i + 2]));
    const double spread = smallestCos <= 1.0 ? std::acos(smallestCos) : 0.0;
    const bool sized = size_ > 0.0;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (i == opposite) continue;
      const int before = (i + 3) & 3;
      const double area = e.anyFactor ? areas[i] / x.areaScale[i] : areas[i];
      const double sides[2] = {edges[before].len2, edges[i].len2};
      double q = inverseShapeQuality(sides, 2, area);
      if (sized) q *= std::sqrt(std::sqrt(edges[before].ratio * edges[i].ratio));
      sum += q;
    }
    const double q = sum / 3.0;
    const double weight = inverseBarrier(0.01, 2.0 * ((kPi - spread) / kPi - 0.5));
    return (weight + 1.0) * 0.5 * q;
  }

  // An edge of the node's face and the triangle across it, as
  // fc_mesh_measure::dihedralAngle takes them; the node at the slots of
  // movedSlots (bit i: slot i).
  struct DihedralEdge {
    R3 points[4];
    int movedSlots = 0;
    const Node<R3>* nodes[4] = {nullptr, nullptr, nullptr, nullptr};
    // The same edge as an element before sees it from the face across (the
    // slots two apart): its two normals, taken in the same order, give the
    // same cosine, measured once when that one was at the same try.
    const DihedralEdge* twin = nullptr;
    // Slots 0-2 are the element's lone triangle in face order: its normal
    // is the one the element's objective formed at the same try.
    bool faceOfElement = false;
    // The triangle across leaves the node out: its normal, formed once.
    bool fixedAcross = false;
    TriangleNormal across;
    // What the try `at` measured.
    bool measured = false;
    double cosine = 0.0;
    std::uint32_t at = 0;
  };
  struct Element {
    SmoothElement element;
    double factor[4] = {1, 1, 1, 1};
    bool anyFactor = false;
    FixedCorner fixed;  // a quad's
    DihedralEdge dihedral[3];
    int dihedralCount = 0;
  };

  // fc_mesh_measure::dihedralCosine of the edge's points, taking the
  // normals that are known already: the same operations on the same
  // points, so the same bits.
  static bool dihedralCosine(const DihedralEdge& d, const TriangleNormal& faceNormal, double& cosine) {
    TriangleNormal n1 = faceNormal, n2 = d.across;
    if (!d.faceOfElement) fc_math::triangleNormal(d.points[0], d.points[1], d.points[2], &n1.normal, &n1.ok);
    if (!d.fixedAcross) fc_math::triangleNormal(d.points[2], d.points[3], d.points[0], &n2.normal, &n2.ok);
    if (!n1.ok || !n2.ok) return false;
    cosine = fc_math::cosAngle(n1.normal, fc_math::negate(n2.normal));
    return true;
  }

  // The edges fc_mesh_measure::minFaceDihedralAngle looks across: the
  // spokes of the node's face (not its quad diagonal) and, for a lone
  // triangle, the opposite edge; none without a face across.
  void addDihedralEdges(Element& e, const Face<R3>* face, int corner) {
    const auto add = [&](int edge) {
      const FaceEdge other = face->neighbours[edge];
      if (other.face == nullptr) return;
      const Node<R3>* slots[4] = {face->cornerNode((edge + 1) % 3), face->cornerNode((edge + 2) % 3),
                                  face->cornerNode(edge), other.face->cornerNode((other.edge + 2) % 3)};
      DihedralEdge& d = e.dihedral[e.dihedralCount++];
      d.movedSlots = 0;
      for (int i = 0; i < 4; ++i) {
        d.points[i] = slots[i]->point;
        d.nodes[i] = slots[i];
        if (slots[i] == node_) d.movedSlots |= 1 << i;
      }
      d.faceOfElement = e.element.count == 3 && slots[0] == e.element.nodes[0] && slots[1] == e.element.nodes[1] &&
                        slots[2] == e.element.nodes[2];
      d.fixedAcross = (d.movedSlots & 0b1101) == 0;
      if (d.fixedAcross)
        fc_math::triangleNormal(d.points[2], d.points[3], d.points[0], &d.across.normal, &d.across.ok);
    };
    const int leaving = corner;
    const int entering = (corner + 2) % 3;
    if (face->quadEdge != leaving) add(leaving);
    if (face->quadEdge != entering) add(entering);
    if (face->quadEdge < 0) add((corner + 1) % 3);
  }

  // Finds each edge's twin among the edges of the elements before it: a
  // spoke of the node between two of its elements is looked across from
  // both.
  void pairDihedralEdges() {
    struct Key {
      const Node<R3>* from;
      const Node<R3>* to;
      std::size_t order;  // the order the tries measure the edges in
      DihedralEdge* edge;
    };
    std::vector<Key> keys;
    keys.reserve(3 * elements_.size());
    for (Element& e : elements_)
      for (int k = 0; k < e.dihedralCount; ++k)
        keys.push_back(Key{e.dihedral[k].nodes[0], e.dihedral[k].nodes[2], keys.size(), &e.dihedral[k]});
    const auto before = [](const Key& a, const Key& b) {
      const std::less<const Node<R3>*> less;
      if (a.from != b.from) return less(a.from, b.from);
      if (a.to != b.to) return less(a.to, b.to);
      return a.order < b.order;
    };
    std::sort(keys.begin(), keys.end(), before);
    for (const Key& key : keys) {
      DihedralEdge& d = *key.edge;
      // The twin runs the other way, measured before d at every try.
      for (auto it = std::lower_bound(keys.begin(), keys.end(), Key{d.nodes[2], d.nodes[0], 0, nullptr}, before);
           it != keys.end() && it->from == d.nodes[2] && it->to == d.nodes[0] && it->order < key.order; ++it) {
        const DihedralEdge& t = *it->edge;
        if (t.nodes[1] == d.nodes[3] && t.nodes[3] == d.nodes[1]) {
          d.twin = &t;
          break;
        }
      }
    }
  }

  // A face around the node with its shape before the move; gathered at the
  // first try that lowers the objective.
  struct RingFace {
    const Face<R3>* face = nullptr;
    bool quad = false;
    double cornerCos = 1.0;  // the cosine of its smallest corner
    double foldCos = 1.0;    // in a quad: the cosine between its two triangles' normals
    double jacobian = 1.0;   // in a quad: its smallest corner Jacobian
  };

  R3 pointOf(const Node<R3>* n, const R3& at) const { return n == node_ ? at : n->point; }

  // The cosine of the face's smallest corner with the node at the point; 1
  // for a corner between edges of no length.
  double largestCornerCos(const Face<R3>* face, const R3& at) const {
    R3 p[3];
    for (int i = 0; i < 3; ++i) p[i] = pointOf(face->cornerNode(i), at);
    double largest = -1.0;
    for (int i = 0; i < 3; ++i) {
      const R3 a = sub(p[(i + 1) % 3], p[i]);
      const R3 b = sub(p[(i + 2) % 3], p[i]);
      if (fc_math::dot(a, a) == 0.0 || fc_math::dot(b, b) == 0.0) return 1.0;
      largest = std::max(largest, fc_math::cosAngle(a, b));
    }
    return largest;
  }

  // The cosine between the normals of the face and its quad partner with
  // the node at the point; -1 when either normal can't be formed.
  double quadFoldCos(const Face<R3>* face, const R3& at) const {
    const Face<R3>* partner = face->quadPartner();
    R3 normal[2];
    const Face<R3>* both[2] = {face, partner};
    for (int k = 0; k < 2; ++k) {
      bool ok = false;
      fc_math::triangleNormal(pointOf(both[k]->cornerNode(0), at), pointOf(both[k]->cornerNode(1), at),
                              pointOf(both[k]->cornerNode(2), at), &normal[k], &ok);
      if (!ok) return -1.0;
    }
    return fc_math::cosAngle(normal[0], normal[1]);
  }

  // The quad's corners in quad order with the node at the point.
  void quadCorners(const Face<R3>* face, const R3& at, R3 (&p)[4]) const {
    for (int i = 0; i < 4; ++i) p[i] = pointOf(quad::pairedNode(face, i), at);
  }

  bool isConvex(const Face<R3>* face, const R3& at) const {
    R3 p[4];
    quadCorners(face, at, p);
    return fc_mesh_measure::isQuadConvex(p);
  }

  // The quad's smallest corner Jacobian with the node at the point; -1
  // when it has no normal.
  double smallestJacobian(const Face<R3>* face, const R3& at) const {
    R3 p[4];
    quadCorners(face, at, p);
    double jacobians[4];
    if (!fc_mesh_measure::quadCornerJacobians(p, jacobians)) return -1.0;
    return *std::min_element(jacobians, jacobians + 4);
  }

  Node<R3>* node_;
  std::uint32_t try_ = 0;
  double size_ = -1.0;
  std::vector<Element> elements_;
  std::vector<RingFace> ring_;
};

}  // namespace

int smoothNodes(Facet<R3>& facet, int passes, std::uint8_t reachedBits) {
  try {
    fc_run_control::setStageFraction(0.0);
    const de_list* list = facet.nodes->children();
    if (list == nullptr) return 0;
    const double nodeCount = static_cast<double>(list->count);
    const MarkAction thaw{MARK_SMOOTH_COLD, false};
    int total = 0;
    double b = 0.0;
    for (int j = 0; j < passes; ++j) {
      const double d = static_cast<double>(j + 1) / passes;
      const double e = (1.0 - d) * 0.2 + d;
      int moves = 0;
      std::uint64_t k = 0;
      for (DE* child : *list) {
        if (k % 1000 == 0) fc_run_control::setStageFraction(b + (static_cast<double>(k) / nodeCount) * (e - b));
        ++k;
        Node<R3>* node = static_cast<Node<R3>*>(child);
        if (node->hasMark(kNeverMoved)) continue;
        if (node->hasMark(MARK_SMOOTH_COLD) && (node->state & kColdStateBits) == kColdStateBits) continue;
        if (relaxNode(node, RelaxParameters{1.0})) {
          node->setMark(MARK_SMOOTH_COLD, false);
          fc_mark::markNeighbourNodes(node, thaw);
          if (reachedBits != 0) {
            const auto clear = static_cast<std::uint8_t>(~reachedBits);
            node->state &= clear;
            fc_ring::forEachNeighbour(node, [&](Node<R3>* n) { n->state &= clear; });
          }
          ++moves;
        } else {
          node->setMark(MARK_SMOOTH_COLD, true);
          node->state |= kColdStateBits;
        }
        if (fc_run_control::isInterrupted()) return total + moves;
      }
      fc_run_control::setStageFraction(e);
      total += moves;
      b = e;
      if (moves == 0) break;
    }
    return total;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.563281220");
  }
}

bool relaxNode(Node<R3>* node, const RelaxParameters& parameters) {
  try {
    if (node == nullptr) fc_out_log::fail();
    if (!hasFaces(node)) return false;
    // A node without an atom (the input's own nodes, kept with skip_nodes)
    // has no place on the surface to walk from: it stays where it is.
    atom<R3>* a = node->atom;
    if (a == nullptr || !fullSurfaceFrame(a->frame)) return false;
    R3 normal;
    const R3* refNormal = a->frame.getNormal(normal) ? &normal : nullptr;
    const R3 e0 = a->frame.tangentAxis(0);
    const R3 e1 = a->frame.tangentAxis(1);

    double dmin = 0.0, dmean = 0.0;
    if (!fc_mesh::neighbourDistances(node, nullptr, &dmin, &dmean, nullptr)) return false;
    double h = dmin;
    if (dmin == 0.0) h = 0.01 * dmean;
    if (h < 0.001 * dmean) h = 0.001 * dmean;
    if (h == 0.0) return false;
    const double delta = 0.01 * h;
    const double t = 0.1 * h;

    const R3 p = node->point;
    const double foldCosMin = config().cosRidgeAngleForQuad;
    NodeSurroundings around(node);
    if (around.empty()) return false;
    const auto f = [&](const R3& x, double& out) {
      out = around.objective(&x, refNormal);
      return true;
    };
    double f0 = 0, fa = 0, fb = 0, fc = 0, fd = 0;
    if (!f(p, f0) || !f(add(p, scale(delta, e0)), fa) || !f(sub(p, scale(delta, e0)), fb) ||
        !f(add(p, scale(delta, e1)), fc) || !f(sub(p, scale(delta, e1)), fd))
      return false;
    const R3 g = sub(scale(-(fa - fb) / (2.0 * delta), e0), scale((fc - fd) / (2.0 * delta), e1));
    const double G = fc_math::length(g);
    R3 u = g;
    if (!fc_math::setLength(u, 1.0)) return false;

    // The Newton step along u from the objective's curvature there.
    double fm = 0, fp = 0;
    const R3 ahead = add(p, scale(t, u));
    if (!f(sub(p, scale(t, u)), fm) || !f(ahead, fp)) return false;
    const double curvature = fm + fp - 2.0 * f0;
    const double dblMax = std::numeric_limits<double>::max();
    double S = curvature == 0.0 ? dblMax : G * t * t / curvature;
    if (!(S < dblMax)) S = dblMax;
    if (!(S > 0.0)) S = 0.0;

    const double lengths[6] = {std::min(S, 0.4 * dmean), 0.1 * dmean, 0.2 * dmean, 0.03 * h, 0.1 * h, 0.2 * h};
    int best = -1;
    double bestValue = 0.0;
    for (int i = 0; i < 6; ++i) {
      // 0.1 h is t, and a Newton step of 0 stays at p: a point met before
      // takes the value it had.
      const R3 q = add(p, scale(lengths[i], u));
      double v = 0.0;
      if (samePoint(q, ahead)) v = fp;
      else if (samePoint(q, p)) v = f0;
      else if (!f(q, v)) return false;
      if (best < 0 || v < bestValue) {
        best = i;
        bestValue = v;
      }
    }
    double L = 0.75 * lengths[best];
    if (!(L > 0.0)) return false;  // a zero displacement has no direction

    const int tries = std::min(8, std::max(5, fc_math::roundToInt(3.0 * parameters.weight + 5.0)));
    for (int i = 0; i < tries; ++i) {
      if (i > 0) L *= 0.5;
      if (L < delta) return false;
      R3 directionOut;
      double remaining = 0.0;
      bool onFeature = false;
      meshposition end;
      const TraverseResult walked = traverseSurfacePoint(u, false, L, 0, a->position, &a->frame,
                                                         TRAVERSE_STOP_ON_FEATURE, &directionOut, &remaining, &end,
                                                         &onFeature);
      if (walked == TRAVERSE_FAILED || walked == TRAVERSE_STOPPED || onFeature) continue;
      double fe = 0.0;
      if (!f(end.point, fe)) return false;
      if (!(fe < f0)) continue;
      if (!around.keepsShapes(end.point, foldCosMin)) continue;
      tripole<R3> frame;
      if (!fc_tripole::tripoleAtPosition(2, end, frame)) return false;
      if (fc_mesh_measure::curvatureJumpAtAtom(0.5, *a, frame)) continue;
      if (around.turnsAgainstNormals(end.point, frame)) continue;
      if (fc_tpl2::crossing::moveWouldCross(node, end.point)) continue;
      if (!a->moveToPosition(end, &frame)) return false;
      if (!node->moveTo(end.point, CheckVolumes::no, CheckMovable::no)) fc_out_log::fail();
      fc_tpl2::crossing::refreshRing(node);
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.5128720");
  }
}

bool nodeObjective(Node<R3>* node, const R3* testPoint, const R3* refNormal, double& out) {
  try {
    if (node == nullptr) fc_out_log::fail();
    NodeSurroundings around(node);
    if (around.empty()) return false;
    out = around.objective(testPoint, refNormal);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.51207320");
  }
}

double elementObjective(const SmoothElement& element, double size, const R3* refNormal) {
  try {
    double factor[4];
    const bool anyFactor = curvatureFactors(element, factor);
    return objectiveOf(element, size, refNormal, factor, anyFactor);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.56339220");
  }
}

void elementGeometry(const SmoothElement& element, const R3* refNormal, ElementGeometry& out) {
  try {
    if (element.count != 3 && element.count != 4) fc_out_log::fail();
    geometryOf(element, refNormal, nullptr, out);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.56335320");
  }
}

double elementInverseQuality(const SmoothElement& element, const ElementGeometry& geometry, double size) {
  try {
    if (element.count != 3 && element.count != 4) fc_out_log::fail();
    double factor[4];
    const bool anyFactor = curvatureFactors(element, factor);
    return inverseQuality(element, geometry, size, factor, anyFactor);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.56109220");
  }
}

double inverseShapeQuality(const double* squaredLengths, int count, double area) {
  try {
    if (squaredLengths == nullptr || (count != 2 && count != 3)) fc_out_log::fail();
    double q = 0.0;
    if (count == 3) {
      const double sum = squaredLengths[0] + squaredLengths[1] + squaredLengths[2];
      if (sum > 0.0) q = 3.4641016151377544 * area / sum;
    } else {
      const double sum = squaredLengths[0] + squaredLengths[1];
      if (sum > 0.0) q = 2.0 * area / sum;
    }
    return 1.0 / barrier(0.005, q);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.5621220");
  }
}

double barrier(double e, double x) {
  if (x >= 0.0) return x + 2.0 * e * e / (2.0 * e + x);
  return 2.0 * e * e / (2.0 * e - x);
}

void freezeAllNodes(Facet<R3>& facet) {
  try {
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list) {
        if (child->hasMark(kNeverMoved)) continue;
        child->setMark(MARK_SMOOTH_COLD, true);
        child->state |= kColdStateBits;
      }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.563181220");
  }
}

void thawAllNodes(Facet<R3>& facet) {
  try {
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list)
        if (!child->hasMark(kNeverMoved)) child->setMark(MARK_SMOOTH_COLD, false);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_smooth2.563181220");
  }
}

}  // namespace fc_smooth2
