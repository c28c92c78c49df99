#include "geometry/geom_classify.h"

#include <algorithm>
#include <cmath>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

using fc_geom::tetraDeterminant;
using fc_geom::tetraDeterminantFrom;
using fc_geom::tetraDeterminantRounded;
using fc_math::add;
using fc_math::sub;

using fc_math::dot;
using fc_math::length;
inline double doubledArea(const R3& a, const R3& b, const R3& c) {
  return fc_math::triangleNormal(a, b, c);
}

// The cell edge in face f that leaves out node n (-1 on the diagonal).
constexpr int kNodeFaceEdge[4][4] = {
    {-1, 5, 4, 3},
    {5, -1, 2, 1},
    {4, 2, -1, 0},
    {3, 1, 0, -1},
};

// The positions of a cell's four nodes; a corner left unattached is a broken
// cell, reported as a failure rather than read through a null pointer.
inline void cellPoints(const Cell& cell, const R3* out[4]) {
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* n = cell.node(i);
    if (n == nullptr) fc_out_log::fail();
    out[i] = &n->point;
  }
}

}  // namespace

namespace fc_geom {

PointTriangleCode classifyPointTriangle(const R3& p, const R3& a, const R3& b, const R3& c,
                                        double* distance) {
  try {
    R3 n;
    bool ok = false;
    const double A = fc_math::triangleNormal(a, b, c, &n, &ok);
    if (A == 0.0 || !ok) return PT_DEGENERATE;
    const double d = tetraDeterminant(a, b, c, p);
    if (distance != nullptr) *distance = std::fabs(d / A);

    // A short segment X-Y along the normal through p: the side of each edge's
    // plane through it tells where the projection of p falls.
    int side;
    R3 X, Y;
    if (d > 0.0) {
      side = PT_POSITIVE;
      X = sub(p, n);
      Y = p;
    } else if (d < 0.0) {
      side = PT_NEGATIVE;
      X = p;
      Y = add(p, n);
    } else {
      side = PT_IN_PLANE;
      if (p == a || p == b || p == c) return PT_IN_PLANE | PT_AT_CORNER;
      X = sub(p, n);
      Y = add(p, n);
    }
    const R3* T[3] = {&a, &b, &c};
    double D[3];
    for (int j = 0; j < 3; ++j) D[j] = tetraDeterminant(*T[j], *T[(j + 1) % 3], X, Y);
    for (int i = 0; i < 3; ++i) {
      if (D[i] != 0.0) continue;
      const int next = (i + 1) % 3;
      const int prev = (i + 2) % 3;
      if (D[prev] == 0.0) return side | PT_AT_CORNER;
      if (D[next] == 0.0) return side | PT_AT_CORNER;
      if (D[prev] > 0.0 && D[next] > 0.0) return side | PT_ON_EDGE;
      // On the line of edge i beyond the triangle: another edge may still hold it.
    }
    if (D[0] > 0.0 && D[1] > 0.0 && D[2] > 0.0) return side | PT_INSIDE;
    return side | PT_OUTSIDE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom.10771205");
  }
}

double distancePointLine(const R3& p, const R3& a, const R3& b, R3* foot) {
  const R3 d = sub(b, a);
  const double L = length(d);
  if (L == 0.0) {
    if (foot != nullptr) *foot = a;
    return length(sub(p, a));
  }
  if (foot != nullptr) {
    const double t = dot(d, sub(p, a)) / dot(d, d);
    *foot = add(a, fc_math::scale(t, d));
  }
  return std::fabs(doubledArea(p, a, b)) / L;
}

SegmentSegmentCode classifySegmentSegment(const R3& p, const R3& q, const R3& a, const R3& b,
                                          double* distance, R3* point) {
  try {
    const double L = length(sub(a, b));
    if (L == 0.0 || a == b) {
      if (distance != nullptr) *distance = 0.0;
      return SS_NO_LINE;
    }
    const double hp = doubledArea(a, b, p);
    const double hq = doubledArea(a, b, q);
    auto answer = [&](int code, double dist, const R3& at) {
      if (distance != nullptr) *distance = dist;
      if (point != nullptr) *point = at;
      return code;
    };
    if (hp == 0.0 && hq == 0.0) return answer(SS_P_ON | SS_END_ON | SS_BOTH_ON | SS_PARALLEL, 0.0, p);
    if (hp == 0.0) return answer(SS_P_ON | SS_END_ON, 0.0, p);
    if (hq == 0.0) return answer(SS_Q_ON | SS_END_ON, 0.0, q);
    const double dp = hp / L;
    const double dq = hq / L;

    R3 n;
    bool ok = false;
    const double m = fc_math::triangleNormal(a, b, add(a, sub(q, p)), &n, &ok);
    if (m == 0.0 || !ok) return answer(SS_AT_P | SS_PARALLEL, dp, p);

    // Signed distances of p and q from the plane holding the line and the
    // common normal: the segment comes closest to the line where it crosses it.
    const R3 an = add(a, n);
    const double Dp = tetraDeterminant(a, b, an, p);
    const double Dq = tetraDeterminant(a, b, an, q);
    if (Dp == 0.0) return answer(SS_AT_P, dp, p);
    if (Dq == 0.0) return answer(SS_AT_Q, dq, q);
    if ((Dp > 0.0) == (Dq > 0.0)) {
      if (std::fabs(Dq) >= std::fabs(Dp)) return answer(SS_AT_P, dp, p);
      return answer(SS_AT_Q, dq, q);
    }
    const double ap = std::fabs(Dp);
    const double aq = std::fabs(Dq);
    const double s = ap + aq;
    const R3 X{(aq * p.x + ap * q.x) / s, (aq * p.y + ap * q.y) / s, (aq * p.z + ap * q.z) / s};
    int code = SS_BETWEEN;
    if (X == p) code = SS_AT_P;
    else if (X == q) code = SS_AT_Q;
    return answer(code, doubledArea(a, b, X) / L, X);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom.10771205");
  }
}

SegmentPlaneFlags classifySegmentPlane(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c,
                                       R3* crossing, double* t) {
  const double dp = tetraDeterminant(a, b, c, p);
  const double dq = tetraDeterminant(a, b, c, q);
  if ((dp == 0.0 || dq == 0.0) && fc_math::triangleNormal(a, b, c) == 0.0) return SP_DEGENERATE;
  int flags = 0;
  if (dp == 0.0) flags |= SP_AT_P;
  if (dq == 0.0) flags |= SP_AT_Q;
  if (dq - dp == 0.0) flags |= SP_PARALLEL;
  if (flags & SP_PARALLEL) {
    if (flags & SP_AT_END) {
      flags |= SP_LIES_IN;
      if (crossing != nullptr) *crossing = p;
      if (t != nullptr) *t = 0.0;
    }
    return flags;
  }
  const double tt = -dp / (dq - dp);
  if (std::isinf(tt)) flags |= SP_PARALLEL;
  flags |= SP_NOT_PARALLEL;
  if (dq > dp) flags |= SP_RISING;
  if (dp > dq) flags |= SP_FALLING;
  if (dp == 0.0 || dq == 0.0 || (dp < 0.0 && dq > 0.0) || (dp > 0.0 && dq < 0.0)) flags |= SP_MEETS;
  R3 X;
  if (dp == 0.0) X = p;
  else if (dq == 0.0) X = q;
  else X = add(p, fc_math::scale(tt, sub(q, p)));
  if (std::isinf(X.x) || std::isinf(X.y) || std::isinf(X.z)) flags |= SP_PARALLEL;
  if (flags & SP_MEETS) {
    if (X == p) flags |= SP_AT_P;
    else if (X == q) flags |= SP_AT_Q;
  }
  if (crossing != nullptr) *crossing = X;
  if (t != nullptr) *t = tt;
  return flags;
}

R3& projectOntoPlane(R3& out, const R3& P, const R3& O, const R3& n) {
  const double s = dot(sub(P, O), n);
  out = sub(P, fc_math::scale(s, n));
  return out;
}

bool projectOntoTrianglePlane(const R3& P, const R3& A, const R3& B, const R3& C, R3& out) {
  R3 n;
  bool ok = false;
  fc_math::triangleNormal(A, B, C, &n, &ok);
  if (!ok) return false;
  projectOntoPlane(out, P, A, n);
  return true;
}

}  // namespace fc_geom

