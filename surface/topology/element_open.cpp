#include "surface/topology/element_open.h"

#include <cstdint>
#include <vector>

#include "core/face_fan.h"
#include "core/link.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/quad.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/edit_guards.h"

namespace fc_tpl2 {

namespace {

using guard::kCos45;
using guard::kFixingMarks;

constexpr std::uint64_t kFanBarrier = MARK_REQUIRED | MARK_RIDGE;

// The unit normal of (a, b, c), negated when asked; false when it has none
// of non-zero length.
bool normalOf(const R3& a, const R3& b, const R3& c, bool negate, R3& out) {
  bool ok = false;
  const double length = fc_math::triangleNormal(a, b, c, &out, &ok);
  if (negate) out = fc_math::negate(out);
  return ok && length != 0.0;
}

// The fan of one call; kept between calls so that its storage is reused
// (the library runs in its caller's thread alone).
NodeSector& fanScratch() {
  static NodeSector fan;
  return fan;
}

// elementOpen; with aroundOnly true, only its tests of the faces around C,
// changing nothing.
bool openElement(Node<R3>* p, Node<R3>* c, Node<R3>* q, const R3* point, Node<R3>** newNode, bool aroundOnly) {
  try {
    if (!point) fc_out_log::fail();
    if (newNode) *newNode = nullptr;
    if (!p || !c || !q || p == c || c == q || p == q) return false;
    const R3 to = *point;
    if (!guard::isFinite(to)) return false;

    // The two edges: side 0 holds the fan's bounding faces, side 1
    // (when present) the faces beyond.
    const EdgeFaces e0(p, c, 1);
    const EdgeFaces e1(c, q, 1);
    if (!e0.hasFace() || !e1.hasFace()) return false;
    for (const EdgeFaces* e : {&e0, &e1})
      if (e->side[0].face && e->side[1].face && e->side[0].face->quadEdge == e->side[0].edge) return false;
    Face<R3>* const f0 = e0.side[0].face;
    Face<R3>* const f1 = e1.side[0].face;
    if (!f0 || !f1) return false;
    const int i0 = e0.side[0].edge;  // P-C in f0
    const int i1 = e1.side[0].edge;  // C-Q in f1
    Node<R3>* const beyond0 = e0.side[1].face ? e0.side[1].face->cornerNode((e0.side[1].edge + 2) % 3) : nullptr;
    Node<R3>* const beyond1 = e1.side[1].face ? e1.side[1].face->cornerNode((e1.side[1].edge + 2) % 3) : nullptr;

    // The fan from f0 to f1, stopping only at P and Q. Its bounding
    // edges P-C and C-Q may be open or marked; the edges it crosses may not.
    NodeSector& fan = fanScratch();
    int stops = 0;
    int border = 0;
    int marked = 0;
    const int count = fc_mesh_search2::walkNodeFan(c, f0, &fan, nullptr, 0, p, q, kFanBarrier, &stops, &border,
                                                   &marked, nullptr);
    if (count == 0 || stops != 2 || fan.faces.front() != f1 || fan.faces.back() != f0) return false;
    border -= (f0->neighbours[i0].face ? 0 : 1) + (f1->neighbours[i1].face ? 0 : 1);
    marked -= ((f0->edgeMarks[i0] & kFanBarrier) ? 1 : 0) + ((f1->edgeMarks[i1] & kFanBarrier) ? 1 : 0);
    if (border > 0 || marked > 0) return false;

    // Nothing in the fan may be fixed.
    for (const Face<R3>* f : fan.faces) {
      if (f->mark & kFixingMarks) return false;
      const int k = f->cornerOf(c);
      if (f->cornerNode((k + 1) % 3) != q && (f->edgeMarks[k] & kFixingMarks)) return false;
    }

    // The new triangles, and the faces beyond the two edges beside them.
    R3 normals[2];  // of (P, C, N) and (Q, N, C)
    if (!normalOf(p->point, c->point, to, false, normals[0])) return false;
    if (!normalOf(q->point, c->point, to, true, normals[1])) return false;
    R3 beside;
    if (beyond0 && (!normalOf(beyond0->point, c->point, p->point, false, beside) ||
                    !(fc_math::dot(beside, normals[0]) >= kCos45)))
      return false;
    if (beyond1 && (!normalOf(beyond1->point, c->point, q->point, true, beside) ||
                    !(fc_math::dot(beside, normals[1]) >= kCos45)))
      return false;

    // The fan faces with C at the point. Near the rim of a solid thinner
    // than the triangles the point can lie across the rim, where a fan face
    // keeps its shape but faces away from the surface at its other corners;
    // the new node has no normal yet, so its own corner is not judged.
    for (const Face<R3>* f : fan.faces) {
      if (guard::shapeTestedHere(f, c) && !guard::moveKeepsShape(f, c, to, normals, 2)) return false;
      if (guard::turnsAgainstNodeNormals(f, c, to, nullptr)) return false;
    }
    if (aroundOnly) return true;

    // The fan faces at the new node and the two new triangles may not
    // meet another part of a watched surface (the far side of a wall
    // thinner than the opening is wide).
    Facet<R3>& facet = guard::facetOf(f0);
    crossing::EditBox box(to);
    box.add(p->point);
    box.add(q->point);
    box.add(c->point);
    for (const Face<R3>* f : fan.faces)
      for (int i = 0; i < 3; ++i) box.add(f->cornerNode(i)->point);
    if (crossing::watchesBox(facet, box)) {
      std::vector<crossing::Planned> planned;
      for (const Face<R3>* f : fan.faces) {
        crossing::Planned moved;
        moved.face = f;
        for (int i = 0; i < 3; ++i) {
          const Node<R3>* const x = f->cornerNode(i);
          moved.node[i] = x == c ? nullptr : x;
          moved.point[i] = x == c ? to : x->point;
        }
        planned.push_back(moved);
      }
      crossing::Planned made[2];
      made[0].node[0] = p, made[0].node[1] = c, made[0].point[0] = p->point, made[0].point[1] = c->point;
      made[1].node[0] = q, made[1].node[2] = c, made[1].point[0] = q->point, made[1].point[2] = c->point;
      made[0].point[2] = to;
      made[1].point[1] = to;
      planned.push_back(made[0]);
      planned.push_back(made[1]);
      if (crossing::wouldCross(facet, planned.data(), static_cast<int>(planned.size()), nullptr, 0)) return false;
    }

    // Commit.
    const std::uint64_t word0 = f0->edgeMarks[i0];
    const std::uint64_t word1 = f1->edgeMarks[i1];
    const bool open0 = !e0.side[1].face;
    const bool open1 = !e1.side[1].face;
    const std::uint16_t group[2] = {f0->group, f1->group};
    const std::uint16_t material[2] = {f0->material, f1->material};
    guard::TemporaryMark keepC(c, MARK_AUTODELETE_LOCK);
    // On a caller's patch the new node takes its patch position from the
    // corner it opens and its two neighbours, as a node put into a face does.
    Node<R3>* const n = guard::addSurfaceNode(facet, to, p, c, q);
    for (Face<R3>* f : fan.faces) {
      guard::TemporaryMark keepQuad(f, MARK_AUTODISCONNECT_LOCK);
      const int k = f->cornerOf(c);
      fc_link::disconnect_face_node(f, k, false);
      if (!fc_link::connect_face_node(f, k, n)) {
        fc_out_log::message(fc_out_log::MK_INTERNAL, "*elementOpen call of *connect_face_node failed",
                            fc_out_log::TO_BOTH);
        fc_out_log::fail();
      }
      keepQuad.release();
    }
    Face<R3>* const tp = facet.addFace(p, c, n);
    Face<R3>* const tq = facet.addFace(q, n, c);
    if (!tp || !tq) fc_out_log::fail();
    tp->group = group[0];
    tp->material = material[0];
    tq->group = group[1];
    tq->material = material[1];
    // N-P and Q-N lie against moved fan faces, whose old P-C and C-Q words
    // the linking gave them; those words stay with P-C and C-Q.
    tp->setEdgeMark(2, ~std::uint64_t{0}, false, true);
    tq->setEdgeMark(0, ~std::uint64_t{0}, false, true);
    if (open0) tp->setEdgeMark(0, word0, true, true);
    if (open1) tq->setEdgeMark(2, word1, true, true);
    quad::syncQuadEdgeMarks(tp);
    quad::syncQuadEdgeMarks(tq);
    for (Face<R3>* f : fan.faces) crossing::refresh(f);
    crossing::refresh(tp);
    crossing::refresh(tq);
    keepC.release();
    for (Node<R3>* x : {p, c, q, n}) guard::forgetOpenEdges(x);
    if (newNode) *newNode = n;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.41330223");
  }
}

}  // namespace

// No tags of their own: the errors of openElement pass through.
bool elementOpen(Node<R3>* p, Node<R3>* c, Node<R3>* q, const R3* point, Node<R3>** newNode) {
  return openElement(p, c, q, point, newNode, false);
}

bool elementOpenFitsAround(Node<R3>* p, Node<R3>* c, Node<R3>* q, const R3& point) {
  return openElement(p, c, q, &point, nullptr, true);
}

}  // namespace fc_tpl2
