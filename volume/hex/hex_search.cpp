#include "volume/hex/hex_search.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/mark_bits.h"
#include "core/tet_numbering.h"
#include "geometry/geom.h"
#include "geometry/mesh_quality.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "volume/tet/mesh_rings.h"

namespace {

using NodeP = Node<R3>*;

using fc_supercell_tables::hexFaceEdges;
using fc_supercell_tables::prismFaceEdges;

enum class Trial { failed, collected, created, refused };

double cosAngle(const R3& u, const R3& v) {
  const double uu = u.x * u.x + u.y * u.y + u.z * u.z;
  const double vv = v.x * v.x + v.y * v.y + v.z * v.z;
  if (uu == 0.0 || vv == 0.0) return std::nan("");
  return (u.x * v.x + u.y * v.y + u.z * v.z) / std::sqrt(uu * vv);
}

R3 from(const Node<R3>* corner, const Node<R3>* to) { return fc_math::sub(to->point, corner->point); }

// The max_angle_for_quad test of the angle at a corner between the legs to
// a and b: it fails when the configured cosine exceeds |cos| of the angle
// (never, for a configured angle above 90 degrees). A leg of zero length
// fails.
bool cornerAngleHolds(const Node<R3>* corner, const Node<R3>* a, const Node<R3>* b) {
  const double c = cosAngle(from(corner, a), from(corner, b));
  if (std::isnan(c)) return false;
  return !(fc_sys::sysEnv().configuration.cosMaxAngleForQuad > std::fabs(c));
}

// The angle at the corner between the legs to a and b is at most 135 degrees.
bool within135(const Node<R3>* corner, const Node<R3>* a, const Node<R3>* b) {
  return cosAngle(from(corner, a), from(corner, b)) >= fc_hex::cosMaxPrismAngle;
}

bool triangleWithin135(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c) {
  return within135(a, b, c) && within135(b, c, a) && within135(c, a, b);
}

// k D^(2/3) / (sum of the squared leg lengths) for the corner and its three
// legs' far ends; D must be positive.
double cornerQuality(double k, double d, const Node<R3>* corner, const Node<R3>* a, const Node<R3>* b,
                     const Node<R3>* c) {
  const auto sq = [&](const Node<R3>* n) {
    const R3 v = from(corner, n);
    return v.x * v.x + v.y * v.y + v.z * v.z;
  };
  const double s = sq(a) + sq(b) + sq(c);
  if (s == 0.0) return 0.0;
  return k * std::cbrt(d * d) / s;
}

double determinant(const Node<R3>* a, const Node<R3>* b, const Node<R3>* c, const Node<R3>* d) {
  return fc_geom::tetraDeterminant(a->point, b->point, c->point, d->point);
}

bool directive(const Edge* e) { return e != nullptr && e->hasMark(MARK_DIRECTIVE_EDGE); }

// Calls visit(edge, far node) for the edges at the node in ring order until
// it answers false; false when it did.
template <class Visit> bool eachEdgeAt(const Node<R3>* node, Visit&& visit) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_EDGE) continue;
    Edge* const edge = static_cast<Edge*>(link->owner);
    if (!visit(edge, edge->endNode(link->slot == 0 ? 1 : 0))) return false;
  }
  return true;
}

// Calls visit(cell, face, apex) for each cell around the edge, in ring order,
// that has a face in whose outward order the edge runs from u to v (apex the
// face's third node), until it answers false.
template <class Visit> void eachFaceRunning(const Edge* edge, const Node<R3>* u, const Node<R3>* v,
                                            Visit&& visit) {
  for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    Cell* const cell = static_cast<Cell*>(link->owner);
    const int opposite = 5 - static_cast<int>(link->slot);
    for (int k = 0; k < 2; ++k) {
      const int f = fc_tet::edgeNode[opposite][k];
      const int* row = fc_tet::faceNode[f];
      int r = 0;
      while (r < 3 && cell->node(row[r]) != u) ++r;
      if (r == 3) fc_out_log::fail();  // the cell holds the edge, so both faces hold u
      if (cell->node(row[(r + 1) % 3]) != v) continue;
      if (!visit(cell, f, cell->node(row[(r + 2) % 3]))) return;
      break;
    }
  }
}

// The edge of the cell joining two of its nodes.
Edge* cellEdge(const Cell* cell, const Node<R3>* a, const Node<R3>* b) {
  return cell->edge(fc_tet::nodePairEdge.edge[cell->cornerOf(a)][cell->cornerOf(b)]);
}

