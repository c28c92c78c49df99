/*
 * Finds and tests the quadrilateral faces that two mesh triangles can form. findCornerQuads
 * proposes fourth corners Q for a corner P by walking the cells around an edge. It filters them by
 * exclusion, flatness and the configured corner-angle cosine. On its first path it then calls
 * findQuadTriangles, which chooses the diagonal and its two cell faces. Edge kinds written by
 * supercell::create (3 inside a member, 1 a side, 2 a quadrilateral diagonal) decide which edges
 * are still free, and any exception is rethrown with a tag.
 */
#include "volume/hex/quad_faces.h"

#include <cmath>

#include "geometry/geom.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_search3.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"
#include "volume/hex/supercell.h"

namespace fc_hex {

namespace {

// cos 135 degrees: two triangles folding by at most 45 degrees.
constexpr double kFlatCos = -0.7071067811865476;

// Kind 4 is the state supercell::dissolve leaves on member edges; it is resolved here before the
// kind is read.
int edgeKindOf(Edge* edge) {
  if (edge->kind == 4) edge->classifyBySupercell();
  return edge->kind;
}

// Null when n is neither end, which findCornerQuads turns into an answer of 0.
Node<R3>* otherEnd(const Edge* e, const Node<R3>* n) {
  if (e->endNode(0) == n) return e->endNode(1);
  if (e->endNode(1) == n) return e->endNode(0);
  return nullptr;
}

// The third corner of the face after the edge from -> to.
Node<R3>* apexOf(const CellFace& t, const Node<R3>* to) {
  // Face corners are in cyclic order, so the corner after `to` closes the face; a `to` not on the
  // face ends in fc_out_log::fail.
  for (int m = 0; m < 3; ++m)
    if (t.cell->node(fc_tet::faceNode[t.face][m]) == to) return t.cell->node(fc_tet::faceNode[t.face][(m + 1) % 3]);
  fc_out_log::fail();
}

// The edge of the face joining two of its corners.
Edge* faceEdgeBetween(const CellFace& t, const Node<R3>* a, const Node<R3>* b) {
  for (int k = 0; k < 3; ++k) {
    Edge* const e = t.cell->edge(fc_tet::faceEdge[t.face][k]);
    if ((e->endNode(0) == a && e->endNode(1) == b) || (e->endNode(0) == b && e->endNode(1) == a)) return e;
  }
  fc_out_log::fail();
}

// A non-null exclude[0] also bars every node whose id is not below its own, besides the listed
// nodes themselves.
bool excluded(const Node<R3>* q, Node<R3>* const exclude[4]) {
  if (exclude[0] && q->id >= exclude[0]->id) return true;
  for (int k = 0; k < 4; ++k)
    if (exclude[k] == q) return true;
  return false;
}

// The angle test at one corner, between the directions to its two
// neighbours.
bool cornerAngleFits(const Node<R3>* at, const Node<R3>* next, const Node<R3>* prev, double cosLimit) {
  // A zero-length leg leaves the cosine at 0. The corner fits when |c| reaches cosLimit, so a 60
  // degree corner (|c| = 0.5) just fits a limit of 0.5.
  const R3 u = fc_math::sub(next->point, at->point);
  const R3 v = fc_math::sub(prev->point, at->point);
  const double lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  const double lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  double c = 0.0;
  if (lu > 0.0 && lv > 0.0) c = (u.x * v.x + u.y * v.y + u.z * v.z) / (lu * lv);
  return !(cosLimit > std::fabs(c));
}

// Read from the configuration on every call, not kept between calls.
double quadCosLimit() { return fc_sys::sysEnv().configuration.cosMaxAngleForQuad; }

// The scalar triple product a . (b x c).
double det3(const R3& a, const R3& b, const R3& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

// Q - P = alpha (A0 - P) + beta (A1 - P) + gamma ((A0 - P) x (A1 - P)) with
// alpha > 0 and beta > 0: Q lies strictly inside the angle A0-P-A1.
bool insideAngle(const R3& p, const R3& a0, const R3& a1, const R3& q) {
  const R3 u = fc_math::sub(a0, p);
  const R3 v = fc_math::sub(a1, p);
  // w = u x v, so den is |u x v|^2: zero exactly when the legs are parallel or one is zero, and
  // never negative.
  const R3 w{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const R3 d = fc_math::sub(q, p);
  const double den = det3(u, v, w);
  if (!(den > 0.0)) return false;  // legs along one line
  // Cramer's rule, with gamma never formed, so Q may lie off the plane. Example: P at the origin,
  // A0 = (1,0,0), A1 = (0,1,0) and Q = (1,1,5) give den 1, alpha 1 and beta 1, so Q is inside.
  const double alpha = det3(d, v, w) / den;
  const double beta = det3(u, d, w) / den;
  return alpha > 0.0 && beta > 0.0;
}

}  // namespace

bool isQuadFlat(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c, const Node<R3>* d) {
  try {
    // Rotating (a, b, c, d) to (b, c, d, a) moves the fold test onto the other diagonal.
    return fc_geom_measure::dihedralCosine(a->point, b->point, c->point, d->point) <= kFlatCos &&
           fc_geom_measure::dihedralCosine(b->point, c->point, d->point, a->point) <= kFlatCos;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12503461");
  }
}

bool checkQuadAngles(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c, const Node<R3>* d) {
  try {
    const double limit = quadCosLimit();
    const Node<R3>* q[4] = {a, b, c, d};
    // Corner k is tested between q[k+1] and q[k+3], its neighbours modulo 4: corner 0 between b
    // and d.
    for (int k = 0; k < 4; ++k)
      if (!cornerAngleFits(q[k], q[(k + 1) % 4], q[(k + 3) % 4], limit)) return false;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12503551");
  }
}

bool findQuadTriangles(Node<R3>* q0, Node<R3>* q1, Node<R3>* q2, Node<R3>* q3, QuadFace* out) {
  try {
    Node<R3>* const q[4] = {q0, q1, q2, q3};
    // A repeated corner cannot make a face.
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (q[i] == q[j]) return false;
    Edge* const d[2] = {q0->edgeTo(q2), q1->edgeTo(q3)};
    if (!d[0] && !d[1]) return false;
    const bool both = d[0] && d[1];
    int c = d[0] ? 0 : 1;
    // With both diagonals present, the sign of the tetrahedron (q0, q1, q2, q3) picks c: negative
    // takes q1-q3, else q0-q2. c is the diagonal that must be free of supercells, o the other.
    if (both) c = fc_geom::tetraDeterminant(q0->point, q1->point, q2->point, q3->point) < 0.0 ? 1 : 0;
    const int o = 1 - c;
    const int kc = edgeKindOf(d[c]);
    // Kind 1 or 3 means the chosen diagonal is a side of, or lies inside, an existing supercell.
    if (kc == 1 || kc == 3) return false;
    if (both && edgeKindOf(d[o]) == 1) return false;

    // The expected triangles of each diagonal, as (from, to, apex) of
    // their outward order: diagonal j splits off q[j+3] and q[j+1].
    CellFace tri[2][2];
    bool taken = false;
    bool boundary[2][2] = {{false, false}, {false, false}};
    for (int j = 0; j < 2; ++j) {
      if (!d[j]) continue;
      Node<R3>* const a = q[j];
      Node<R3>* const b = q[j + 2];
      const Node<R3>* const from[2] = {a, b};
      const Node<R3>* const to[2] = {b, a};
      // For j = 0 the triangles are (q0, q2, q3) and (q2, q0, q1); for j = 1 they are (q1, q3, q0)
      // and (q3, q1, q2).
      const Node<R3>* const apex[2] = {q[(j + 3) % 4], q[j + 1]};
      int onBoundary = 0;
      for (int s = 0; s < 2; ++s) {
        tri[j][s] = fc_mesh_search3::cellRunning(*d[j], from[s], to[s], apex[s]);
        if (!tri[j][s].cell) return false;
        if (tri[j][s].cell->supercell) {
          // A supercell may hold only o's triangles, and only when c exists too; the face is then
          // built from c's triangles.
          if (!both || j == c) return false;
          taken = true;
        }
        boundary[j][s] = tri[j][s].opposite().cell == nullptr;
        onBoundary += boundary[j][s] ? 1 : 0;
      }
      // A face that is half on the domain boundary and half inside is refused.
      if (onBoundary == 1) return false;
    }

    QuadFace r;
    auto result = [&](int j) {
      r.diagonal = d[j];
      r.diagonalIndex = j;
      r.tri[0] = tri[j][0];
      r.tri[1] = tri[j][1];
    };
    if (!both) {
      result(c);
    } else if (taken) {
      result(c);
    } else {
      // Both diagonals made of triangles: a flat cell X must span the four
      // corners, its faces being o's triangles and facing c's.
      Cell* const x = tri[c][0].opposite().cell;
      if (!x || tri[c][1].opposite().cell != x || tri[o][0].cell != x || tri[o][1].cell != x) return false;
      result(o);
      if (boundary[o][0] || boundary[o][1] || boundary[c][0] || boundary[c][1]) {
        // On the domain boundary the flat cell itself closes the element.
        const int ko = edgeKindOf(d[o]);
        if (ko == 1 || ko == 3) return false;
      } else {
        // Inside the domain the face is made of the flat cell X's faces, with c's diagonal lying
        // beneath them.
        r.coveredDiagonal = d[c];
        r.sliver = 1;
      }
    }
    // Only these fields are copied: corner, sideA and sideB in out keep their values, and a result
    // without a sliver writes a null coveredDiagonal and sliver 0.
    if (out) {
      out->diagonal = r.diagonal;
      out->coveredDiagonal = r.coveredDiagonal;
      out->diagonalIndex = r.diagonalIndex;
      out->sliver = r.sliver;
      out->tri[0] = r.tri[0];
      out->tri[1] = r.tri[1];
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12503461");
  }
}

int findCornerQuads(Node<R3>* P, Edge* e1, Edge* e2, Node<R3>* const exclude[4], QuadFace out[maxCornerQuads]) {
  try {
    if (!P || !e1 || !e2) fc_out_log::fail();
    Node<R3>* const A0 = otherEnd(e1, P);
    Node<R3>* const A1 = otherEnd(e2, P);
    // Edges that do not end at P give no quadrilateral.
    if (!A0 || !A1) return 0;
    const double limit = quadCosLimit();
    // The angle at P is not tested; Q, A0 and A1 are each tested between their two neighbours in
    // (P, A0, Q, A1).
    auto anglesFit = [&](const Node<R3>* Q) {
      return cornerAngleFits(Q, A0, A1, limit) && cornerAngleFits(A0, P, Q, limit) &&
             cornerAngleFits(A1, P, Q, limit);
    };
    int found = 0;
    // Records the quadrilateral; false once a 51st has been accepted.
    auto accept = [&](const QuadFace& r) {
      if (found == maxCornerQuads) return false;
      out[found++] = r;
      return true;
    };

    const CellFace c0 = fc_mesh_search3::cellRunning(*e1, P, A0, A1);
    if (c0.cell) {
      // The triangle (P, A0, A1) exists: the quadrilateral continues it
      // across A0-A1.
      Edge* const diagonal = faceEdgeBetween(c0, A0, A1);
      // A found face must match c0 in lying inside the domain or on its boundary, so the
      // quadrilateral never mixes a boundary triangle with an inner one.
      const bool c0Inner = c0.opposite().cell != nullptr;
      // The edge's hub is a ring with the hub itself as sentinel; owners that are not cells are
      // skipped.
      for (const circular_connector* link = diagonal->hub.next; link != &diagonal->hub; link = link->next) {
        Cell* const cell = de::toCell(link->owner);
        if (!cell) continue;
        const int f = fc_mesh_search3::faceRunning(*cell, A1, A0);
        if (f < 0) continue;
        const CellFace t{cell, f};
        // The face runs A1, A0, Q, the reverse way across the diagonal from c0's P, A0, A1; Q == P
        // is c0's own side.
        Node<R3>* const Q = apexOf(t, A0);
        if (Q == P || (t.opposite().cell != nullptr) != c0Inner) continue;
        if (excluded(Q, exclude)) continue;
        if (!isQuadFlat(A0, Q, A1, P) || !anglesFit(Q)) continue;
        QuadFace r;
        // findQuadTriangles gets the rotation (A0, Q, A1, P) and fills the diagonal and triangles;
        // only the corner and sides are added here.
        if (!findQuadTriangles(A0, Q, A1, P, &r)) continue;
        r.corner = Q;
        r.sideA = faceEdgeBetween(t, A0, Q);
        r.sideB = faceEdgeBetween(t, Q, A1);
        if (!accept(r)) return maxCornerQuads;
      }
      return found;
    }

    // No such triangle: the quadrilateral is split by a diagonal from P.
    for (const circular_connector* link = e1->hub.next; link != &e1->hub; link = link->next) {
      Cell* const cell = de::toCell(link->owner);
      // Cells already in a supercell cannot supply the triangle (P, A0, Q).
      if (!cell || cell->supercell) continue;
      const int f = fc_mesh_search3::faceRunning(*cell, P, A0);
      if (f < 0) continue;
      const CellFace t{cell, f};
      Node<R3>* const Q = apexOf(t, A0);
      if (Q == A1) fc_out_log::fail();  // the walk above would have found it
      if (excluded(Q, exclude)) continue;
      // Q must lie inside the angle at P, so the diagonal P-Q runs between the two legs.
      if (!insideAngle(P->point, A0->point, A1->point, Q->point)) continue;
      if (!isQuadFlat(P, A0, Q, A1)) continue;
      Edge* const diagonal = faceEdgeBetween(t, Q, P);
      // t2 is the face running from P to Q with apex A1, the second half of the quadrilateral.
      const CellFace t2 = fc_mesh_search3::cellRunning(*diagonal, P, Q, A1, true);
      if (!t2.cell || (t2.opposite().cell != nullptr) != (t.opposite().cell != nullptr)) continue;
      if (!anglesFit(Q)) continue;
      QuadFace r;
      r.diagonal = diagonal;
      // Index 1 because in the rotation (A0, Q, A1, P) used by the first path, P-Q joins q1 and
      // q3.
      r.diagonalIndex = 1;
      r.tri[0] = t;
      r.tri[1] = t2;
      r.corner = Q;
      r.sideA = faceEdgeBetween(t, A0, Q);
      r.sideB = faceEdgeBetween(t2, Q, A1);
      if (!accept(r)) return maxCornerQuads;
    }
    return found;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12576133");
  }
}

}  // namespace fc_hex
