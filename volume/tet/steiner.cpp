#include "volume/tet/steiner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/link.h"
#include "core/ring.h"
#include "core/tet_numbering.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/mesh_search3.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "surface/pipeline/model_frame.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/stage_report.h"
#include "volume/tet/constrained_delaunay.h"
#include "volume/tet/edge_restore.h"
#include "volume/tet/mesh_rings.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using namespace fc_math;

// A missing link of a surface edge and where to split it.
struct LinkCandidate {
  double key = 0.0;
  Face<R3>* face = nullptr;
  int edge = 0;
  Node<R3>* ends[2] = {nullptr, nullptr};
  Node<R3>* crossed[3] = {nullptr, nullptr, nullptr};
  R3 point{};
};

// The crossing of the link I-K with a mesh face farthest from both ends
// (relative to the surface edge's length L), else its midpoint, among the
// cells in the list (ascending id).
LinkCandidate bestCrossing(Node<R3>* I, Node<R3>* K, double L, double t, const HandleSet& cells) {
  LinkCandidate c;
  c.ends[0] = I;
  c.ends[1] = K;
  const R3 mid = scale(0.5, add(I->point, K->point));
  double bestR = 0.0;
  bool found = false;
  for (const DEHandle& h : cells) {
    Cell* const cell = static_cast<Cell*>(h.object);
    for (int f = 0; f < 4; ++f) {
      const CellFace across = cell->neighbours[f];
      if (across.cell && across.cell->id > cell->id) continue;
      const int* row = fc_tet::faceNode[f];
      Node<R3>* const n[3] = {cell->node(row[0]), cell->node(row[1]), cell->node(row[2])};
      if (std::find(n, n + 3, I) != n + 3 || std::find(n, n + 3, K) != n + 3) continue;
      R3 x;
      if (!fc_geom_classify::segmentCrossesTriangle(I->point, K->point, n[0]->point, n[1]->point, n[2]->point, 1, &x))
        continue;
      const double d = std::min(length(sub(x, I->point)), length(sub(x, K->point)));
      if (d <= t) continue;
      const double R = 2.0 * d / L;
      if (found && !(R > bestR)) continue;
      found = true;
      bestR = R;
      c.point = x;
      std::copy(n, n + 3, c.crossed);
    }
  }
  if (!(found && bestR > 0.0)) {
    bestR = 1.0;
    c.point = mid;
    std::fill(c.crossed, c.crossed + 3, nullptr);
  }
  c.key = (bestR + 2.0) * L;
  return c;
}

// The crossings of link I-K that can hold its split point lie on faces
// within the point tolerance of the link, and each such face has a cell on
// either side that comes that near: the walk along the link from its ends
// finds them all, at the cost of the cells along it. (A query of the spatial
// hash by the link's box would also hand out every cell whose box spans the
// link's: beside a needle, the thousands of long cells that join its surface
// to the box mesh's corners, each of them tested for every link.) Of those
// the walk meets, the cells whose boxes meet the link's box widened by the
// tolerance go to cells, ascending id.
LinkCandidate linkCandidate(Node<R3>* I, Node<R3>* K, double L, HandleSet& cells) {
  const double t = fc_geom::pointTolerance(scale(0.5, add(I->point, K->point)));
  rect<R3> box(I->point, I->point);
  box.addPoint(K->point);
  box.inflate(t);
  static std::vector<Cell*> along;
  fc_mesh_search3::cellsNearSegment(I, K, t, along);
  cells.clear();
  for (Cell* cell : along) {
    const rect<R3> b = cell->box3();
    if (b.lo.x > box.hi.x || b.lo.y > box.hi.y || b.lo.z > box.hi.z || box.lo.x > b.hi.x || box.lo.y > b.hi.y ||
        box.lo.z > b.hi.z)
      continue;
    cells.push_back(cell->handle());
  }
  std::sort(cells.begin(), cells.end(), [](const DEHandle& x, const DEHandle& y) { return x.id < y.id; });
  if (fc_mesh3::constrainedPhases) fc_mesh3::constrainedPhases->linkCells += std::int64_t(cells.size());
  return bestCrossing(I, K, L, t, cells);
}

