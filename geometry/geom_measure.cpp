/*
 * Measures distances between points, segments, lines, planes and triangles, mostly as an
 * orientation determinant (six-fold volume) divided by a doubled area, which gives a height. When
 * that area vanishes or the normal fails, each measure falls back to simpler cases: edges,
 * endpoints, or the distance of a point from a line. The tetrahedron and face routines read
 * dihedral cosines from pairs of unit normals. The facet totals sum over a facet's face and node
 * lists, and barycentricCoordinates hands any point it cannot place inside the triangle to
 * inverseDistanceWeights.
 */
#include "geometry/geom_measure.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/elements.h"
#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_curvature.h"
#include "services/out_log.h"

namespace {

using fc_geom::tetraDeterminant;
using fc_math::add;
using fc_math::sub;

using fc_math::dot;
using fc_math::length;
// triangleNormal's return is used throughout as |(b - a) x (c - a)|, twice the triangle's area.
inline double doubledArea(const R3& a, const R3& b, const R3& c) {
  return fc_math::triangleNormal(a, b, c);
}

// Only the distance output of pointToSegment is requested; the other output is skipped with
// nullptr.
double pointSegmentDistance(const R3& p, const R3& a, const R3& b) {
  double d = 0.0;
  fc_geom_classify::pointToSegment(p, a, b, &d, nullptr);
  return d;
}

// (O - S0) . u > 0 and (O - S1) . u < 0 with u = S1 - S0.
bool projectsStrictlyInside(const R3& O, const R3& S0, const R3& S1) {
  const R3 u = sub(S1, S0);
  return dot(sub(O, S0), u) > 0.0 && dot(sub(O, S1), u) < 0.0;
}

// Fails instead of dereferencing when the cell has no node at index i.
const R3& cellPoint(const Cell& cell, int i) {
  const Node<R3>* n = cell.node(i);
  if (n == nullptr) fc_out_log::fail();
  return n->point;
}

}  // namespace