// What the two searches share: the selector's tests of edges and faces, and
// where a found element goes.
class Search {
 public:
  Search(int mode, const Tet2HexSelector& selector, CandidateMap* map, int edgeCount)
      : mode_(mode), selector_(selector), map_(map), everyEdge_(selector.minDirectiveEdges == edgeCount) {
    if ((mode != fc_hex::SEARCH_COLLECT && mode != fc_hex::SEARCH_CREATE) ||
        (mode == fc_hex::SEARCH_COLLECT && map == nullptr))
      fc_out_log::fail();
  }

  // Neither a face diagonal nor an inner edge of a supercell, and directive
  // when the selector asks for every edge.
  bool passes(Edge* e) const {
    if (e == nullptr) return false;
    if (e->kind == 4) e->classifyBySupercell();
    if (e->kind == 2 || e->kind == 3) return false;
    return !everyEdge_ || directive(e);
  }
  bool sidesPass(const QuadFace& q) const { return passes(q.sideA) && passes(q.sideB); }

  // Runs the walk over the mesh edges; fromEdge(M, C0, C1) for each passing
  // edge with its higher-id end first.
  template <class FromEdge> int run(Mesh* mesh, FromEdge&& fromEdge) {
    const de_list* edges = mesh->edges ? mesh->edges->children() : nullptr;
    if (edges == nullptr) return 0;
    std::int64_t passing = 0;
    for (DE* child : *edges) {
      Edge* const m = static_cast<Edge*>(child);
      if (!passes(m)) continue;
      if (passing++ % 1000 == 0 && fc_run_control::isInterrupted()) break;
      NodeP a = m->endNode(0);
      NodeP b = m->endNode(1);
      if (a == nullptr || b == nullptr) continue;
      if (a->id < b->id) std::swap(a, b);
      fromEdge(m, a, b);
    }
    return created_;
  }

  // A directive face: every edge directive and, for a quadrilateral, its
  // diagonals (the covered one of a flat tetrahedron too) not.
  static bool directiveFace(Edge* const* elementEdges, const int* faceEdges, int size, const QuadFace* q) {
    for (int k = 0; k < size; ++k)
      if (!directive(elementEdges[faceEdges[k]])) return false;
    if (q == nullptr) return true;
    return !directive(q->diagonal) && !(q->sliver != 0 && directive(q->coveredDiagonal));
  }

  // The quadrilateral closes into a face of the element: its triangles, flat,
  // its corner angles within the bound.
  static bool quadFace(NodeP a, NodeP b, NodeP c, NodeP d, QuadFace& out) {
    out = QuadFace{};
    return fc_hex::findQuadTriangles(a, b, c, d, &out) && fc_hex::isQuadFlat(a, b, c, d) &&
           fc_hex::checkQuadAngles(a, b, c, d);
  }

  Trial deliver(const SupercellCandidate& candidate, const CandidateKey& key) {
    if (mode_ == fc_hex::SEARCH_COLLECT) {
      map_->insert({key, candidate});
      return Trial::collected;
    }
    if (supercell::createFromCandidate(candidate) == nullptr) return Trial::refused;
    ++created_;
    return Trial::created;
  }

  const Tet2HexSelector& selector() const { return selector_; }

 private:
  int mode_;
  const Tet2HexSelector& selector_;
  CandidateMap* map_;
  bool everyEdge_;
  int created_ = 0;
};

// ---------------------------------------------------------------------------
// Hexahedra. Corners C0..C7 in the local numbering of the hexahedron: C0 the
// root, C1, C3, C4 its neighbours along M, w and I; the faces 0, 5 and 2 at
// the root come from the corner quadrilaterals, 1, 3 and 4 are closed last.

class HexSearch {
 public:
  HexSearch(int mode, const Tet2HexSelector& selector, CandidateMap* map) : s_(mode, selector, map, 12) {}

  int run(Mesh* mesh) {
    return s_.run(mesh, [&](Edge* m, NodeP c0, NodeP c1) { fromEdge(m, c0, c1); });
  }

 private:
  void fromEdge(Edge* m, NodeP c0, NodeP c1) {
    eachEdgeAt(c0, [&](Edge* w, NodeP c3) {
      if (c3 == c1 || !(c3->id < c1->id) || !s_.passes(w) || !cornerAngleHolds(c0, c1, c3)) return true;
      fromCorner(m, w, c0, c1, c3);  // made or not, the next w
      return true;
    });
  }