// A bound no key of linkCandidate(I, K, L) exceeds, found without the
// search: the split point lies on the link (up to rounding, far below the
// point tolerance), so it is at most half the link's length from the nearer
// end, and R is at most the larger of that over L / 2 and the midpoint's 1.
// Not a number for a surface edge without length, which then never compares
// below a key.
double linkKeyBound(const Node<R3>* I, const Node<R3>* K, double L) {
  const R3 mid = scale(0.5, add(I->point, K->point));
  const double half = 0.5 * length(sub(K->point, I->point)) * (1.0 + 1e-12) + fc_geom::pointTolerance(mid);
  return (std::max(1.0, 2.0 * half / L) + 2.0) * L * (1.0 + 1e-12);
}

// The link's edge found or restored: marked as a piece of a split surface
// edge. contacts (when given) only answers the first contacts of the walk.
Edge* restoreLink(Node<R3>* from, Node<R3>* to, std::uint64_t meshEdgeMark, bool testOnly,
                  fc_mesh3::MissingLinks* missing = nullptr, fc_mesh3::MissingLinks* contacts = nullptr) {
  Edge* const e = missing ? fc_mesh3::restoreChainLink(from, to, testOnly, false, true, nullptr, missing)
                          : fc_tpl3::restoreEdge_V1(from, to, &fc_mesh3::kEdgeRestoreBound, testOnly, false, true,
                                                    nullptr, false, contacts);
  if (e) e->mark |= meshEdgeMark | MARK_STEINER_IN_EDGE;
  return e;
}

// restoreLink of a link whose restoration is known to fail where it is
// missing: the edge, marked, where it is there.
Edge* foundLink(Node<R3>* from, Node<R3>* to, std::uint64_t meshEdgeMark) {
  Edge* const e = from->edgeTo(to);
  if (e) e->mark |= meshEdgeMark | MARK_STEINER_IN_EDGE;
  return e;
}

std::string roundTrip(double v) { return fc_daf::formatDouble(v, 0, 3); }

bool isSteiner(const Node<R3>* n) { return n->hasMark(MARK_STEINER_IN_EDGE | MARK_STEINER_IN_FACE); }

// The partners of a Steiner node it may collapse onto: its edge neighbours,
// along its own surface edge for an edge-type node.
void partnersOf(Node<R3>* u, bool boundaryOnly, bool skipSteiner, std::vector<Node<R3>*>& out) {
  out.clear();
  const bool edgeType = u->hasMark(MARK_STEINER_IN_EDGE);
  fc_mesh3::forEachEdgeAtNode(u, [&](Edge* e, Node<R3>* r) {
    if (!r || (edgeType && !e->hasMark(MARK_STEINER_IN_EDGE))) return;
    if (skipSteiner && isSteiner(r)) return;
    if (boundaryOnly && !e->isOnBoundary()) return;
    out.push_back(r);
  });
}

}  // namespace

namespace fc_mesh3 {

// A link's split point stays what it was while the link's ends and every cell
// its search kept live: a flip or a cavity replaces cells by cells covering
// the same space, so a new face crossing the link lies in a replaced cell
// that came as near the link and was kept. The crossing face is then seen
// from the same cell, with the same corners in the same order.
struct SteinerLinkCache::Impl {
  struct Entry {
    DEHandle ends[2];
    double L = 0.0;
    LinkCandidate candidate;
    HandleSet cells;
    std::uint64_t lastCall = 0;
  };
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
      return std::hash<std::uint64_t>()(p.first * 0x9E3779B97F4A7C15ULL ^ p.second);
    }
  };
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Entry, PairHash> entries;
  std::uint64_t call = 0;
};

SteinerLinkCache::SteinerLinkCache() : impl(std::make_unique<Impl>()) {}
SteinerLinkCache::~SteinerLinkCache() = default;

