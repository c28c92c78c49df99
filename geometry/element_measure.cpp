/*
 * Computes per-element measures from node points: cell dihedral cosines, face edge lengths and
 * centres, dihedral angles across face edges, and the triangle and quad counts and valence
 * penalties around a node. Node points are read through nodePoint, which fails on a missing node.
 * A node's neighbourhood is read by walking the ring of connectors on its hub and keeping owners
 * of one type id. penaltyBeforeAfter feeds a fan walk into valenceAnglePenalty, and
 * minFaceDihedralAngle builds on dihedralAngle and dihedralCosine. Most functions wrap their body
 * so that any exception is rethrown with a tag of their own.
 */
#include "geometry/element_measure.h"

#include <algorithm>
#include <cmath>

#include "core/elements.h"
#include "core/quad.h"
#include "core/ring.h"
#include "core/mark_bits.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"

namespace {

using fc_math::dot;

// Every point read in this file goes through here, so a missing node stops the caller instead of
// being dereferenced.
const R3& nodePoint(const Node<R3>* n) {
  if (n == nullptr) fc_out_log::fail();
  return n->point;
}

}  // namespace

// ---- Face measures

template <class P>
double Face<P>::doubledArea(R3* normal, bool* ok) const
  requires std::same_as<P, R3>
{
  return fc_math::triangleNormal(cornerPoint(0), cornerPoint(1), cornerPoint(2), normal, ok);
}

template <class P>
double Face<P>::edgeLength(int i) const
  requires std::same_as<P, R3>
{
#ifndef NDEBUG
  if (i < 0 || i > 2) fc_out_log::fail();
#endif
  // Edge i runs from corner i to corner i + 1, wrapping round; for example, edge 2 runs from
  // corner 2 to corner 0.
  const R3 d = fc_math::sub(cornerPoint((i + 1) % 3), cornerPoint(i));
  return std::sqrt(dot(d, d));
}

template <class P>
Node<P>* Face<P>::prevNode(const Node<P>* node) const
  requires std::same_as<P, R3>
{
  // Adding 2 modulo 3 steps back one corner; for example, corner 0 gives corner 2.
  return cornerNode((cornerOf(node) + 2) % 3);
}

// The definitions live in this file and not in the header, so only these R3 instantiations exist
// for other files to link against.
template double Face<R3>::doubledArea(R3*, bool*) const;
template double Face<R3>::edgeLength(int) const;
template Node<R3>* Face<R3>::prevNode(const Node<R3>*) const;