namespace fc_geom_classify {

PointSegmentCode pointToSegment(const R3& p, const R3& a, const R3& b, double* distance, R3* nearest) {
  try {
    const double s = dot(sub(p, a), sub(b, a));
    if (s <= 0.0) {
      if (distance != nullptr) *distance = length(sub(p, a));
      if (nearest != nullptr) *nearest = a;
      return s == 0.0 ? PS_AT_A : PS_BEFORE_A;
    }
    const double s2 = dot(sub(p, b), sub(a, b));
    if (s2 <= 0.0) {
      if (distance != nullptr) *distance = length(sub(p, b));
      if (nearest != nullptr) *nearest = b;
      return s2 == 0.0 ? PS_AT_B : PS_BEYOND_B;
    }
    const double d = fc_geom::distancePointLine(p, a, b, nearest);
    if (distance != nullptr) *distance = d;
    return PS_INSIDE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.1255345");
  }
}

bool classifyPointTet(const Cell& cell, const R3& p, bool* onBoundary, int* node, int* edge, int* face) {
  try {
    const R3* N[4];
    cellPoints(cell, N);
    const bool wantIndex = node != nullptr || edge != nullptr || face != nullptr;
    if (onBoundary == nullptr && !wantIndex) {
      // The hot path of point location: no bookkeeping.
      for (int i = 0; i < 4; ++i) {
        const int* t = fc_tet::faceNode[i];
        if (tetraDeterminant(p, *N[t[0]], *N[t[1]], *N[t[2]]) < 0.0) return true;
      }
      return false;
    }
    if (onBoundary != nullptr) *onBoundary = false;
    if (node != nullptr) *node = -1;
    if (edge != nullptr) *edge = -1;
    if (face != nullptr) *face = -1;
    bool z[4];
    for (int i = 0; i < 4; ++i) {
      const int* t = fc_tet::faceNode[i];
      const double v = tetraDeterminant(p, *N[t[0]], *N[t[1]], *N[t[2]]);
      if (v < 0.0) return true;
      z[i] = v == 0.0;
    }
    if (onBoundary != nullptr) *onBoundary = z[0] || z[1] || z[2] || z[3];
    if (!wantIndex) return false;
    for (int j = 0; j < 4; ++j) {
      if (*N[j] == p) {
        if (node != nullptr) *node = j;
        return false;
      }
    }
    for (int k = 0; k < 6; ++k) {
      // Edge k lies in the faces opposite the two nodes that it leaves out.
      const int* other = fc_tet::edgeNode[5 - k];
      if (z[other[0]] && z[other[1]]) {
        if (edge != nullptr) *edge = k;
        return false;
      }
    }
    for (int i = 0; i < 4; ++i) {
      if (z[i]) {
        if (face != nullptr) *face = i;
        break;
      }
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.1278145");
  }
}

bool segmentCrossesTriangle(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c, int mode,
                            R3* point) {
  try {
    // The rounded values decide most triangles: the near-zero examination
    // keeps their signs or gives 0, so it can't part two ends they don't.
    const double rp = tetraDeterminantRounded(p, a, b, c);
    const double rq = tetraDeterminantRounded(q, a, b, c);
    if (!((rp > 0.0 && rq < 0.0) || (rp < 0.0 && rq > 0.0))) return false;
    const double sp = tetraDeterminantFrom(p, a, b, c, rp);
    const double sq = tetraDeterminantFrom(q, a, b, c, rq);
    if (!((sp > 0.0 && sq < 0.0) || (sp < 0.0 && sq > 0.0))) return false;
    const R3* T[3] = {&a, &b, &c};
    // The corner weights of mode 2 need the values; the rest only signs.
    double e[3];
    for (int j = 0; j < 3; ++j)
      e[j] = point != nullptr && mode == 2 ? tetraDeterminant(p, q, *T[j], *T[(j + 1) % 3])
                                           : fc_geom::tetraDeterminantSign(p, q, *T[j], *T[(j + 1) % 3]);
    const bool allNonNegative = e[0] >= 0.0 && e[1] >= 0.0 && e[2] >= 0.0;
    const bool allNonPositive = e[0] <= 0.0 && e[1] <= 0.0 && e[2] <= 0.0;
    if (!allNonNegative && !allNonPositive) return false;
    if (point == nullptr) return true;
    if (mode == 1) {
      const double wp = std::fabs(sq);
      const double wq = std::fabs(sp);
      const double s = wp + wq;
      *point = R3{(wp * p.x + wq * q.x) / s, (wp * p.y + wq * q.y) / s, (wp * p.z + wq * q.z) / s};
    } else if (mode == 2) {
      // Each corner weighs as much as the edge opposite it.
      const double wa = std::fabs(e[1]);
      const double wb = std::fabs(e[2]);
      const double wc = std::fabs(e[0]);
      const double s = wa + wb + wc;
      *point = R3{(wa * a.x + wb * b.x + wc * c.x) / s, (wa * a.y + wb * b.y + wc * c.y) / s,
                  (wa * a.z + wb * b.z + wc * c.z) / s};
    } else {
      fc_out_log::fail();
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.1257345");
  }
}

bool segmentNearTriangle(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c, double slack) {
  // Everything relative to p, so that a part far from the origin projects
  // its small differences without cancelling its large coordinates.
  const R3 d = sub(q, p);
  const R3 A = sub(a, p), B = sub(b, p), C = sub(c, p);
  const auto apart = [&](const R3& u, double scale) {
    // The segment projects onto [min(0, u.d), max(0, u.d)], the triangle
    // onto the span of its corners.
    const double s0 = std::min(0.0, dot(u, d)), s1 = std::max(0.0, dot(u, d));
    const double ta = dot(u, A), tb = dot(u, B), tc = dot(u, C);
    const double t0 = std::min({ta, tb, tc}), t1 = std::max({ta, tb, tc});
    const double margin = slack * scale;
    return t0 > s1 + margin || s0 > t1 + margin;
  };
  if (apart(R3{1.0, 0.0, 0.0}, 1.0) || apart(R3{0.0, 1.0, 0.0}, 1.0) || apart(R3{0.0, 0.0, 1.0}, 1.0)) return false;
  const R3 e[3] = {sub(B, A), sub(C, B), sub(A, C)};
  const R3 n = fc_math::cross(e[0], sub(C, A));
  R3 axes[8] = {n, fc_math::cross(n, d)};
  for (int i = 0; i < 3; ++i) {
    axes[2 + i] = fc_math::cross(d, e[i]);
    axes[5 + i] = fc_math::cross(n, e[i]);
  }
  for (const R3& u : axes) {
    const double scale = length(u);
    // A direction without length (or overflowing) separates nothing.
    if (!(scale > 0.0) || !std::isfinite(scale)) continue;
    if (apart(u, scale)) return false;
  }
  return true;
}

SegmentFaceCode classifySegmentCellFace(const R3& p, const R3& q, const Cell& cell, int face, int* index,
                                        R3* point) {
  try {
    if (face < 0 || face > 3) fc_out_log::fail();
    const R3* N[4];
    cellPoints(cell, N);
    const int* row = fc_tet::faceNode[face];
    const R3* V[3] = {N[row[0]], N[row[1]], N[row[2]]};

    // Only the signs matter here.
    int d[3];
    int k = 0;
    for (int j = 0; j < 3; ++j) {
      d[j] = fc_geom::tetraDeterminantSign(p, *V[j], *V[(j + 1) % 3], q);
      if (d[j] < 0) return 0;
      if (d[j] > 0) ++k;
    }
    bool cornerPath = k <= 1;
    if (k == 2 && fc_geom::tetraDeterminantSign(p, *V[0], *V[1], *V[2]) == 0 &&
        fc_geom::tetraDeterminantSign(q, *V[0], *V[1], *V[2]) == 0)
      cornerPath = true;

    const R3 pq = sub(q, p);
    int kind;
    R3 Y;
    if (!cornerPath) {
      const int c = fc_geom::classifySegmentPlane(p, q, *V[0], *V[1], *V[2], &Y, nullptr);
      // Without a finite crossing (or without a plane at all) there is no Y
      // to place.
      if ((c & SP_PARALLEL) != 0 || c == SP_DEGENERATE) fc_out_log::fail();
      if (dot(sub(Y, p), pq) < 0.0) return 0;
      if (k == 3) {
        kind = SF_INTERIOR;
      } else {
        kind = SF_EDGE;
        int j = 0;
        while (j < 3 && d[j] != 0) ++j;
        if (j == 3) fc_out_log::fail();
        const int e = kNodeFaceEdge[row[(j + 2) % 3]][face];
        if (e < 0) fc_out_log::fail();
        if (index != nullptr) *index = e;
      }
    } else {
      bool marked[3] = {false, false, false};
      for (int j = 0; j < 3; ++j) {
        const int c = fc_geom::classifySegmentSegment(*V[j], *V[(j + 1) % 3], p, q);
        if ((c & SS_END_ON) == 0) continue;
        if (c & SS_BOTH_ON) {
          marked[j] = true;
          marked[(j + 1) % 3] = true;
        } else if (c & SS_P_ON) {
          marked[j] = true;
        } else if (c & SS_Q_ON) {
          marked[(j + 1) % 3] = true;
        }
      }
      int best = -1;
      double bestD2 = 0.0;
      for (int m = 0; m < 3; ++m) {
        if (!marked[m]) continue;
        const R3 pv = sub(*V[m], p);
        if (dot(pv, pq) < 0.0) continue;
        const double d2 = dot(pv, pv);
        if (best < 0 || d2 < bestD2) {
          best = m;
          bestD2 = d2;
        }
      }
      if (best < 0) return 0;
      kind = SF_CORNER;
      Y = *V[best];
      if (index != nullptr) *index = row[best];
    }

    if (point != nullptr) *point = Y;
    int group;
    if (Y == q) {
      group = SF_AT_Q;
    } else {
      const R3 py = sub(p, Y);
      const double dy = dot(py, py);
      const double dq = dot(pq, pq);
      group = dy == dq ? SF_AT_Q : (dy > dq ? SF_BEYOND_Q : SF_BEFORE_Q);
    }
    return kind | group;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.12121145");
  }
}

SphereClass classifyPointVsSphere(const R3& p, const Sphere& s, int tolIndex) {
  static constexpr double kTolerance[2] = {5e-13, 5e-9};
  const double dx = p.x - s.centre.x, dy = p.y - s.centre.y, dz = p.z - s.centre.z;
  const double d2 = dx * dx + dy * dy + dz * dz;
  const double x = std::fabs((d2 / s.r2 - 1.0) * 0.5);
  if (x < kTolerance[tolIndex == 0 ? 0 : 1]) return SPHERE_ON;
  return s.r2 > d2 ? SPHERE_INSIDE : SPHERE_OUTSIDE;
}

namespace {

// det(p, face f of the cell), the face's nodes in table order.
inline double faceDet(const R3& p, const R3* const N[4], int f) {
  const int* const t = fc_tet::faceNode[f];
  return tetraDeterminant(p, *N[t[0]], *N[t[1]], *N[t[2]]);
}

}  // namespace

bool pointInCell(const Cell& cell, const R3& p) {
  try {
    const R3* N[4];
    cellPoints(cell, N);
    for (int f = 0; f < 4; ++f)
      if (!(faceDet(p, N, f) > 0.0)) return false;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.1278345");
  }
}

bool pointInFacePair(const R3& p, const Cell& cell, int f, bool constrained) {
  try {
    if (f < 0 || f > 3) fc_out_log::fail();
    const CellFace across = cell.neighbours[f];
    if (!across.cell) return false;
    if (constrained && ((cell.mark | across.cell->mark | cell.faceMarks[f]) & MARK_PROTECTION_MASK)) return false;
    const CellFace sides[2] = {{const_cast<Cell*>(&cell), f}, across};
    for (const CellFace& side : sides) {
      const R3* N[4];
      cellPoints(*side.cell, N);
      for (int g = 0; g < 4; ++g)
        if (g != side.face && !(faceDet(p, N, g) > 0.0)) return false;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.1278345");
  }
}

bool pointInEdgeStar(const R3& p, const Edge& edge, bool constrained, bool checkSpheres) {
  try {
    if (constrained && edge.hasMark(MARK_PROTECTION_MASK)) return false;
    if (edge.isOnBoundary()) return false;
    const circular_connector* const hub = &edge.hub;
    // Each walk is complete before the next starts: protection, spheres, sides.
    if (constrained) {
      for (const circular_connector* link = hub->next; link != hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        const Cell* const cell = static_cast<const Cell*>(link->owner);
        // The faces holding the edge lie opposite its two ring nodes.
        const int* const ring = fc_tet::edgeNode[5 - link->slot];
        if ((cell->mark | cell->faceMarks[ring[0]] | cell->faceMarks[ring[1]]) & MARK_PROTECTION_MASK) return false;
      }
    }
    if (checkSpheres) {
      for (const circular_connector* link = hub->next; link != hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        Cell* const cell = static_cast<Cell*>(link->owner);
        if (classifyPointVsSphere(p, cell->circumsphere(), 0) == SPHERE_OUTSIDE) return false;
      }
    }
    for (const circular_connector* link = hub->next; link != hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const Cell* const cell = static_cast<const Cell*>(link->owner);
      const R3* N[4];
      cellPoints(*cell, N);
      // The faces without the edge lie opposite its two ends.
      const int* const ends = fc_tet::edgeNode[link->slot];
      if (!(faceDet(p, N, ends[0]) > 0.0) || !(faceDet(p, N, ends[1]) > 0.0)) return false;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_classify.12783345");
  }
}

namespace {

// The signs below are exact: 0 is "in the plane" (or on the line), and two
// decisions about the same points never contradict each other, as rounded
// ones may where faces lie nearly in one plane.
int orient(const R3& a, const R3& b, const R3& c, const R3& d) { return fc_geom::orientationSign(a, b, c, d); }

// A plane of two coordinates, chosen by a normal: the one its largest
// component stands on.
struct Flat {
  int drop = 2;
  explicit Flat(const R3& n) {
    const double x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    drop = (x >= y && x >= z) ? 0 : (y >= z ? 1 : 2);
  }
  R2 operator()(const R3& p) const {
    return drop == 0 ? R2{p.y, p.z} : (drop == 1 ? R2{p.z, p.x} : R2{p.x, p.y});
  }
  int orient(const R3& a, const R3& b, const R3& c) const {
    return fc_geom::orientationSign2d((*this)(a), (*this)(b), (*this)(c));
  }
};

// Not three points on one line: the rounded normal far from 0 says so at
// once (its error is a few units in the last place of |b - a| |c - a|);
// otherwise the triangle's shadow in the coordinate plane that normal
// stands on most has an area.
bool triangleHasArea(const R3& a, const R3& b, const R3& c, R3& normal) {
  const R3 ab = sub(b, a), ac = sub(c, a);
  normal = fc_math::cross(ab, ac);
  const double largest = std::max({std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)});
  const double bound = 8.0 * 2.220446049250313e-16 * (std::fabs(ab.x) + std::fabs(ab.y) + std::fabs(ab.z)) *
                       (std::fabs(ac.x) + std::fabs(ac.y) + std::fabs(ac.z));
  if (largest > bound) return true;
  return Flat(normal).orient(a, b, c) != 0;
}

// Point p on the closed segment a-b, all three on one line of the flat.
bool onSegment(const Flat& f, const R3& p, const R3& a, const R3& b) {
  const R2 q = f(p), u = f(a), v = f(b);
  return std::min(u.x, v.x) <= q.x && q.x <= std::max(u.x, v.x) && std::min(u.y, v.y) <= q.y &&
         q.y <= std::max(u.y, v.y);
}

// Closed segments p-q and a-b of one plane meet.
bool segmentsMeetFlat(const Flat& f, const R3& p, const R3& q, const R3& a, const R3& b) {
  const int o1 = f.orient(p, q, a), o2 = f.orient(p, q, b), o3 = f.orient(a, b, p), o4 = f.orient(a, b, q);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && onSegment(f, a, p, q)) || (o2 == 0 && onSegment(f, b, p, q)) ||
         (o3 == 0 && onSegment(f, p, a, b)) || (o4 == 0 && onSegment(f, q, a, b));
}

// Point p in the closed triangle (a, b, c) of one plane.
bool inTriangleFlat(const Flat& f, const R3& p, const R3& a, const R3& b, const R3& c) {
  const int d0 = f.orient(a, b, p), d1 = f.orient(b, c, p), d2 = f.orient(c, a, p);
  return !((d0 < 0 || d1 < 0 || d2 < 0) && (d0 > 0 || d1 > 0 || d2 > 0));
}

// The closed segment p-q and the closed triangle (a, b, c), which has area
// and the normal n, have a point in common.
bool segmentMeetsTriangle(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c, const R3& n) {
  const int sp = orient(a, b, c, p), sq = orient(a, b, c, q);
  if (sp * sq > 0) return false;
  if (sp == 0 && sq == 0) {
    const Flat f(n);
    return inTriangleFlat(f, p, a, b, c) || inTriangleFlat(f, q, a, b, c) || segmentsMeetFlat(f, p, q, a, b) ||
           segmentsMeetFlat(f, p, q, b, c) || segmentsMeetFlat(f, p, q, c, a);
  }
  // An end in the plane is all the segment has of it. (The test of the line
  // below would read a segment that lies in the plane up to rounding, its
  // determinants 0, as passing through.)
  if (sp == 0 || sq == 0) return inTriangleFlat(Flat(n), sp == 0 ? p : q, a, b, c);
  // The ends on both sides: the segment's line through the closed triangle.
  const int e0 = orient(p, q, a, b), e1 = orient(p, q, b, c), e2 = orient(p, q, c, a);
  if (e0 == 0 && e1 == 0 && e2 == 0) return false;
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// The segment from corner v of triangle (v, y, z), of normal n, to x holds a
// point of the triangle other than v: x lies in its plane, in the closed
// angle at v.
bool leavesCornerInto(const R3& v, const R3& x, const R3& y, const R3& z, const R3& n) {
  if (orient(v, y, z, x) != 0) return false;
  const Flat f(n);
  const int turn = f.orient(v, y, z);
  if (turn == 0) return false;
  const int s0 = f.orient(v, y, x) * turn, s1 = f.orient(v, x, z) * turn;
  return s0 >= 0 && s1 >= 0 && !(s0 == 0 && s1 == 0);
}

// Whether the triangles' shadows in the flat are apart: an edge line of one
// has the other wholly on its far side. Triangles whose shadows are apart
// are apart; where faces lie in one plane this settles most pairs without
// asking in space what would take exact sums.
bool shadowsApart(const Flat& f, const R3 (&t)[3], const R3 (&u)[3]) {
  const R3* const sides[2][3] = {{&t[0], &t[1], &t[2]}, {&u[0], &u[1], &u[2]}};
  for (int s = 0; s < 2; ++s) {
    const R3* const* p = sides[s];
    const R3* const* q = sides[1 - s];
    const int turn = f.orient(*p[0], *p[1], *p[2]);
    if (turn == 0) continue;
    for (int k = 0; k < 3; ++k) {
      bool beyond = true;
      for (int m = 0; m < 3 && beyond; ++m) beyond = f.orient(*p[k], *p[(k + 1) % 3], *q[m]) * turn < 0;
      if (beyond) return true;
    }
  }
  return false;
}

// The direction from v to x lies in the closed angle at v of (v, y, z), in
// the flat (turn the sign of that triangle there).
bool inAngle(const Flat& f, const R3& v, const R3& y, const R3& z, int turn, const R3& x) {
  const int s0 = f.orient(v, y, x) * turn, s1 = f.orient(v, x, z) * turn;
  return s0 >= 0 && s1 >= 0 && !(s0 == 0 && s1 == 0);
}

// Whether the shadows of (v, t1, t2) and (v, u1, u2) in the flat lie in
// angles at v that have no direction in common: then the triangles have no
// point but v in common.
bool anglesApart(const Flat& f, const R3& v, const R3& t1, const R3& t2, const R3& u1, const R3& u2) {
  const int tt = f.orient(v, t1, t2), tu = f.orient(v, u1, u2);
  if (tt == 0 || tu == 0) return false;
  return !inAngle(f, v, t1, t2, tt, u1) && !inAngle(f, v, t1, t2, tt, u2) && !inAngle(f, v, u1, u2, tu, t1) &&
         !inAngle(f, v, u1, u2, tu, t2);
}

}  // namespace

MeetingTriangle::MeetingTriangle(const R3 (&corners)[3]) : p{corners[0], corners[1], corners[2]} {
  hasArea = triangleHasArea(p[0], p[1], p[2], normal);
  normalLength = fc_math::length(normal);
}

bool trianglesMeet(const R3 (&t)[3], const R3 (&u)[3], const int (&shared)[3]) {
  return trianglesMeet(MeetingTriangle(t), MeetingTriangle(u), shared);
}

// How many corners of t are corners of u (shared[i] the corner of u that
// is corner i of t, or -1), with those corners of u marked in inU.
static int sharedCorners(const int (&shared)[3], bool (&inU)[3]) {
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (shared[i] < 0) continue;
    ++count;
    inU[shared[i]] = true;
  }
  return count;
}

// trianglesMeet of two triangles with areas that clearOfPlane did not
// clear.
static bool meetsOffPlane(const MeetingTriangle& tt, const MeetingTriangle& uu, const int (&shared)[3]) {
  const R3(&t)[3] = tt.p;
  const R3(&u)[3] = uu.p;
  const R3& nt = tt.normal;
  const R3& nu = uu.normal;
  bool inU[3] = {false, false, false};
  const int count = sharedCorners(shared, inU);
  if (count == 3) return true;  // the same three corners twice
  if (count == 2) {
    // The shared edge v-w; a and c the corners off it.
    const int i = shared[0] < 0 ? 0 : (shared[1] < 0 ? 1 : 2);
    const int j = !inU[0] ? 0 : (!inU[1] ? 1 : 2);
    const R3& v = t[(i + 1) % 3];
    const R3& w = t[(i + 2) % 3];
    // Only on one side of the edge in the plane: corners off it on opposite
    // sides in the shadow are apart in space as well.
    const Flat f(nt);
    if (f.orient(v, w, t[i]) * f.orient(v, w, u[j]) <= 0) return false;
    return orient(v, w, t[i], u[j]) == 0;
  }
  if (count == 1) {
    const int i = shared[0] >= 0 ? 0 : (shared[1] >= 0 ? 1 : 2);
    const int j = shared[i];
    const R3& v = t[i];
    const R3 &t1 = t[(i + 1) % 3], &t2 = t[(i + 2) % 3];
    const R3 &u1 = u[(j + 1) % 3], &u2 = u[(j + 2) % 3];
    // Each touching the other's plane at v alone, or apart in the shadow.
    const R3* const to[2] = {&t1, &t2};
    if (clearlyOneSide(v, nu, uu.normalLength, to, 2)) return false;
    if (anglesApart(Flat(nt), v, t1, t2, u1, u2)) return false;
    // Out of the plane of the other the two meet along a segment from v,
    // which ends on an edge opposite v; in it, along a ray from v.
    return segmentMeetsTriangle(t1, t2, u[0], u[1], u[2], nu) || segmentMeetsTriangle(u1, u2, t[0], t[1], t[2], nt) ||
           leavesCornerInto(v, t1, u1, u2, nu) || leavesCornerInto(v, t2, u1, u2, nu) ||
           leavesCornerInto(v, u1, t1, t2, nt) || leavesCornerInto(v, u2, t1, t2, nt);
  }
  const R3* const ta[3] = {&t[0], &t[1], &t[2]};
  if (clearlyOneSide(u[0], nu, uu.normalLength, ta, 3)) return false;
  if (shadowsApart(Flat(nt), t, u)) return false;
  for (int k = 0; k < 3; ++k) {
    if (segmentMeetsTriangle(t[k], t[(k + 1) % 3], u[0], u[1], u[2], nu)) return true;
    if (segmentMeetsTriangle(u[k], u[(k + 1) % 3], t[0], t[1], t[2], nt)) return true;
  }
  return false;
}

bool trianglesMeet(const MeetingTriangle& t, const MeetingTriangle& u, const int (&shared)[3]) {
  if (!t.hasArea || !u.hasArea || clearOfPlane(t, u.p, shared)) return false;
  return meetsOffPlane(t, u, shared);
}

bool trianglesMeetOffPlane(const MeetingTriangle& t, const MeetingTriangle& u, const int (&shared)[3]) {
  if (!t.hasArea || !u.hasArea) return false;
  return meetsOffPlane(t, u, shared);
}

}  // namespace fc_geom_classify