namespace {

// Keeps the cache entry of link I-K (if any) for a later call without
// computing it.
void keepCachedLink(const Node<R3>* I, const Node<R3>* K, SteinerLinkCache* cache) {
  if (!cache) return;
  const auto it = cache->impl->entries.find({I->id, K->id});
  if (it != cache->impl->entries.end()) it->second.lastCall = cache->impl->call;
}

// The split point of link I-K, from the cache when its entry still holds.
LinkCandidate cachedLinkCandidate(Node<R3>* I, Node<R3>* K, double L, SteinerLinkCache* cache,
                                  HandleSet& scratch) {
  if (!cache) return linkCandidate(I, K, L, scratch);
  SteinerLinkCache::Impl& impl = *cache->impl;
  SteinerLinkCache::Impl::Entry& e = impl.entries[{I->id, K->id}];
  e.lastCall = impl.call;
  bool holds = e.ends[0].object == I && e.ends[1].object == K && e.ends[0].isValid(false) &&
               e.ends[1].isValid(false) && std::memcmp(&e.L, &L, sizeof L) == 0;
  for (std::size_t i = 0; holds && i < e.cells.size(); ++i) holds = e.cells[i].isValid(false);
  if (holds) return e.candidate;
  e.candidate = linkCandidate(I, K, L, e.cells);
  e.ends[0] = I->handle();
  e.ends[1] = K->handle();
  e.L = L;
  return e.candidate;
}

}  // namespace

