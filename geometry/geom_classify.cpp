#include "geometry/geom_classify.h"

#include <cmath>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

using fc_geom::tetraDeterminant;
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
    const double sp = tetraDeterminant(p, a, b, c);
    const double sq = tetraDeterminant(q, a, b, c);
    if (!((sp > 0.0 && sq < 0.0) || (sp < 0.0 && sq > 0.0))) return false;
    const R3* T[3] = {&a, &b, &c};
    double e[3];
    for (int j = 0; j < 3; ++j) e[j] = tetraDeterminant(p, q, *T[j], *T[(j + 1) % 3]);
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

SegmentFaceCode classifySegmentCellFace(const R3& p, const R3& q, const Cell& cell, int face, int* index,
                                        R3* point) {
  try {
    if (face < 0 || face > 3) fc_out_log::fail();
    const R3* N[4];
    cellPoints(cell, N);
    const int* row = fc_tet::faceNode[face];
    const R3* V[3] = {N[row[0]], N[row[1]], N[row[2]]};

    double d[3];
    int k = 0;
    for (int j = 0; j < 3; ++j) {
      d[j] = tetraDeterminant(p, *V[j], *V[(j + 1) % 3], q);
      if (d[j] < 0.0) return 0;
      if (d[j] > 0.0) ++k;
    }
    bool cornerPath = k <= 1;
    if (k == 2 && tetraDeterminant(p, *V[0], *V[1], *V[2]) == 0.0 &&
        tetraDeterminant(q, *V[0], *V[1], *V[2]) == 0.0)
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
        while (j < 3 && d[j] != 0.0) ++j;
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

}  // namespace fc_geom_classify