namespace fc_geom_measure {

double lineLineDistance(const R3& a, const R3& b, const R3& c, const R3& d) {
  bool ok = false;
  // With a + (d - c) as third point, m is |(b - a) x (d - c)|, the parallelogram of both
  // directions. For a = 0, b = (1,0,0), c = (0,1,1), d = (0,2,1): m = 1, the determinant is -1,
  // and the distance is 1.
  const double m = fc_math::triangleNormal(a, b, add(a, sub(d, c)), nullptr, &ok);
  if (m != 0.0 && ok) return std::fabs(tetraDeterminant(a, b, c, d)) / m;
  // The lines are parallel or a direction is zero: use the height of c over a-b, which is the
  // doubled area divided by the base.
  const double lab = length(sub(a, b));
  if (lab == 0.0) return 0.0;
  if (c == d) return 0.0;
  return doubledArea(a, b, c) / lab;
}

double segmentSegmentDistance(const R3& a, const R3& b, const R3& c, const R3& d) {
  R3 n;
  bool ok = false;
  const double m = fc_math::triangleNormal(a, b, add(a, sub(d, c)), &n, &ok);
  if (m != 0.0 && ok) {
    // Sides of c, d against the plane of line a-b and the common normal, and
    // of a, b against that of line c-d: both straddled means the nearest
    // points lie inside both segments.
    const double Ec = tetraDeterminant(a, b, add(a, n), c);
    const double Ed = tetraDeterminant(a, b, add(a, n), d);
    const double Ea = tetraDeterminant(c, d, add(c, n), a);
    const double Eb = tetraDeterminant(c, d, add(c, n), b);
    if (Ec * Ed < 0.0 && Ea * Eb < 0.0) return lineLineDistance(a, b, c, d);
    // The segments do not straddle each other, so the nearest pair includes an endpoint: take the
    // smallest endpoint-to-segment distance, stopping at 0.
    double r = DBL_MAX;
    const R3* pts[4][3] = {{&c, &a, &b}, {&d, &a, &b}, {&a, &c, &d}, {&b, &c, &d}};
    for (const auto& t : pts) {
      r = std::min(r, pointSegmentDistance(*t[0], *t[1], *t[2]));
      if (r == 0.0) break;
    }
    return r;
  }
  // Parallel or degenerate segments: D is the gap between their lines, or between two points when
  // both segments have zero length.
  const double lab = length(sub(a, b));
  const double lcd = length(sub(c, d));
  double D;
  if (lab > 0.0) D = doubledArea(a, b, c) / lab;
  else if (lcd > 0.0) D = doubledArea(c, d, a) / lcd;
  else return length(sub(a, c));
  // D is reached only when some endpoint's foot falls strictly inside the other segment, meaning
  // the segments overlap along their direction. Otherwise the nearest endpoints decide.
  if (projectsStrictlyInside(c, a, b) || projectsStrictlyInside(d, a, b) ||
      projectsStrictlyInside(a, c, d) || projectsStrictlyInside(b, c, d))
    return D;
  double r = DBL_MAX;
  const R3* ends[4][2] = {{&a, &c}, {&a, &d}, {&b, &c}, {&b, &d}};
  for (const auto& e : ends) {
    r = std::min(r, length(sub(*e[0], *e[1])));
    if (r == 0.0) break;
  }
  return r;
}

double pointTriangleDistance(const R3& p, const R3 triangle[3]) {
  try {
    double h = 0.0;
    const int code = fc_geom::classifyPointTriangle(p, triangle[0], triangle[1], triangle[2], &h);
    // Inside or on the triangle, h from the classifier is the distance to the plane. Outside, the
    // nearest edge gives the distance.
    if (code != PT_DEGENERATE && (code & PT_IN_OR_ON) != 0) return h;
    double r = DBL_MAX;
    for (int j = 0; j < 3; ++j) {
      r = std::min(r, pointSegmentDistance(p, triangle[j], triangle[(j + 1) % 3]));
      if (r == 0.0) break;
    }
    return r;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.1255245");
  }
}

double segmentTriangleDistance(const R3& p, const R3& q, const R3 triangle[3]) {
  try {
    const R3* T = triangle;
    // A triangle without area is measured through its three edges as segments.
    if (doubledArea(T[0], T[1], T[2]) == 0.0) {
      double r = DBL_MAX;
      for (int j = 0; j < 3; ++j) {
        r = std::min(r, segmentSegmentDistance(p, q, T[j], T[(j + 1) % 3]));
        if (r == 0.0) break;
      }
      return r;
    }
    const double sp = tetraDeterminant(T[0], T[1], T[2], p);
    const double sq = tetraDeterminant(T[0], T[1], T[2], q);
    // p and q lie strictly on opposite sides of the plane. If the line p-q passes every edge with
    // the same turn (all e[j] of one sign), it crosses inside the triangle.
    if (sp * sq < 0.0) {
      double e[3];
      for (int j = 0; j < 3; ++j) e[j] = tetraDeterminant(T[j], T[(j + 1) % 3], p, q);
      if ((e[0] > 0.0 && e[1] > 0.0 && e[2] > 0.0) || (e[0] < 0.0 && e[1] < 0.0 && e[2] < 0.0)) return 0.0;
    }
    // Otherwise the nearest point is an endpoint against the triangle, or the segment against an
    // edge.
    double r = pointTriangleDistance(p, T);
    if (r == 0.0) return r;
    r = std::min(r, pointTriangleDistance(q, T));
    for (int j = 0; j < 3 && r != 0.0; ++j) r = std::min(r, segmentSegmentDistance(p, q, T[j], T[(j + 1) % 3]));
    return r;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.1155245");
  }
}

double signedPlaneDistance(const R3& p, const R3& a, const R3& b, const R3& c, bool* valid) {
  try {
    bool ok = false;
    const double A = fc_math::triangleNormal(a, b, c, nullptr, &ok);
    if (A == 0.0 || !ok) {
      if (valid != nullptr) *valid = false;
      return 0.0;
    }
    if (valid != nullptr) *valid = true;
    // Six-fold volume over doubled area gives the signed height above the plane.
    return tetraDeterminant(a, b, c, p) / A;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.85233315");
  }
}

bool nearestTetFace(const R3& p, const Cell& cell, int* face) {
  try {
    const R3* N[4];
    for (int i = 0; i < 4; ++i) N[i] = &cellPoint(cell, i);
    int best = -1;
    double bestAbs = 0.0;
    for (int i = 0; i < 4; ++i) {
      const int* t = fc_tet::faceNode[i];
      bool valid = false;
      // The row reversed: points inside the cell come out positive.
      const double v = signedPlaneDistance(p, *N[t[2]], *N[t[1]], *N[t[0]], &valid);
      if (!valid) continue;
      // The face with the smallest |distance| wins. Faces without a plane are skipped, and a
      // distance of exactly 0 ends the search.
      if (best < 0 || std::fabs(v) < bestAbs) {
        best = i;
        bestAbs = std::fabs(v);
      }
      if (v == 0.0) break;
    }
    if (face != nullptr) *face = best;
    return best >= 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.85233315");
  }
}

bool cellFaceSide(const Cell& cell, int f, const R3& p, double* det) {
  try {
    if (f < 0 || f > 3) fc_out_log::fail();
    const int* const t = fc_tet::faceNode[f];
    // Node order follows the table row. nearestTetFace reverses that order, so the two give
    // opposite signs.
    const double v = fc_geom::tetraDeterminant(p, cellPoint(cell, t[0]), cellPoint(cell, t[1]), cellPoint(cell, t[2]));
    if (det != nullptr) *det = v;
    return v > 0.0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.87351415");
  }
}

double minDistanceToEdges(const R3& p, const R3& a, const R3& b, const R3& c) {
  try {
    double r = fc_geom::distancePointLine(p, a, b);
    if (r == 0.0) return r;
    r = std::min(r, fc_geom::distancePointLine(p, b, c));
    if (r == 0.0) return r;
    return std::min(r, fc_geom::distancePointLine(p, c, a));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.85233525");
  }
}

double tetEdgeDihedralCosine(const R3 p[4], int k) {
  try {
#ifndef NDEBUG
    if (k < 0 || k > 5) fc_out_log::fail();
#endif
    R3 n[2];
    for (int s = 0; s < 2; ++s) {
      // The entries of edgeNode[5 - k] serve as face numbers here, picking the two faces that meet
      // at edge k.
      const int* row = fc_tet::faceNode[fc_tet::edgeNode[5 - k][s]];
      bool ok = false;
      fc_math::triangleNormal(p[row[0]], p[row[1]], p[row[2]], &n[s], &ok);
      if (!ok) return 1.0;
    }
    // Negating the dot product of the two face normals turns it into the cosine of the interior
    // angle. Clamping absorbs rounding.
    return std::clamp(-dot(n[0], n[1]), -1.0, 1.0);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.87352415");
  }
}

double dihedralCosine(const R3& a, const R3& b, const R3& c, const R3& d) {
  R3 n1, n2;
  bool ok1 = false, ok2 = false;
  fc_math::triangleNormal(a, b, c, &n1, &ok1);
  fc_math::triangleNormal(c, d, a, &n2, &ok2);
  if (!ok1 || !ok2) return 0.0;
  // Equal normals (coplanar and consistently oriented) give -1.
  return std::clamp(-dot(n1, n2), -1.0, 1.0);
}

bool faceEdgeDihedralCosine(const Face<R3>& face, int i, double& out) {
  const FaceEdge across = face.neighbours[i];
  if (across.face == nullptr) return false;
  const int j = across.edge;
  // Edge i joins corners i and i+1, so corner (j + 2) % 3 of the neighbour lies off the shared
  // edge. Both triangles keep their own orientation.
  out = dihedralCosine(face.cornerPoint((i + 1) % 3), face.cornerPoint((i + 2) % 3), face.cornerPoint(i),
                       across.face->cornerPoint((j + 2) % 3));
  return true;
}

double wedgeDistance(const R3& X, const R3& P, const R3& Q, const R3& S) {
  try {
    const R3 u = sub(X, P);
    R3 a = sub(Q, P), b = sub(S, P);
    const auto away = [&u](const R3& edge) { return 1.0 - fc_math::cosAngle(u, edge); };
    // A corner without area is measured against the edge P-Q alone.
    if (Q == S) return away(a);
    R3 n;
    bool ok = false;
    fc_math::triangleNormal(P, Q, S, &n, &ok);
    if (!ok) return away(a);
    // X on the positive side of the corner's plane.
    const R3* q = &Q;
    const R3* s = &S;
    // The normal and edges are swapped so that X lies on the side n points to, keeping the two
    // edge tests below consistent.
    if (dot(u, n) < 0.0) {
      std::swap(q, s);
      std::swap(a, b);
      n = fc_math::negate(n);
    }
    // The planes through the ray and each edge: the ray's foot lies inside
    // the corner when both lean over it.
    R3 nQ, nS;
    fc_math::triangleNormal(P, X, *q, &nQ, &ok);
    // X lies on the line P-q: pointing along q, the ray is on an edge of the corner (0); pointing
    // away, it is measured against the other edge.
    if (!ok) return dot(u, a) < 0.0 ? away(b) : 0.0;
    fc_math::triangleNormal(P, *s, X, &nS, &ok);
    if (!ok) return dot(u, b) < 0.0 ? away(a) : 0.0;
    const double c1 = std::clamp(-dot(n, nQ), -1.0, 1.0);
    const double c2 = std::clamp(-dot(n, nS), -1.0, 1.0);
    // An edge plane leaning away from the corner puts the ray's foot outside it, so the nearer
    // edge decides.
    if (c1 <= 0.0 || c2 <= 0.0) return std::min(away(a), away(b));
    // This is the sine of the angle between u and n, so 1 - sine is 1 - cos of the angle to the
    // plane. A ray along n gives 1.
    const double sine = std::clamp(fc_geom::sineOfAngle(u, R3{}, n), 0.0, 1.0);
    return 1.0 - sine;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.11248755");
  }
}

}  // namespace fc_geom_measure