bool insertSteinerPointsInEdges(Facet<R3>* facet, Mesh* mesh, const SteinerMarks& marks, SteinerInsertion& out,
                                SteinerLinkCache* cache, UnmarkedSurfaceEdges* unmarked, bool linksTried) {
  try {
    if (!facet || !mesh) fc_out_log::fail();
    // The insertion locates the point through the spatial hash.
    if (!dynamic_cast<HashOrtoMesh<R3>*>(mesh->grid)) fc_out_log::fail();
    const int t0 = requestClockMs();
    SteinerInsertion n;
    // The candidate with the largest key, among equals the latest. A link
    // whose key bound lies below the best key so far can't take its place
    // (the best key only grows), so its split point is not computed: the
    // box query and crossing tests go to the few links that may win, and
    // each still in the mesh as it stands right after its own restoration
    // attempt, as if every link were computed.
    LinkCandidate best;
    int candidates = 0;
    std::vector<atom<R3>*> atoms;
    std::vector<Node<R3>*> chain;
    HandleSet scratch;
    if (cache) ++cache->impl->call;
    std::vector<UnmarkedSurfaceEdges::Item> edges;
    unmarkedSurfaceEdges(*facet, marks.faceEdge, unmarked, edges);
    MissingLinks* const missing =
        unmarked && unmarked->mark() == marks.faceEdge ? unmarked->missingLinks() : nullptr;
    for (const UnmarkedSurfaceEdges::Item& item : edges) {
      Face<R3>* const face = item.face;
      const int k = item.edge;
      if (face->edgeHasMark(k, marks.faceEdge)) continue;
      const double L = face->edgeLength(k);
      facetEdgeChain(face, k, atoms, chain);
      requireChainNodes(chain, "insertSteinerPointsInEdges");
      for (std::size_t j = 0; j + 1 < chain.size(); ++j) {
        if (!linksTried && constrainedPhases && !chain[j]->edgeTo(chain[j + 1])) ++constrainedPhases->steinerLinkTries;
        bool there = false;
        if (!linksTried) {
          there = restoreLink(chain[j], chain[j + 1], marks.meshEdge, false, missing) != nullptr;
        } else if (!(missing && missing->known(chain[j], chain[j + 1]))) {
          there = foundLink(chain[j], chain[j + 1], marks.meshEdge) != nullptr;
          if (!there && missing) missing->note(chain[j], chain[j + 1]);
        }
        if (there) {
          if (isFacetEdgeRestored(face, k, missing)) {
            face->setEdgeMark(k, marks.faceEdge, true, true);
            break;
          }
          continue;
        }
        if (candidates++ > 0 && linkKeyBound(chain[j], chain[j + 1], L) < best.key) {
          keepCachedLink(chain[j], chain[j + 1], cache);
          continue;
        }
        LinkCandidate c = cachedLinkCandidate(chain[j], chain[j + 1], L, cache, scratch);
        if (candidates > 1 && !(c.key >= best.key)) continue;
        best = c;
        best.face = face;
        best.edge = k;
      }
    }
    if (cache) {
      // Links restored or gone since the last call leave their entries.
      const std::uint64_t call = cache->impl->call;
      std::erase_if(cache->impl->entries, [call](const auto& kv) { return kv.second.lastCall != call; });
    }
    if (candidates > 0) {
      n.delayed = candidates - 1;
      const LinkCandidate& c = best;
      meshposition position;
      position.initOnFace(c.point, c.face, LOCATION_ON_EDGE, c.edge);
      atom<R3>* const a = atom<R3>::createOnSurface(position, nullptr, false, false);
      if (!a) fc_out_log::fail();
      ++n.atoms;
      if (reportLevel() >= 1) {
        const R3 at = fc_mesh::callerPoint(c.point);
        reportInfo("    new point: " + roundTrip(at.x) + " " + roundTrip(at.y) + " " + roundTrip(at.z));
      }
      CellFace hint;
      if (c.crossed[0]) {
        const FaceCells sides(c.crossed[0], c.crossed[1], c.crossed[2], 0);
        hint = sides.side[0].cell ? sides.side[0] : sides.side[1];
      }
      const double minShape = kRestorationMinShape;
      const MarkFilter snap{0, false};
      Node<R3>* node = nullptr;
      bool constrained = true;
      int atNode = 0;
      const bool placed = insertNode(mesh, c.point, nullptr, hint.cell ? &hint : nullptr, &snap, 2, &node, &minShape,
                                     INSERT_STEINER_IN_EDGE, &constrained, nullptr, nullptr, nullptr, &atNode, nullptr,
                                     nullptr);
      // A node moved onto the point changes the cells around it in place.
      if (cache && atNode > 0) cache->impl->entries.clear();
      if (placed) {
        ++n.inserted;
        n.needEdges = true;
        a->bindNode(node);
        node->setTripole(a->frame);
        node->mark |= marks.node | MARK_STEINER_IN_EDGE;
        if (constrained) {
          bool both = true;
          for (Node<R3>* end : c.ends) {
            Edge* e = restoreLink(node, end, marks.meshEdge, true);
            if (!e) e = restoreLink(node, end, marks.meshEdge, false, nullptr, missing);
            both = both && e;
          }
          if (both && isFacetEdgeRestored(c.face, c.edge)) c.face->setEdgeMark(c.edge, marks.faceEdge, true, true);
        } else {
          unmarkAroundNode(node, marks.invalidateFaceEdge, marks.invalidateEdge, marks.invalidateFace,
                           marks.invalidateCellFace);
        }
      } else {
        ++n.notInserted;
        if (reportLevel() >= 1)
          reportInfo("    !!! Steiner point NOT INSERTED in mesh edge. edge_length = " +
                     roundTrip(length(sub(c.ends[0]->point, c.ends[1]->point))));
      }
    }
    out = n;
    if (reportLevel() >= 1) {
      reportInfo("Steiner point inserting in edges:  (" + secondsSince(t0) + " sec.)");
      reportInfo("    Steiner points inserted (facet, mesh) = " + std::to_string(n.atoms) + " ," +
                 std::to_string(n.inserted));
      reportInfo("    Steiner points delayed                = " + std::to_string(n.delayed));
      if (n.notInserted > 0)
        reportInfo("    !!! Steiner points NOT inserted (in mesh) = " + std::to_string(n.notInserted));
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.1211234");
  }
}

int removeSteinerNodes(Mesh* mesh, int* atEdgeLeft, int* atFaceLeft) {
  try {
    if (!mesh) fc_out_log::fail();
    int removedAtEdge = 0, removedAtFace = 0;
    std::vector<Node<R3>*> partners;
    for (int sweep = 1; sweep <= 3; ++sweep) {
      for (bool again = true; again;) {
        again = false;
        const de_list* nodes = mesh->nodes->children();
        DE* child = nodes ? nodes->first : nullptr;
        while (child) {
          DE* const next = child->nextSibling;
          const DEHandle nextHandle = next ? next->handle() : DEHandle{};
          Node<R3>* const u = static_cast<Node<R3>*>(child);
          if (isSteiner(u)) {
            const bool edgeType = u->hasMark(MARK_STEINER_IN_EDGE);
            partnersOf(u, true, sweep == 1, partners);
            Node<R3>* nearest = nullptr;
            double nearestD = 0.0;
            for (Node<R3>* r : partners) {
              const double d = length(sub(r->point, u->point));
              if (!nearest || d < nearestD) {
                nearest = r;
                nearestD = d;
              }
            }
            Node<R3>* kept = nearest && fc_tpl3::collapseEdge(nearest, u, 0.0) ? nearest : nullptr;
            if (!kept && sweep == 3) {
              partnersOf(u, false, false, partners);
              for (Node<R3>* r : partners)
                if (fc_tpl3::collapseEdge(r, u, 0.0)) {
                  kept = r;
                  break;
                }
            }
            if (kept) {
              fc_tpl3::flipFacesAroundNode(kept, true, 0);
              fc_tpl3::flipEdgesTowardNode(kept, true, 0);
              ++(edgeType ? removedAtEdge : removedAtFace);
              again = true;
            }
          }
          if (next && !nextHandle.isValid(false)) break;
          child = next;
        }
      }
    }
    const de_list* edges = mesh->edges->children();
    if (edges)
      for (DE* child : *edges) {
        Edge* const e = static_cast<Edge*>(child);
        if (e->hasMark(MARK_STEINER_IN_EDGE) && !e->endNode(0)->hasMark(MARK_STEINER_IN_EDGE) &&
            !e->endNode(1)->hasMark(MARK_STEINER_IN_EDGE))
          e->mark &= ~MARK_STEINER_IN_EDGE;
      }
    int leftAtEdge = 0, leftAtFace = 0;
    const de_list* nodes = mesh->nodes->children();
    if (nodes)
      for (DE* child : *nodes) {
        if (child->hasMark(MARK_STEINER_IN_EDGE))
          ++leftAtEdge;
        else if (child->hasMark(MARK_STEINER_IN_FACE))
          ++leftAtFace;
      }
    if (atEdgeLeft) *atEdgeLeft = leftAtEdge;
    if (atFaceLeft) *atFaceLeft = leftAtFace;
    if (reportLevel() > 0) {
      reportInfo("Removing Steiner nodes:");
      reportInfo("    number of nodes removed =     " + std::to_string(removedAtEdge + removedAtFace) + " (at_edge " +
                 std::to_string(removedAtEdge) + ", at_face " + std::to_string(removedAtFace) + ")");
      reportInfo("    number of nodes NOT removed = " + std::to_string(leftAtEdge + leftAtFace) + " (at_edge " +
                 std::to_string(leftAtEdge) + ", at_face " + std::to_string(leftAtFace) + ")");
    }
    return leftAtEdge + leftAtFace;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.12572354");
  }
}

}  // namespace fc_mesh3

