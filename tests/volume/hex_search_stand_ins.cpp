// Stand-ins, for the hexahedron and prism search's tests, of the parts it
// calls that the library does not hold yet: quadrilateral face recognition
// and supercell creation. They are plain and strict enough for the small
// hand-built meshes of the tests (no flat tetrahedra on faces, no faces
// shared with other supercells); they go when the real parts land.

#include <cmath>
#include <vector>

#include "core/mark_bits.h"
#include "core/ring.h"
#include "geometry/geom.h"
#include "services/sys.h"
#include "volume/hex_search.h"
#include "volume/mesh_rings.h"

namespace {

R3 sub(const Node<R3>* a, const Node<R3>* b) { return fc_math::sub(a->point, b->point); }

R3 cross(const R3& u, const R3& v) {
  return R3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double dot(const R3& u, const R3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

// The normals of (a, b, c) and (c, d, a) within 45 degrees of each other.
bool splitFlat(Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d) {
  // n1 and n2 are the normals of the two triangles on either side of the diagonal a-c, taken in
  // the same turning order, so a flat convex quad gives parallel normals.
  const R3 n1 = cross(sub(b, a), sub(c, a));
  const R3 n2 = cross(sub(d, c), sub(a, c));
  // The square root of the product of squared lengths is |n1||n2|; a zero-area triangle makes it
  // 0, which is rejected before the division.
  const double l = std::sqrt(dot(n1, n1) * dot(n2, n2));
  // 0.7071067811865476 is cos 45 degrees: normals 30 degrees apart give 0.866 and pass, 60 degrees
  // apart give 0.5 and fail.
  return l > 0.0 && dot(n1, n2) / l >= 0.7071067811865476;
}

// The cell inside the triangle's outward order, or {null, 0}.
CellFace inner(Node<R3>* a, Node<R3>* b, Node<R3>* c) { return FaceCells(a, b, c, 0).side[0]; }

// Indexed by candidate.kind in createFromCandidate, so its order follows the supercell kind
// values.
constexpr std::uint64_t kKindMark[4] = {MARK_SUPER_CELL_TET, MARK_SUPER_CELL_HEX, MARK_SUPER_CELL_PRISM,
                                        MARK_SUPER_CELL_PYRAMID};

}  // namespace

namespace fc_hex {

bool isQuadFlat(Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d) {
  // The quad must be flat when split along either diagonal, first a-c and then b-d.
  return splitFlat(a, b, c, d) && splitFlat(b, c, d, a);
}

bool checkQuadAngles(Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d) {
  Node<R3>* const q[4] = {a, b, c, d};
  const double limit = fc_sys::sysEnv().configuration.cosMaxAngleForQuad;
  for (int k = 0; k < 4; ++k) {
    // At corner q[k], u runs to the next corner and v to the previous one; a corner whose |cosine|
    // is below the configured limit rejects the quad.
    const R3 u = sub(q[(k + 1) % 4], q[k]);
    const R3 v = sub(q[(k + 3) % 4], q[k]);
    const double cosine = dot(u, v) / std::sqrt(dot(u, u) * dot(v, v));
    if (limit > std::fabs(cosine)) return false;
  }
  return true;
}

bool findQuadTriangles(Node<R3>* q0, Node<R3>* q1, Node<R3>* q2, Node<R3>* q3, QuadFace* out) {
  if (q0 == q1 || q0 == q2 || q0 == q3 || q1 == q2 || q1 == q3 || q2 == q3) return false;
  Edge* const d[2] = {q0->edgeTo(q2), q1->edgeTo(q3)};
  // At least one diagonal, q0-q2 or q1-q3, must already be a mesh edge.
  if (!d[0] && !d[1]) return false;
  // With both diagonals present the sign of the determinant of the four corners picks one, else
  // the only one present is used; e.g. only q1-q3 existing gives c = 1.
  const int c = d[0] && d[1] ? (fc_geom::tetraDeterminant(q0->point, q1->point, q2->point, q3->point) < 0 ? 1 : 0)
                             : (d[0] ? 0 : 1);
  // A kind-4 diagonal is reclassified first, so kinds 1 and 3 are tested on its fresh value.
  if (d[c]->kind == 4) d[c]->classifyBySupercell();
  if (d[c]->kind == 1 || d[c]->kind == 3) return false;
  // The two triangles on either side of the chosen diagonal, each looked up for the cell on its
  // inner side.
  const CellFace tri[2] = {c == 0 ? inner(q0, q2, q3) : inner(q1, q3, q0),
                           c == 0 ? inner(q2, q0, q1) : inner(q3, q1, q2)};
  int open = 0;
  for (const CellFace& t : tri) {
    if (t.cell == nullptr || t.cell->supercell != nullptr) return false;
    // Counts triangles with no cell beyond them; exactly one such open triangle refuses the quad,
    // while both open or both closed pass.
    if (t.opposite().cell == nullptr) ++open;
  }
  if (open == 1) return false;
  if (out) {
    out->diagonal = d[c];
    out->coveredDiagonal = nullptr;
    out->tri[0] = tri[0];
    out->tri[1] = tri[1];
    out->diagonalIndex = c;
    out->sliver = 0;
  }
  return true;
}

int findCornerQuads(Node<R3>* p, Edge* e1, Edge* e2, Node<R3>* const exclude[4], QuadFace out[]) {
  // Other end of e from p, or null when e does not touch p.
  const auto far = [p](Edge* e) -> Node<R3>* {
    return e->endNode(0) == p ? e->endNode(1) : e->endNode(1) == p ? e->endNode(0) : nullptr;
  };
  Node<R3>* const a0 = far(e1);
  Node<R3>* const a1 = far(e2);
  if (!a0 || !a1) return 0;
  int n = 0;
  std::vector<std::pair<Edge*, Node<R3>*>> around;
  fc_mesh3::forEachEdgeAtNode(a0, [&](Edge* e, Node<R3>* q) { around.push_back({e, q}); });
  for (auto [sideA, q] : around) {
    // The fourth corner q must differ from p and a1, have an id below that of exclude[0] and be
    // none of the other excluded nodes.
    if (q == p || q == a1 || !(q->id < exclude[0]->id)) continue;
    if (q == exclude[1] || q == exclude[2] || q == exclude[3]) continue;
    Edge* const sideB = q->edgeTo(a1);
    // The quad is tried in the order p, a0, q, a1, with q-a1 as its closing side.
    if (!sideB || !isQuadFlat(p, a0, q, a1) || !checkQuadAngles(p, a0, q, a1)) continue;
    QuadFace record;
    if (!findQuadTriangles(p, a0, q, a1, &record)) continue;
    record.corner = q;
    record.sideA = sideA;
    record.sideB = sideB;
    out[n++] = record;
    // out must hold maxCornerQuads records; the scan stops once it is full.
    if (n == maxCornerQuads) break;
  }
  return n;
}

supercell* createFromCandidate(const SupercellCandidate& candidate) {
  // Twelve boundary triangles for a hexahedron (six quads of two each), eight for a prism (three
  // quads and two triangles).
  const int triangles = candidate.kind == SUPERCELL_HEX ? 12 : candidate.kind == SUPERCELL_PRISM ? 8 : 0;
  std::vector<Cell*> members;
  const auto isBoundary = [&](const Cell* cell, int f) {
    for (int t = 0; t < triangles; ++t)
      if (candidate.tri[t].cell == cell && candidate.tri[t].face == f) return true;
    return false;
  };
  const auto add = [&](Cell* cell) {
    for (Cell* m : members)
      if (m == cell) return;
    members.push_back(cell);
  };
  for (int t = 0; t < triangles; ++t) {
    // Each boundary triangle must name a cell not yet in a supercell; otherwise nothing is built.
    if (!candidate.tri[t].cell || candidate.tri[t].cell->supercell) return nullptr;
    add(candidate.tri[t].cell);
  }
  // Flood fill from the boundary cells across every face that is not a boundary triangle; the
  // index loop is needed because members grows while it runs.
  for (std::size_t k = 0; k < members.size(); ++k)
    for (int f = 0; f < 4; ++f) {
      Cell* const across = members[k]->neighbours[f].cell;
      if (!across || isBoundary(members[k], f)) continue;
      // A neighbour already grouped, or reaching 96 members, aborts before any cell is changed.
      if (across->supercell || members.size() == 96) return nullptr;
      add(across);
    }
  auto* group = new supercell;
  group->kind = candidate.kind;
  for (int k = 0; k < 8; ++k) group->nodes[k] = candidate.nodes[k];
  if (members.size() > supercell::inlineMemberCount) group->members = new Cell*[members.size()];
  for (Cell* cell : members) {
    group->members[group->count++] = cell;
    cell->supercell = group;
    // Members are marked with their kind and as protected, and all their edges get kind 4.
    cell->mark |= kKindMark[candidate.kind] | MARK_PROTECTED;
    for (int e = 0; e < 6; ++e) cell->edge(e)->kind = 4;
  }
  return group;
}

}  // namespace fc_hex