namespace fc_geom {

double facetDoubledArea(const Facet<R3>& facet) {
  double sum = 0.0;
  // A facet without a face list has area 0.
  const de_list* list = facet.faces != nullptr ? facet.faces->children() : nullptr;
  if (list == nullptr) return 0.0;
  for (DE* child : *list) {
    sum += static_cast<const Face<R3>*>(child)->doubledArea();
  }
  return sum;
}

double facetVolume6(const Facet<R3>& facet) {
  R3 O{};
  const de_list* nodes = facet.nodes != nullptr ? facet.nodes->children() : nullptr;
  // O is the first node, or the origin when there are none. For a closed surface the choice of O
  // cancels out of the sum.
  if (nodes != nullptr && nodes->first != nullptr) O = static_cast<const Node<R3>*>(nodes->first)->point;
  double sum = 0.0;
  const de_list* list = facet.faces != nullptr ? facet.faces->children() : nullptr;
  if (list == nullptr) return 0.0;
  for (DE* child : *list) {
    const auto* f = static_cast<const Face<R3>*>(child);
    sum += tetraDeterminant(O, f->cornerPoint(0), f->cornerPoint(1), f->cornerPoint(2));
  }
  return sum;
}

void barycentricCoordinates(const R3& P, const R3& A, const R3& B, const R3& C, double weights[3]) {
  using fc_math::cross;
  const R3 n = cross(sub(B, A), sub(C, A));
  const double h = dot(n, n);
  if (h != 0.0) {
    // Each weight is the sub-triangle opposite its vertex, projected on n, over |n|². For example,
    // P = A gives (1, 0, 0).
    const double wA = dot(cross(sub(C, B), sub(P, B)), n) / h;
    const double wB = dot(cross(sub(A, C), sub(P, C)), n) / h;
    const double wC = dot(cross(sub(B, A), sub(P, A)), n) / h;
    const double s = wA + wB + wC;
    // A negative weight means P is outside the triangle, and it falls through to inverse-distance
    // weights. Dividing by s absorbs rounding.
    if (wA >= 0.0 && wB >= 0.0 && wC >= 0.0 && s > 0.0) {
      weights[0] = wA / s;
      weights[1] = wB / s;
      weights[2] = wC / s;
      return;
    }
  }
  inverseDistanceWeights(P, A, B, &C, weights);
}

void inverseDistanceWeights(const R3& P, const R3& A, const R3& B, const R3* C, double* weights) {
  const R3* X[3] = {&A, &B, C};
  const int count = C != nullptr ? 3 : 2;
  for (int j = 0; j < count; ++j) weights[j] = 0.0;
  double s = 0.0;
  for (int j = 0; j < count; ++j) {
    const double w = 1.0 / length(sub(*X[j], P));
    // P on top of a point makes w infinite or huge, and that point then takes all the weight.
    if (w > 1e270) {
      for (int i = 0; i < count; ++i) weights[i] = 0.0;
      weights[j] = 1.0;
      return;
    }
    weights[j] = w;
    s += w;
  }
  // s is 0 only when every distance is infinite. The weights are then split equally.
  for (int j = 0; j < count; ++j) weights[j] = s != 0.0 ? weights[j] / s : 1.0 / count;
}

}  // namespace fc_geom