  // The edges I at the root that complete the corner of M and w; true when
  // an element was created (the search moves on to the next w).
  bool fromCorner(Edge* m, Edge* w, NodeP c0, NodeP c1, NodeP c3) {
    const double minQuality = s_.selector().minQuality;
    // Face 0 does not depend on I but for the exclusion of C4: its
    // quadrilaterals are found once for the corner of M and w, and each I
    // takes those whose corner is not C4, which is the list a search
    // excluding C4 finds, unless the list is full (a search excluding C4
    // might then find one more: it runs again). Without any, no I can
    // close the corner: on a mesh with a node of very high valence (the
    // boundary-only mesh of a sphere is a fan from one node) this keeps the
    // search from trying every pair of edges at that node.
    NodeP const corner[4] = {c0, c1, c3, c3};
    const int found0 = fc_hex::findCornerQuads(c0, w, m, corner, cornerFace0_);
    if (found0 == 0) return false;
    return !eachEdgeAt(c0, [&](Edge* i, NodeP c4) {
      if (c4 == c1 || c4 == c3 || !(c4->id < c0->id) || !(c4->id < c1->id) || !s_.passes(i)) return true;
      if (!cornerAngleHolds(c0, c4, c3) || !cornerAngleHolds(c0, c4, c1)) return true;
      const double d = determinant(c0, c1, c3, c4);
      if (!(d > 0.0) || cornerQuality(fc_hex::hexCornerFactor, d, c0, c1, c3, c4) < minQuality) return true;
      NodeP const exclude[4] = {c0, c1, c3, c4};
      if (found0 == fc_hex::maxCornerQuads) {
        n0_ = fc_hex::findCornerQuads(c0, w, m, exclude, face0_);
      } else {
        n0_ = 0;
        for (int k = 0; k < found0; ++k)
          if (cornerFace0_[k].corner != c4) face0_[n0_++] = cornerFace0_[k];
      }
      if (n0_ == 0) return true;
      n5_ = fc_hex::findCornerQuads(c0, i, w, exclude, face5_);
      if (n5_ == 0) return true;
      n2_ = fc_hex::findCornerQuads(c0, m, i, exclude, face2_);
      if (n2_ == 0) return true;
      Edge* const legs[3] = {m, w, i};
      NodeP const corners[4] = {c0, c1, c3, c4};
      return !closeCorner(legs, corners);
    });
  }

  // legs M, w, I; corners C0, C1, C3, C4.
  bool closeCorner(Edge* const legs[3], NodeP const corners[4]) {
    NodeP const c0 = corners[0], c1 = corners[1], c3 = corners[2], c4 = corners[3];
    for (int a = 0; a < n0_; ++a) {
      const QuadFace& r0 = face0_[a];
      if (r0.corner == c4 || !s_.sidesPass(r0)) continue;
      NodeP const c2 = r0.corner;
      const bool made = !eachEdgeAt(c2, [&](Edge* d, NodeP c6) {
        if (c6 == c0 || c6 == c1 || c6 == c3 || c6 == c4 || !(c6->id < c0->id) || !s_.passes(d)) return true;
        return eachEdgeAt(c6, [&](Edge* x, NodeP t) {
          if (t == c0 || t == c1 || t == c2 || t == c3 || t == c4 || !s_.passes(x)) return true;
          const QuadFace* r5 = nullptr;
          for (int b = 0; b < n5_ && r5 == nullptr; ++b)
            if (face5_[b].corner == t && s_.sidesPass(face5_[b])) r5 = &face5_[b];
          if (r5 == nullptr) return true;
          NodeP const c7 = t;
          return eachEdgeAt(c6, [&](Edge* y, NodeP u) {
            if (u == c0 || u == c1 || u == c2 || u == c3 || u == c4 || u == c7 || !s_.passes(y)) return true;
            for (int b = 0; b < n2_; ++b) {
              const QuadFace& r2 = face2_[b];
              if (r2.corner != u || !s_.sidesPass(r2)) continue;
              NodeP const c[8] = {c0, c1, c2, c3, c4, u, c6, c7};
              Edge* const e[12] = {legs[0], r0.sideB, r0.sideA, legs[1], r2.sideB, y,
                                   x,       r5->sideA, legs[2], r2.sideA, d,        r5->sideB};
              const Trial trial = element(c, e, r0, *r5, r2);
              if (trial == Trial::created) return false;
              if (trial != Trial::failed) break;
            }
            return true;
          });
        });
      });
      if (made) return true;
    }
    return false;
  }