namespace fc_tpl3 {

bool collapseEdge(Node<R3>* a, Node<R3>* b, double d) {
  try {
    if (!a || !b || a == b) fc_out_log::fail();
    if (a->kind != 4 || b->kind != 4) return false;
    d = std::clamp(d, 0.0, 1.0);
    const R3 P = d == 0.0 ? a->point : d == 1.0 ? b->point : add(scale(1.0 - d, a->point), scale(d, b->point));
    const bool aMoves = !(P == a->point), bMoves = !(P == b->point);
    Edge* const ab = a->edgeTo(b);
    if (!ab) return false;
    const bool edgeOnBoundary = ab->isOnBoundary();
    if (a->isOnBoundary() && b->isOnBoundary() && !edgeOnBoundary) return false;
    // A boundary node that moves along an inner edge would pull the surface
    // into the volume.
    if (!edgeOnBoundary && ((aMoves && a->isOnBoundary()) || (bMoves && b->isOnBoundary()))) return false;

    std::vector<Cell*> ring;
    fc_mesh3::forEachCellAtEdge(ab, [&](Cell* c, int) { ring.push_back(c); });
    const auto inRing = [&](const Cell* c) { return std::find(ring.begin(), ring.end(), c) != ring.end(); };
    // Every other cell around a moving node must stay strictly positive, and
    // not flat: P off the plane of the face opposite the node beyond the
    // flatness bound (a Steiner node on a surface edge of two coplanar
    // triangles may leave for a corner in that plane).
    for (Node<R3>* moving : {a, b}) {
      if ((moving == a && !aMoves) || (moving == b && !bMoves)) continue;
      bool positive = true;
      fc_mesh3::forEachCellAtNode(moving, [&](Cell* c, int local) {
        if (!positive || inRing(c)) return;
        const int* const face = fc_tet::faceNode[local];
        positive = fc_geom::clearlyPositive(P, c->node(face[0])->point, c->node(face[1])->point,
                                            c->node(face[2])->point);
      });
      if (!positive) return false;
    }
    if (edgeOnBoundary && fc_mesh_search3::countCommonEdgeNeighbours(a, b) > int(ring.size()) + 1) return false;

    // 1. Each cell around the edge goes: b's face in it hands its neighbour
    // the word of a's face, which takes its place; b's other two edges there
    // would duplicate a's, which stay.
    std::vector<DE*> locked;
    const auto lock = [&](DE* x) {
      if (x->hasMark(MARK_AUTODELETE_LOCK)) return;
      x->mark |= MARK_AUTODELETE_LOCK;
      locked.push_back(x);
    };
    for (Cell* c : ring) {
      const int ia = c->cornerOf(a), ib = c->cornerOf(b);
      const std::uint64_t word = c->faceMarks[ib];
      c->faceMarks[ia] = word;
      const CellFace twin = c->neighbours[ia];
      if (twin.cell) twin.cell->faceMarks[twin.face] = word;
      for (int x = 0; x < 4; ++x) {
        if (x == ia || x == ib) continue;
        c->edge(fc_tet::nodePairEdge.edge[ib][x])->mark |= MARK_TO_DELETE;
        lock(c->edge(fc_tet::nodePairEdge.edge[ia][x]));
      }
    }
    // 2. The cells go (and the edge with the last of them); b's edges not
    // flagged stay for the move.
    lock(a);
    lock(b);
    for (Cell* c : ring) delete c;
    std::vector<Edge*> atB;
    fc_mesh3::forEachEdgeAtNode(b, [&](Edge* e, Node<R3>*) { atB.push_back(e); });
    for (Edge* e : atB)
      if (!e->hasMark(MARK_TO_DELETE)) lock(e);
    // 3. The other cells around b let go of it (the flagged edges go with them).
    std::vector<std::pair<Cell*, int>> slots;
    fc_mesh3::forEachCellAtNode(b, [&](Cell* c, int local) { slots.emplace_back(c, local); });
    for (const auto& [c, local] : slots) c->detachNode(local);
    // 4. b's remaining edges move over to a, unless a has that edge already.
    atB.clear();
    fc_mesh3::forEachEdgeAtNode(b, [&](Edge* e, Node<R3>*) { atB.push_back(e); });
    for (Edge* e : atB) {
      const int end = e->endNode(0) == b ? 0 : 1;
      if (a->edgeTo(e->endNode(1 - end))) continue;
      if (!e->detachEnd(end) || !e->attachEnd(end, a)) fc_out_log::fail();
    }
    // 5. The cells take a in b's place; a refusal would leave a cell without
    // a corner, so it stops the run.
    for (const auto& [c, local] : slots)
      if (!c->attachNode(local, a)) fc_out_log::fail();
    // 6. Unlock; what no cell uses goes, b among it.
    for (DE* x : locked) x->mark &= ~MARK_AUTODELETE_LOCK;
    for (DE* x : locked)
      if (x->typeId() == IDT_EDGE) fc_link::deleteEdgeIfFree(static_cast<Edge*>(x), true);
    for (Node<R3>* n : {b, a})
      if (n->typeId() == IDT_R3_NODE) fc_link::deleteNodeIfFree(n);
    if (aMoves && a->typeId() == IDT_R3_NODE) a->moveTo(P, CheckVolumes::no, CheckMovable::no);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.3550575");
  }
}

}  // namespace fc_tpl3