namespace fc_mesh_measure {

double cellEdgeDihedralCosine(const Cell& cell, int i) {
  try {
#ifndef NDEBUG
    if (i < 0 || i > 5) fc_out_log::fail();
#endif
    const R3 p[4] = {nodePoint(cell.node(0)), nodePoint(cell.node(1)), nodePoint(cell.node(2)),
                     nodePoint(cell.node(3))};
    return fc_geom_measure::tetEdgeDihedralCosine(p, i);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.125331");
  }
}

int nearestCellEdge(const R3& p, const Cell& cell) {
  try {
    int best = 0;
    double bestDistance = 0.0;
    for (int e = 0; e < 6; ++e) {
      const R3& a = nodePoint(cell.node(fc_tet::edgeNode[e][0]));
      const R3& b = nodePoint(cell.node(fc_tet::edgeNode[e][1]));
      const double d = fc_geom::distancePointLine(p, a, b);
      // Edge 0 always seeds best, so the initial bestDistance of 0 is never compared. The strict
      // less-than keeps the earlier edge on a tie.
      if (e == 0 || d < bestDistance) {
        best = e;
        bestDistance = d;
      }
    }
    return best;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.127331");
  }
}

bool maxDihedralCosineAround(const Node<R3>& node, double& out) {
  try {
    double best = -2.0;
    bool found = false;
    const circular_connector* hub = &node.hub;
    // The ring is circular with the hub as its sentinel, so the walk ends on returning to it.
    // Owners that are not cells are passed over.
    for (const circular_connector* link = hub->next; link != hub; link = link->next) {
      const DE* owner = link->owner;
      if (owner == nullptr || owner->typeId() != Cell::kTypeId) continue;
      best = std::max(best, static_cast<const Cell*>(owner)->minDihedralCosine());
      found = true;
    }
    if (!found) return false;
    out = best;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1230131");
  }
}

R3& triangleCentroid(R3& out, const Face<R3>& face) {
  try {
    const R3 a = face.cornerPoint(0), b = face.cornerPoint(1), c = face.cornerPoint(2);
    out = fc_math::scale(0.3333333333333333, R3{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z});
    return out;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.122351");
  }
}

bool quadCentre(const Face<R3>& face, R3& out) {
  try {
    R3 P[4];
    for (int k = 0; k < 4; ++k) P[k] = nodePoint(quad::pairedNode(&face, k));
    // Weight of diagonal P0-P2 and of P1-P3; -1 once it is known to leave
    // the surface.
    double q[2] = {1.0, 1.0};
    // Only entries whose triangle was computed are filled. A diagonal rejected at k 0 or 1 skips
    // its triangle at k 2 or 3.
    double len[4] = {0, 0, 0, 0};
    R3 n[4];
    int valid = 0;
    for (int k = 0; k < 4; ++k) {
      // The triangles at corners 0 and 2 sit at the ends of diagonal P0-P2 and decide q[0]; those
      // at corners 1 and 3 decide q[1].
      const int d = k % 2;
      if (q[d] < 0.0) continue;
      bool ok = false;
      len[k] = fc_math::triangleNormal(P[(k + 3) % 4], P[k], P[(k + 1) % 4], &n[k], &ok);
      if (len[k] == 0.0 || !ok) {
        q[d] = -1.0;
      } else if (k >= 2) {
        // The corner triangles at both ends of the diagonal face apart: the
        // quad is folded along the other diagonal, and this one's midpoint
        // lies off the surface.
        if (dot(n[k - 2], n[k]) <= 0.0) q[d] = -1.0;
        else ++valid;
      }
    }
    if (valid == 0) return false;
    auto mid = [&](int a, int b) { return fc_math::scale(0.5, fc_math::add(P[a], P[b])); };
    if (valid == 1) {
      out = q[0] >= 0.0 ? mid(0, 2) : mid(1, 3);
      return true;
    }
    // The balance of the two triangles into which each diagonal splits the
    // quad: 1 for equal halves.
    double q0 = len[3] / len[1];
    double q1 = len[0] / len[2];
    if (q0 > 1.0) q0 = 1.0 / q0;
    if (q1 > 1.0) q1 = 1.0 / q1;
    // Worked example: len[3] = 2 and len[1] = 4 give q0 = 0.5; equal len[0] and len[2] give q1 =
    // 1. The centre is then (0.5 mid02 + mid13) / 1.5.
    const R3 m = fc_math::add(fc_math::scale(q0, mid(0, 2)), fc_math::scale(q1, mid(1, 3)));
    out = fc_math::divScalar(m, q0 + q1);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.122361");
  }
}

TriQuadCounts& nodeTriangleQuadCounts(TriQuadCounts& out, const Node<R3>& node) {
  try {
    int triangles = 0, quadFaces = 0, diagonalFaces = 0;
    const circular_connector* hub = &node.hub;
    for (const circular_connector* link = hub->next; link != hub; link = link->next) {
      const DE* owner = link->owner;
      if (owner == nullptr || owner->typeId() != Face<R3>::kTypeId) continue;
      const auto* face = static_cast<const Face<R3>*>(owner);
      if (face->quadEdge < 0) {
        ++triangles;
        continue;
      }
      ++quadFaces;
      if (quad::isDiagonalNode(face, &node)) ++diagonalFaces;
    }
    out.triangles = triangles;
    // Halving the faces where quad::isDiagonalNode holds counts each such quad once. For example,
    // 3 quad faces of which 2 are diagonal give 3 - 1 = 2 quads.
    out.quads = quadFaces - diagonalFaces / 2;
    return out;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.12465374");
  }
}

double valenceAnglePenalty(double x, const TriQuadCounts& counts) {
  try {
    // s is the angle the elements would fill at their ideal corners: pi/3 for each triangle and
    // pi/2 for each quad.
    const double s = counts.triangles * 1.0471975511965976 + counts.quads * 1.5707963267948966;
    // The excess is rounded to whole quarter turns. For example, 4 triangles in x = 2 pi give
    // (4.19 - 6.28) / 1.57 = -1.33, so e = -1, r = -10 and the penalty is 100. Six triangles in 2
    // pi give 0.
    const int e = fc_math::roundToInt((s - x) / 1.5707963267948966);
    // At most all elements but one can count as too many. A single triangle therefore never gets d
    // above 0, whatever the angle.
    int d = std::min(e, counts.triangles + counts.quads - 1);
    // (30 d / (d + 4))^2 has its pole at -4 and falls again below it; from -3
    // on, one element more or less cannot lower the penalty.
    d = std::max(d, -3);
    if (d == 0) return 0.0;
    const double r = 30.0 * d / (d + 4);
    return r * r;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.12452374");
  }
}

PenaltyBeforeAfter penaltyBeforeAfter(Node<R3>* node, Face<R3>* start, const TriQuadCounts& change,
                                      TriQuadCounts* counts, int* stops) {
  try {
    if (node == nullptr || start == nullptr) fc_out_log::fail();
    int walked[2] = {0, 0};
    int stopCount = 0;
    double angle = 0.0;
    fc_mesh_search2::walkNodeFan(node, start, nullptr, walked, MARK_REQUIRED, nullptr, nullptr, 0, &stopCount,
                                 nullptr, nullptr, &angle);
    // walked[0] and walked[1] become the triangles and quads, in the member order of
    // TriQuadCounts.
    const TriQuadCounts now{walked[0], walked[1]};
    if (counts != nullptr) *counts = now;
    if (stops != nullptr) *stops = stopCount;
    return PenaltyBeforeAfter{valenceAnglePenalty(angle, now), valenceAnglePenalty(angle, now + change)};
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.12452375");
  }
}

double dihedralAngle(const R3& a, const R3& b, const R3& c, const R3& d) {
  double cosine = 0.0;
  // Falling back to 0, the smallest angle, makes a triangle without a normal dominate the minimum
  // in minFaceDihedralAngle.
  return dihedralCosine(a, b, c, d, cosine) ? std::acos(cosine) : 0.0;
}

bool dihedralCosine(const R3& a, const R3& b, const R3& c, const R3& d, double& cosine) {
  R3 n1, n2;
  bool ok1 = false, ok2 = false;
  fc_math::triangleNormal(a, b, c, &n1, &ok1);
  // The two triangles run along a-c in opposite directions, so two coplanar neighbours have equal
  // normals. Negating one gives a cosine of -1, which is an angle of pi.
  fc_math::triangleNormal(c, d, a, &n2, &ok2);
  if (!ok1 || !ok2) return false;
  cosine = fc_math::cosAngle(n1, fc_math::negate(n2));
  return true;
}

double minFaceDihedralAngle(const Face<R3>* face, int corner, const R3* testPoint) {
  try {
    if (face == nullptr || corner < 0 || corner > 2) fc_out_log::fail();
    const Node<R3>* moved = face->cornerNode(corner);
    const auto pointOf = [&](const Node<R3>* n) -> const R3& {
      // Only the corner's node moves to the test point; the face's other nodes and the neighbours'
      // apexes keep their own points.
      return n == moved && testPoint != nullptr ? *testPoint : nodePoint(n);
    };
    // Starting at pi, the flat value, means pi is returned when no checked edge has a neighbour.
    double smallest = 3.141592653589793;
    const auto across = [&](int e) {
      const FaceEdge other = face->neighbours[e];
      if (other.face == nullptr) return;
      // The neighbour's corner two past the start of its edge other.edge is the one off the shared
      // edge. Triangle (e+1, e+2, e) keeps this face's order with edge e as its a-c.
      const Node<R3>* apex = other.face->cornerNode((other.edge + 2) % 3);
      const double angle = dihedralAngle(pointOf(face->cornerNode((e + 1) % 3)),
                                         pointOf(face->cornerNode((e + 2) % 3)), pointOf(face->cornerNode(e)),
                                         pointOf(apex));
      smallest = std::min(smallest, angle);
    };
    const int leaving = corner;
    const int entering = (corner + 2) % 3;
    // An edge that is the quad's diagonal lies inside the quad, so no fold across it is measured.
    if (face->quadEdge != leaving) across(leaving);
    if (face->quadEdge != entering) across(entering);
    if (face->quadEdge < 0) across((corner + 1) % 3);
    return smallest;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1200321");
  }
}

}  // namespace fc_mesh_measure