  Trial element(NodeP const c[8], Edge* const e[12], const QuadFace& r0, const QuadFace& r5, const QuadFace& r2) {
    const Tet2HexSelector& sel = s_.selector();
    int directiveEdges = 0;
    for (int k = 0; k < 12; ++k) directiveEdges += directive(e[k]) ? 1 : 0;
    if (directiveEdges < sel.minDirectiveEdges) return Trial::failed;
    if (!Search::quadFace(c[4], c[5], c[6], c[7], face1_) || !Search::quadFace(c[1], c[2], c[6], c[5], face3_) ||
        !Search::quadFace(c[2], c[3], c[7], c[6], face4_))
      return Trial::failed;
    const QuadFace* const chosen[6] = {&r0, &face1_, &r2, &face3_, &face4_, &r5};
    int directiveFaces = 0;
    for (int f = 0; f < 6; ++f) directiveFaces += Search::directiveFace(e, hexFaceEdges[f], 4, chosen[f]) ? 1 : 0;
    if (directiveFaces < sel.minDirectiveFaces) return Trial::failed;
    const double shape = fc_mesh_quality::hexShape(c);
    if (!(shape >= sel.minQuality)) return Trial::failed;
    SupercellCandidate candidate;
    candidate.kind = SUPERCELL_HEX;
    for (int k = 0; k < 8; ++k) candidate.nodes[k] = c[k];
    for (int f = 0; f < 6; ++f) {
      candidate.tri[2 * f] = chosen[f]->tri[0];
      candidate.tri[2 * f + 1] = chosen[f]->tri[1];
      candidate.sliverFaces.set(f, chosen[f]->sliver != 0);
    }
    return s_.deliver(candidate, CandidateKey{static_cast<std::uint8_t>(directiveFaces),
                                              static_cast<std::uint8_t>(directiveEdges), shape});
  }

  Search s_;
  QuadFace face0_[fc_hex::maxCornerQuads], face5_[fc_hex::maxCornerQuads], face2_[fc_hex::maxCornerQuads];
  QuadFace cornerFace0_[fc_hex::maxCornerQuads];  // face 0 of the corner of M and w, C4 not excluded
  QuadFace face1_, face3_, face4_;
  int n0_ = 0, n5_ = 0, n2_ = 0;
};

// ---------------------------------------------------------------------------
// Prisms. Corners C0..C5 in the local numbering of the prism: the bottom
// triangle C0, C1, C2 (face 0) is a cell face at M, the side edge g leads to
// C3, the quadrilaterals at the root are faces 2 and 4, the top triangle C3,
// C4, C5 (face 1) a cell face at face 2's side C4-C3, and face 3 is closed last.

class PrismSearch {
 public:
  PrismSearch(int mode, const Tet2HexSelector& selector, CandidateMap* map) : s_(mode, selector, map, 9) {}

  int run(Mesh* mesh) {
    return s_.run(mesh, [&](Edge* m, NodeP c0, NodeP c1) { fromEdge(m, c0, c1); });
  }

 private:
  void fromEdge(Edge* m, NodeP c0, NodeP c1) {
    eachFaceRunning(m, c1, c0, [&](Cell* cell, int f, NodeP c2) {
      if (!(c2->id < c0->id)) return true;
      Edge* const e2 = cellEdge(cell, c0, c2);
      Edge* const e1 = cellEdge(cell, c2, c1);
      if (!s_.passes(e2) || !s_.passes(e1) || !triangleWithin135(c0, c1, c2)) return true;
      fromBottom(m, e1, e2, CellFace{cell, f}, c0, c1, c2);  // made or not, the next cell around M
      return true;
    });
  }

  bool fromBottom(Edge* m, Edge* e1, Edge* e2, CellFace bottom, NodeP c0, NodeP c1, NodeP c2) {
    const double minQuality = s_.selector().minQuality;
    return !eachEdgeAt(c0, [&](Edge* g, NodeP c3) {
      if (c3 == c1 || c3 == c2 || !(c3->id < c0->id) || !s_.passes(g)) return true;
      if (!within135(c0, c3, c1) || !within135(c0, c3, c2)) return true;
      const double d = determinant(c0, c1, c2, c3);
      if (!(d > 0.0) || cornerQuality(fc_hex::prismCornerFactor, d, c0, c1, c2, c3) < minQuality) return true;
      NodeP const exclude[4] = {c0, c1, c2, c3};
      n2_ = fc_hex::findCornerQuads(c0, m, g, exclude, face2_);
      if (n2_ == 0) return true;
      n4_ = fc_hex::findCornerQuads(c0, g, e2, exclude, face4_);
      if (n4_ == 0) return true;
      Edge* const legs[4] = {m, e1, e2, g};
      NodeP const corners[4] = {c0, c1, c2, c3};
      return !closeCorner(legs, corners, bottom);
    });
  }

  // legs M, e1, e2, g; corners C0..C3.
  bool closeCorner(Edge* const legs[4], NodeP const corners[4], CellFace bottom) {
    NodeP const c0 = corners[0], c1 = corners[1], c2 = corners[2], c3 = corners[3];
    for (int a = 0; a < n2_; ++a) {
      const QuadFace& r2 = face2_[a];
      if (r2.corner == c2 || !s_.sidesPass(r2)) continue;
      NodeP const c4 = r2.corner;
      bool made = false;
      eachFaceRunning(r2.sideB, c3, c4, [&](Cell* cell, int f, NodeP c5) {
        if (c5 == c0 || c5 == c1 || c5 == c2 || !(c5->id < c0->id)) return true;
        Edge* const e4 = cellEdge(cell, c4, c5);
        if (!s_.passes(e4) || !triangleWithin135(c3, c4, c5)) return true;
        for (int b = 0; b < n4_; ++b) {
          const QuadFace& r4 = face4_[b];
          if (r4.corner != c5 || !s_.sidesPass(r4)) continue;
          NodeP const c[6] = {c0, c1, c2, c3, c4, c5};
          Edge* const e[9] = {legs[0], legs[1], legs[2], r2.sideB, e4, r4.sideA, legs[3], r2.sideA, r4.sideB};
          const Trial trial = element(c, e, bottom, CellFace{cell, f}, r2, r4);
          if (trial == Trial::created) {
            made = true;
            return false;
          }
          if (trial != Trial::failed) break;
        }
        return true;
      });
      if (made) return true;
    }
    return false;
  }

  Trial element(NodeP const c[6], Edge* const e[9], CellFace bottom, CellFace top, const QuadFace& r2,
                const QuadFace& r4) {
    const Tet2HexSelector& sel = s_.selector();
    int directiveEdges = 0;
    for (int k = 0; k < 9; ++k) directiveEdges += directive(e[k]) ? 1 : 0;
    if (directiveEdges < sel.minDirectiveEdges) return Trial::failed;
    if (!Search::quadFace(c[1], c[2], c[5], c[4], face3_)) return Trial::failed;
    const QuadFace* const chosen[5] = {nullptr, nullptr, &r2, &face3_, &r4};
    int directiveFaces = 0;
    for (int f = 0; f < 5; ++f)
      directiveFaces += Search::directiveFace(e, prismFaceEdges[f], f < 2 ? 3 : 4, chosen[f]) ? 1 : 0;
    if (directiveFaces < sel.minDirectiveFaces) return Trial::failed;
    const double shape = fc_mesh_quality::prismShape(c);
    if (!(shape >= sel.minQuality)) return Trial::failed;
    SupercellCandidate candidate;
    candidate.kind = SUPERCELL_PRISM;
    for (int k = 0; k < 6; ++k) candidate.nodes[k] = c[k];
    candidate.tri[0] = bottom;
    candidate.tri[1] = top;
    for (int f = 2; f < 5; ++f) {
      candidate.tri[2 * f - 2] = chosen[f]->tri[0];
      candidate.tri[2 * f - 1] = chosen[f]->tri[1];
      candidate.sliverFaces.set(f, chosen[f]->sliver != 0);
    }
    return s_.deliver(candidate, CandidateKey{static_cast<std::uint8_t>(directiveFaces),
                                              static_cast<std::uint8_t>(directiveEdges), shape});
  }

  Search s_;
  QuadFace face2_[fc_hex::maxCornerQuads], face4_[fc_hex::maxCornerQuads];
  QuadFace face3_;
  int n2_ = 0, n4_ = 0;
};

}  // namespace

namespace fc_hex {

int createHexSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map) {
  try {
    if (mesh == nullptr || selector == nullptr) fc_out_log::fail();
    // The corner lists are large; one search object per call, on the heap.
    auto search = std::make_unique<HexSearch>(mode, *selector, map);
    return search->run(mesh);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12300733");
  }
}

int createPrismSupercells(Mesh* mesh, int mode, const Tet2HexSelector* selector, CandidateMap* map) {
  try {
    if (mesh == nullptr || selector == nullptr) fc_out_log::fail();
    auto search = std::make_unique<PrismSearch>(mode, *selector, map);
    return search->run(mesh);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12300733");
  }
}

}  // namespace fc_hex
