#include "volume/tet/tpl3_flips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "geometry/cell_measure.h"
#include "geometry/geom.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"
#include "volume/tet/pointer_table.h"

namespace {

using fc_tpl3::PointerTable;

inline bool isProtected(const DE* object) { return object->hasMark(MARK_PROTECTION_MASK); }

inline const R3& pointOf(const Node<R3>* n) {
  if (!n) fc_out_log::fail();
  return n->point;
}

// Whether the new cell (p, face f of the cell) would be valid: p strictly on
// the cell's side of the face, beyond the flatness bound of its plane, so
// that the cell is neither inverted nor flat.
bool seesFace(const R3& p, const Cell* c, int f) {
  const int* const t = fc_tet::faceNode[f];
  const R3& a = pointOf(c->node(t[0]));
  const R3& b = pointOf(c->node(t[1]));
  const R3& d = pointOf(c->node(t[2]));
  return fc_geom::clearlyPositive(p, a, b, d);
}

Mesh* meshOf(const DE* element) {
  Mesh* const mesh = element && element->parent ? de::toMesh(element->parent->parent) : nullptr;
  if (!mesh) fc_out_log::fail();
  return mesh;
}

// The larger of two dihedral cosines; a NaN, once in, stays.
inline double worse(double a, double b) { return (b > a || b != b) ? b : a; }

constexpr double kNone = -std::numeric_limits<double>::infinity();

// The quality rule (see the header). Strict comparisons: a NaN refuses.
bool passesQuality(double wOld, double wNew, const double* bound, bool requireImprovement) {
  const bool improves = wNew < wOld;
  if (requireImprovement && !improves) return false;
  if (bound && !improves && !(wNew <= *bound)) return false;
  return true;
}

// Disconnects the cell, keeping its edges and nodes, and gives it back.
void deleteCell(Cell* c) {
  c->disconnect(false, false);
  delete c;
}

// ORs a carried word into face 0 of a new cell and its twin.
void carryIntoFace(Cell* cell, int f, std::uint64_t word) {
  cell->faceMarks[f] |= word;
  const CellFace twin = cell->neighbours[f];
  if (twin.cell) twin.cell->faceMarks[twin.face] |= word;
}

// The new cells of a fan operation from one apex, connected from what the
// operation knows instead of by Mesh::createCell's walks of three rings per
// cell. Each new cell is (apex, n0, n1, n2) on a face whose three edges and
// outer neighbour come from the cell it replaces; what that cell cannot tell
// (the apex's edges to the face nodes, the cells at the apex across the
// cell's other three faces) is read in one scan, before the first cell is
// made, of the apex's ring or of the face nodes' rings, whichever is shorter.
// The cells across a face at the apex are keyed by the face's edge away from
// the apex. A face whose case the scan cannot settle on its own (two cells
// already there, one in the new cell's orientation, one already linked)
// leaves that cell to Mesh::createCell, which then decides as before.
//
// The outer neighbour of a face is taken as the only cell across it once its
// own cell is gone: no creation path lets a third cell onto a face that two
// linked cells hold, and none makes two edges between the same nodes.
class KnownFan {
 public:
  // Begins an operation; then declare every face node and face edge, scan,
  // and make the cells in the order createCell would have made them.
  void begin(Node<R3>* apex, std::size_t faces) {
    apex_ = apex;
    spokes_.begin(3 * faces);
    across_.begin(6 * faces);
    entries_.clear();
    nodes_.clear();
  }
  void declareNode(Node<R3>* n) {
    std::intptr_t& slot = spokes_.at(&n->hub);
    if (slot == 0) {
      slot = kNoEdge;
      nodes_.push_back(n);
    }
  }
  void declareEdge(const Edge* e) {
    std::intptr_t& slot = across_.at(&e->hub);
    if (slot == 0) {
      entries_.push_back(Entry{});
      slot = std::intptr_t(entries_.size());
    }
  }

  void scan() {
    std::size_t faceNodeLinks = 0;
    for (const Node<R3>* n : nodes_) faceNodeLinks += n->hub.members;
    const circular_connector* const apexHub = &apex_->hub;
    if (std::size_t(apexHub->members) <= faceNodeLinks) {
      for (const circular_connector* link = apexHub->next; link != apexHub; link = link->next) {
        const int type = link->ownerTypeId();
        if (type == Edge::kTypeId) {
          const Edge* const edge = static_cast<const Edge*>(link->owner);
          noteSpoke(edge->ends[link->slot == 1 ? 0 : 1].hub, edge);
        } else if (type == Cell::kTypeId) {
          noteCellAtApex(static_cast<Cell*>(link->owner), link->slot, -1);
        }
      }
      return;
    }
    for (Node<R3>* n : nodes_) {
      const circular_connector* const hub = &n->hub;
      for (const circular_connector* link = hub->next; link != hub; link = link->next) {
        const int type = link->ownerTypeId();
        if (type == Edge::kTypeId) {
          const Edge* const edge = static_cast<const Edge*>(link->owner);
          if (edge->ends[link->slot == 1 ? 0 : 1].hub == apexHub) noteSpoke(hub, edge);
        } else if (type == Cell::kTypeId) {
          Cell* const cell = static_cast<Cell*>(link->owner);
          for (int i = 0; i < 4; ++i)
            if (i != link->slot && cell->nodeLinks[i].hub == apexHub) noteCellAtApex(cell, i, link->slot);
        }
      }
    }
  }

  // The cell (apex, n[0], n[1], n[2]); faceEdges run n0-n1, n1-n2, n2-n0;
  // outer is the cell across the face (n0, n1, n2). Null as createCell.
  Cell* make(Mesh* mesh, Node<R3>* const n[3], Edge* const faceEdges[3], CellFace outer) {
    Node<R3>* const nodes[4] = {apex_, n[0], n[1], n[2]};
    Edge* edges[6] = {spoke(n[0]), spoke(n[1]), spoke(n[2]), faceEdges[0], faceEdges[2], faceEdges[1]};
    CellFace across[4] = {};
    bool known = n[0] != apex_ && n[1] != apex_ && n[2] != apex_;
    // The cell there takes face l when it holds the face's nodes the other
    // way round and nothing is linked to its face yet.
    const auto settle = [&](int l, CellFace there) {
      int at[3];
      for (int j = 0; j < 3; ++j) at[j] = slotOf(there.cell, nodes[fc_tet::faceNode[l][j]]);
      if (at[0] < 0 || at[1] < 0 || at[2] < 0 || fc_tet::rowSides.side[at[0]][at[1]][at[2]] == 0 ||
          there.cell->neighbours[there.face].cell)
        known = false;
      else
        across[l] = there;
    };
    if (known && outer.cell) settle(0, outer);
    // Face l (1..3) holds the apex and the face edge away from node l.
    const Edge* const keys[4] = {nullptr, faceEdges[1], faceEdges[2], faceEdges[0]};
    for (int l = 1; l < 4 && known; ++l) {
      const Entry& entry = entryOf(keys[l]);
      if (entry.count == 1)
        settle(l, entry.first);
      else if (entry.count > 1)
        known = false;
    }
    Cell* const cell = known ? mesh->createCellKnown(nodes, edges, across, true)
                             : mesh->createCell(nodes[0], nodes[1], nodes[2], nodes[3], true);
    if (!cell) return nullptr;
    for (int j = 0; j < 3; ++j) spokes_.at(&n[j]->hub) = reinterpret_cast<std::intptr_t>(cell->edge(j));
    for (int l = 1; l < 4; ++l) addTo(entryOf(keys[l]), CellFace{cell, l});
    return cell;
  }

 private:
  static constexpr std::intptr_t kNoEdge = 1;  // a declared node without an edge to the apex
  struct Entry {
    CellFace first{};
    int count = 0;
  };

  static int slotOf(const Cell* c, const Node<R3>* n) {
    for (int j = 0; j < 4; ++j)
      if (c->nodeLinks[j].hub == &n->hub) return j;
    return -1;
  }

  Edge* spoke(const Node<R3>* n) {
    const std::intptr_t* const slot = spokes_.find(&n->hub);
    if (!slot) fc_out_log::fail();
    return *slot == kNoEdge ? nullptr : reinterpret_cast<Edge*>(*slot);
  }
  Entry& entryOf(const Edge* key) {
    const std::intptr_t* const slot = across_.find(&key->hub);
    if (!slot) fc_out_log::fail();
    return entries_[std::size_t(*slot - 1)];
  }
  static void addTo(Entry& entry, CellFace face) {
    if (entry.count > 0 && entry.first.cell == face.cell && entry.first.face == face.face) return;
    if (entry.count++ == 0) entry.first = face;
  }

  // The first edge in the walk from the apex to a face node, as a ring walk finds it.
  void noteSpoke(const circular_connector* nodeHub, const Edge* edge) {
    std::intptr_t* const slot = spokes_.find(nodeHub);
    if (slot && *slot == kNoEdge) *slot = reinterpret_cast<std::intptr_t>(edge);
  }
  // The faces of the cell at the apex (its slot i) whose edge away from the
  // apex is a face edge of the operation; with j >= 0, only those that hold
  // local node j too.
  void noteCellAtApex(Cell* cell, int i, int j) {
    for (int l = 0; l < 4; ++l) {
      if (l == i || l == j) continue;
      // The edge's hub stands for the edge: no visit to the edge itself.
      const circular_connector* const away = cell->edgeLinks[5 - fc_tet::nodePairEdge.edge[i][l]].hub;
      if (const std::intptr_t* const slot = across_.find(away))
        addTo(entries_[std::size_t(*slot - 1)], CellFace{cell, l});
    }
  }

  Node<R3>* apex_ = nullptr;
  PointerTable spokes_;  // face node's hub -> its edge to the apex (kNoEdge: none yet)
  PointerTable across_;  // face edge's hub -> 1 + index of its entry
  std::vector<Entry> entries_;
  std::vector<Node<R3>*> nodes_;
};

KnownFan& knownFan() {
  static KnownFan k;
  return k;
}

// A boundary face of a fan operation's region: its nodes in the old cell's
// table order, the old cell and the face, its word when it had no neighbour
// (carry), and whether a new cell is built on it (create).
struct FanRecord {
  Node<R3>* nodes[3];
  const Cell* cell;
  int face;
  std::uint64_t word;
  bool carry;
  bool create;
};

// A cell around an edge, with its local index of the edge.
struct RingCell {
  Cell* cell;
  int edge;
};

// What a new cell on a record's face takes from the old cell: the face's
// edges (node j to node j + 1) and the cell across it.
struct FanFace {
  Edge* edges[3];
  CellFace outer;
};

// Scratch of the fan operations, kept between calls (they do not nest).
struct FanScratch {
  FanScratch() {
    records.reserve(20);
    ring.reserve(20);
    created.reserve(20);
  }
  std::vector<FanRecord> records;
  std::vector<FanFace> faces;  // per record, once the operation is performed
  std::vector<RingCell> ring;
  std::vector<Cell*> created;  // per record, null when none was built
};

FanScratch& fanScratch() {
  static FanScratch s;
  return s;
}

FanRecord recordOf(const Cell* c, int f, bool create) {
  FanRecord r;
  const int* const t = fc_tet::faceNode[f];
  for (int j = 0; j < 3; ++j) r.nodes[j] = c->node(t[j]);
  r.cell = c;
  r.face = f;
  r.carry = c->neighbours[f].cell == nullptr;
  r.word = r.carry ? c->faceMarks[f] : 0;
  r.create = create;
  return r;
}

// The edges and outer cells of the faces new cells are built on, read from
// the old cells while they stand; only for an operation performed, as the
// tests that come first are many.
void learnEdges(FanScratch& s) {
  s.faces.resize(s.records.size());
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const FanRecord& r = s.records[i];
    if (!r.create) continue;
    FanFace& face = s.faces[i];
    for (int j = 0; j < 3; ++j) face.edges[j] = r.cell->edge(fc_tet::faceEdge[r.face][j]);
    face.outer = r.cell->neighbours[r.face];
  }
}

// Builds the cell (apex, record nodes) for every create record, then carries
// the words of the faces that had no neighbour: onto the new cell, or, for a
// face that survives as a face of another new cell, onto the cells found at
// its three nodes.
void buildFan(Mesh* mesh, Node<R3>* apex, FanScratch& s, std::uint64_t nodeMark) {
  s.created.assign(s.records.size(), nullptr);
  KnownFan& known = knownFan();
  known.begin(apex, s.records.size());
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const FanRecord& r = s.records[i];
    if (!r.create) continue;
    for (int j = 0; j < 3; ++j) {
      known.declareNode(r.nodes[j]);
      known.declareEdge(s.faces[i].edges[j]);
    }
  }
  known.scan();
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const FanRecord& r = s.records[i];
    if (!r.create) continue;
    Cell* const cell = known.make(mesh, r.nodes, s.faces[i].edges, s.faces[i].outer);
    if (!cell) fc_out_log::fail();
    s.created[i] = cell;
    if (nodeMark)
      for (Node<R3>* n : r.nodes) n->mark |= nodeMark;
  }
  if (nodeMark) apex->mark |= nodeMark;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const FanRecord& r = s.records[i];
    if (!r.carry) continue;
    if (r.create) {
      carryIntoFace(s.created[i], 0, r.word);
    } else {
      FaceCells sides(r.nodes[0], r.nodes[1], r.nodes[2], 0);
      if (!sides.setFaceMark(r.word)) fc_out_log::fail();
    }
  }
}

void collectRing(Edge* e, std::vector<RingCell>& ring) {
  ring.clear();
  for (const circular_connector* link = e->hub.next; link != &e->hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) ring.push_back(RingCell{static_cast<Cell*>(link->owner), link->slot});
}

// Scratch of flipEdgesTowardNode, kept between calls (it does not nest):
// the keys of the node's ring links walked, the links to test again as a
// heap on their keys, and the cells around the edge being transformed.
struct TowardScratch {
  std::unordered_map<const circular_connector*, std::uint64_t> keys;
  std::vector<std::pair<std::uint64_t, const circular_connector*>> retest;
  std::vector<RingCell> removed;
};

TowardScratch& towardScratch() {
  static TowardScratch s;
  return s;
}

// The largest dihedral cosine of the three cells the 2-3 flip of c's face f
// would make (c and its neighbour across f given).
double flip23Worst(const Cell* c, int f, const Cell* n, int g) {
  const R3& apexC = pointOf(c->node(f));
  const R3& apexN = pointOf(n->node(g));
  const int* const t = fc_tet::faceNode[f];
  double w = kNone;
  for (int j = 0; j < 3; ++j)
    w = worse(w, fc_geom_measure::tetDihedralCosine(apexC, apexN, pointOf(c->node(t[j])),
                                                    pointOf(c->node(t[(j + 1) % 3]))));
  return w;
}

// Of the edge transformations of the flat cell's edges (from every ring
// node) and the 2-3 flips of its faces that improve on the cells they
// remove, performs the one whose new cells are best; the node all of them
// hold (the fan node, or the apex of c across the flipped face), or null
// when none passes.
Node<R3>* flipFlatCell(Cell* c) {
  double best = std::numeric_limits<double>::infinity();
  Edge* bestEdge = nullptr;
  Node<R3>* bestFan = nullptr;
  int bestFace = -1;
  std::vector<Node<R3>*> fans;
  for (int k = 0; k < 6; ++k) {
    Edge* const e = c->edge(k);
    fans.clear();
    for (const circular_connector* link = e->hub.next; link != &e->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const Cell* const ring = static_cast<const Cell*>(link->owner);
      for (const int i : fc_tet::edgeNode[5 - link->slot])
        if (std::find(fans.begin(), fans.end(), ring->node(i)) == fans.end()) fans.push_back(ring->node(i));
    }
    for (Node<R3>* p : fans) {
      double w = 0.0;
      if (fc_tpl3::flipEdgeByFan(0, e, p, false, true, true, nullptr, true, 0, &w) && w < best) {
        best = w;
        bestEdge = e;
        bestFan = p;
      }
    }
  }
  for (int f = 0; f < 4; ++f) {
    if (!fc_tpl3::flip23(0, c, f, true, true, nullptr, true, 0)) continue;
    const CellFace across = c->neighbours[f];
    const double w = flip23Worst(c, f, across.cell, across.face);
    if (w < best) {
      best = w;
      bestEdge = nullptr;
      bestFace = f;
    }
  }
  if (bestFace >= 0) {
    Node<R3>* const apex = c->node(bestFace);
    if (!fc_tpl3::flip23(1, c, bestFace, true, false, nullptr, false, 0)) fc_out_log::fail();
    return apex;
  }
  if (!bestEdge) return nullptr;
  if (!fc_tpl3::flipEdgeByFan(1, bestEdge, bestFan, false, true, false, nullptr, false, 0, nullptr)) fc_out_log::fail();
  return bestFan;
}

}  // namespace

namespace fc_tpl3 {

bool isFlip23Convex(Cell* c, int f) {
  try {
    if (!c || f < 0 || f > 3) fc_out_log::fail();
    const CellFace across = c->neighbours[f];
    if (!across.cell) return false;
    const R3& apexC = pointOf(c->node(f));
    const R3& apexN = pointOf(across.cell->node(across.face));
    const int* const t = fc_tet::faceNode[f];
    for (int j = 0; j < 3; ++j) {
      const R3& a = pointOf(c->node(t[j]));
      const R3& b = pointOf(c->node(t[(j + 1) % 3]));
      if (!fc_geom::clearlyPositive(apexC, apexN, a, b)) return false;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.8735245");
  }
}

bool flip23(int mode, Cell* c, int f, bool checkMarks, bool checkConvexity, const double* bound,
            bool requireImprovement, std::uint64_t nodeMark) {
  try {
    if (!c || f < 0 || f > 3) fc_out_log::fail();
    const CellFace across = c->neighbours[f];
    Cell* const n = across.cell;
    if (!n) return false;
    if (checkMarks && (isProtected(c) || isProtected(n) || (c->faceMarks[f] & MARK_PROTECTION_MASK))) return false;
    if (checkConvexity && !isFlip23Convex(c, f)) return false;
    Node<R3>* const apexC = c->node(f);
    Node<R3>* const apexN = n->node(across.face);
    const int* const t = fc_tet::faceNode[f];
    Node<R3>* const F[3] = {c->node(t[0]), c->node(t[1]), c->node(t[2])};
    if (bound || requireImprovement) {
      const double wOld = worse(c->minDihedralCosine(), n->minDihedralCosine());
      const double wNew = flip23Worst(c, f, n, across.face);
      if (!passesQuality(wOld, wNew, bound, requireImprovement)) return false;
    }
    if (mode == 0) return true;

    // The words of the outer faces without neighbour, per face node Fi:
    // c's face opposite Fi and n's; the edges of n that the new cells keep
    // (apexN to Fi, Fi to the next face node) and the cell across n's face
    // opposite Fi.
    std::uint64_t wordC[3] = {}, wordN[3] = {};
    bool openC[3] = {}, openN[3] = {};
    int inN[3];
    Edge* spokeN[3];
    Edge* rim[3];
    CellFace outerN[3];
    for (int i = 0; i < 3; ++i) inN[i] = n->cornerOf(F[i]);
    for (int i = 0; i < 3; ++i) {
      const int ic = c->cornerOf(F[i]);
      const int in = inN[i];
      openC[i] = c->neighbours[ic].cell == nullptr;
      openN[i] = n->neighbours[in].cell == nullptr;
      if (openC[i]) wordC[i] = c->faceMarks[ic];
      if (openN[i]) wordN[i] = n->faceMarks[in];
      spokeN[i] = n->edge(fc_tet::nodePairEdge.edge[across.face][in]);
      rim[i] = n->edge(fc_tet::nodePairEdge.edge[in][inN[(i + 1) % 3]]);
      outerN[i] = n->neighbours[in];
    }
    KnownFan& known = knownFan();
    known.begin(apexC, 3);
    known.declareNode(apexN);
    for (int i = 0; i < 3; ++i) {
      known.declareNode(F[i]);
      known.declareEdge(spokeN[i]);
      known.declareEdge(rim[i]);
    }
    Mesh* const mesh = meshOf(c);
    deleteCell(c);
    deleteCell(n);
    known.scan();
    for (int j = 0; j < 3; ++j) {
      const int next = (j + 1) % 3;
      Node<R3>* const faceNodes[3] = {apexN, F[j], F[next]};
      Edge* const faceEdges[3] = {spokeN[j], rim[j], spokeN[next]};
      Cell* const cell = known.make(mesh, faceNodes, faceEdges, outerN[(j + 2) % 3]);
      if (!cell) fc_out_log::fail();
      // Face 1 (opposite apexN) was c's face opposite the third face node,
      // face 0 (opposite apexC) was n's.
      const int k = (j + 2) % 3;
      if (openC[k]) carryIntoFace(cell, 1, wordC[k]);
      if (openN[k]) carryIntoFace(cell, 0, wordN[k]);
    }
    if (nodeMark) {
      apexC->mark |= nodeMark;
      apexN->mark |= nodeMark;
      for (Node<R3>* node : F) node->mark |= nodeMark;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.43431245");
  }
}

bool flipEdgeByFan(int mode, Edge* e, Node<R3>* p, bool keepProtected, bool checkMarks, bool checkOrientation,
                   const double* bound, bool requireImprovement, std::uint64_t nodeMark, double* newWorst) {
  try {
    if (!e || !p) fc_out_log::fail();
    const bool keep = keepProtected && checkMarks;
    if (checkMarks && !keep && isProtected(e)) return false;
    // One walk of the edge's ring gives its cells and whether it lies on the
    // boundary: a face at the edge without a cell across.
    FanScratch& s = fanScratch();
    collectRing(e, s.ring);
    for (const RingCell& rc : s.ring) {
      const int* const across = fc_tet::edgeNode[5 - rc.edge];
      if (!rc.cell->neighbours[across[0]].cell || !rc.cell->neighbours[across[1]].cell) return false;
    }
    if (s.ring.size() < 3) return false;
    const auto skipped = [&](const Cell* c) { return keep && isProtected(c); };

    // Pass 0: marks, and with kept protected cells the walls of the wedge.
    struct Wall {
      Cell* cell;
      int face;
      bool holdsP;  // p is the face's third node (the cell's other ring node)
    };
    Wall walls[2];
    int wallCount = 0;
    int keptProtected = 0;
    int unprotected = 0;
    bool pFound = false;
    if (checkMarks) {
      for (const RingCell& rc : s.ring) {
        Cell* const c = rc.cell;
        const int* const ringNodes = fc_tet::edgeNode[5 - rc.edge];
        if (skipped(c)) {
          ++keptProtected;
          continue;
        }
        if (!keep) {
          if (isProtected(c) || ((c->faceMarks[ringNodes[0]] | c->faceMarks[ringNodes[1]]) & MARK_PROTECTION_MASK))
            return false;
          continue;
        }
        // The faces holding e lie opposite the two ring nodes.
        for (int q = 0; q < 2; ++q) {
          const int face = ringNodes[q];
          if (c->node(face) == p) pFound = true;
          const CellFace across = c->neighbours[face];
          if (!across.cell) fc_out_log::fail();
          if (isProtected(across.cell)) {
            if (wallCount == 2) return false;
            walls[wallCount++] = Wall{c, face, c->node(ringNodes[1 - q]) == p};
          } else if (c->faceMarks[face] & MARK_PROTECTION_MASK) {
            return false;
          }
        }
        ++unprotected;
      }
    }

    // Pass 1: the wedge, and the new cells' orientation.
    if (keptProtected > 0) {
      if (unprotected < 2 || (wallCount != 0 && wallCount != 2) || !pFound) return false;
      if (checkOrientation)
        for (int w = 0; w < wallCount; ++w)
          if (!walls[w].holdsP && !seesFace(p->point, walls[w].cell, walls[w].face)) return false;
    }
    bool pSeen = false;
    for (const RingCell& rc : s.ring) {
      const Cell* const c = rc.cell;
      if (skipped(c)) continue;
      const int* const ringNodes = fc_tet::edgeNode[5 - rc.edge];
      const bool holdsP = c->node(ringNodes[0]) == p || c->node(ringNodes[1]) == p;
      pSeen = pSeen || holdsP;
      if (holdsP || !checkOrientation) continue;
      for (const int end : fc_tet::edgeNode[rc.edge])
        if (!seesFace(p->point, c, end)) return false;
    }

    // Pass 2: the records and the quality.
    if (!pSeen) fc_out_log::fail();
    s.records.clear();
    for (int w = 0; w < wallCount; ++w)
      if (!walls[w].holdsP) s.records.push_back(recordOf(walls[w].cell, walls[w].face, true));
    double wOld = kNone;
    const bool judged = bound || requireImprovement;
    for (const RingCell& rc : s.ring) {
      const Cell* const c = rc.cell;
      if (skipped(c)) continue;
      const int* const ringNodes = fc_tet::edgeNode[5 - rc.edge];
      const bool holdsP = c->node(ringNodes[0]) == p || c->node(ringNodes[1]) == p;
      for (const int end : fc_tet::edgeNode[rc.edge]) s.records.push_back(recordOf(c, end, !holdsP));
      if (judged) wOld = worse(wOld, c->minDihedralCosine());
    }
    double wNew = kNone;
    if (newWorst || judged)
      for (const FanRecord& r : s.records)
        if (r.create)
          wNew = worse(wNew, fc_geom_measure::tetDihedralCosine(p->point, pointOf(r.nodes[0]), pointOf(r.nodes[1]),
                                                                pointOf(r.nodes[2])));
    if (newWorst) *newWorst = wNew;
    if (!passesQuality(wOld, wNew, bound, requireImprovement)) return false;
    if (mode == 0) return true;

    Mesh* const mesh = meshOf(e);
    learnEdges(s);
    for (const RingCell& rc : s.ring)
      if (!skipped(rc.cell)) deleteCell(rc.cell);
    if (keptProtected == 0) {
      e->disconnect(false);
      delete e;
    }
    buildFan(mesh, p, s, nodeMark);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.4310355");
  }
}

bool flip32(int mode, Edge* e, double* newWorst) {
  try {
    if (!e) fc_out_log::fail();
    if (isProtected(e)) return false;
    const circular_connector* first = nullptr;
    int cells = 0;
    for (const circular_connector* link = e->hub.next; link != &e->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      if (!first) first = link;
      ++cells;
    }
    if (cells != 3) return false;  // the fan transformation refuses a boundary edge
    // The fan node: the first ring node of the first cell of the ring.
    const Cell* const c = static_cast<const Cell*>(first->owner);
    Node<R3>* const fan = c->node(fc_tet::edgeNode[5 - first->slot][0]);
    return flipEdgeByFan(mode, e, fan, false, true, true, nullptr, false, 0, newWorst);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.7310355");
  }
}

bool collapseNodeOnto(Node<R3>* g, Node<R3>* a, const double* bound) {
  try {
    if (!g || !a) fc_out_log::fail();
    if (isProtected(g) || g->kind != 4 || g->isOnBoundary()) return false;
    std::vector<Cell*> star;
    std::vector<int> at;  // g's local index in each star cell
    std::vector<Edge*> edges;
    for (const circular_connector* link = g->hub.next; link != &g->hub; link = link->next) {
      const int type = link->ownerTypeId();
      if (type == IDT_EDGE) {
        Edge* const edge = static_cast<Edge*>(link->owner);
        if (isProtected(edge)) return false;
        edges.push_back(edge);
      } else if (type == IDT_R3_CELL) {
        star.push_back(static_cast<Cell*>(link->owner));
        at.push_back(link->slot);
      }
    }
    // Pass 0: marks.
    for (std::size_t k = 0; k < star.size(); ++k) {
      const Cell* const c = star[k];
      if (isProtected(c)) return false;
      for (int f = 0; f < 4; ++f)
        if (f != at[k] && (c->faceMarks[f] & MARK_PROTECTION_MASK)) return false;
    }
    // Pass 1: each star face without a must see a on its cell's side.
    bool aFound = false;
    std::vector<char> holdsA(star.size(), 0);
    for (std::size_t k = 0; k < star.size(); ++k) {
      const Cell* const c = star[k];
      for (int j = 0; j < 4; ++j)
        if (j != at[k] && c->node(j) == a) holdsA[k] = 1;
      aFound = aFound || holdsA[k];
      if (!holdsA[k] && !seesFace(a->point, c, at[k])) return false;
    }
    // Pass 2: records and quality.
    if (!aFound) fc_out_log::fail();
    FanScratch& s = fanScratch();
    s.records.clear();
    double wOld = kNone, wNew = kNone;
    for (std::size_t k = 0; k < star.size(); ++k) {
      s.records.push_back(recordOf(star[k], at[k], !holdsA[k]));
      if (!bound) continue;
      wOld = worse(wOld, star[k]->minDihedralCosine());
      const FanRecord& r = s.records.back();
      if (r.create)
        wNew = worse(wNew, fc_geom_measure::tetDihedralCosine(a->point, pointOf(r.nodes[0]), pointOf(r.nodes[1]),
                                                              pointOf(r.nodes[2])));
    }
    if (bound && !passesQuality(wOld, wNew, bound, false)) return false;

    Mesh* const mesh = meshOf(g);
    learnEdges(s);
    for (Cell* c : star) deleteCell(c);
    // The last edge takes g with it, unless g is locked.
    for (Edge* edge : edges) {
      edge->disconnect(true);
      delete edge;
    }
    buildFan(mesh, a, s, 0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.4310255");
  }
}

bool flipCrossedFace(Cell* c, int f, const double* bound) {
  try {
    if (!c || f < 0 || f > 3) fc_out_log::fail();
    const bool ok23 = flip23(0, c, f, true, true, bound, false, 0);
    Node<R3>* const apex = c->node(f);
    Edge* best = nullptr;
    double bestWorst = 0.0;
    for (int j = 0; j < 3; ++j) {
      Edge* const e = c->edge(fc_tet::faceEdge[f][j]);
      double w = 0.0;
      if (!flipEdgeByFan(0, e, apex, false, true, true, bound, false, 0, &w)) continue;
      if (!best || w < bestWorst) {
        best = e;
        bestWorst = w;
      }
    }
    if (best) {
      if (!flipEdgeByFan(1, best, apex, false, true, false, nullptr, false, 0, nullptr)) fc_out_log::fail();
      return true;
    }
    if (ok23) {
      if (!flip23(1, c, f, true, false, nullptr, false, 0)) fc_out_log::fail();
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.12331212");
  }
}

bool findFlip32EdgeForTriangle(Node<R3>* a, Node<R3>* b, Node<R3>* c, Edge** edge) {
  try {
    if (edge) *edge = nullptr;
    if (!a || !b || !c) fc_out_log::fail();
    Edge* const ab = a->edgeTo(b);
    if (!ab) return false;
    for (const circular_connector* link = ab->hub.next; link != &ab->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      Cell* const cell = static_cast<Cell*>(link->owner);
      const CellFace acrossA = cell->neighbours[cell->cornerOf(a)];
      const CellFace acrossB = cell->neighbours[cell->cornerOf(b)];
      if (!acrossA.cell || !acrossB.cell) continue;
      if (acrossA.cell->node(acrossA.face) != c || acrossB.cell->node(acrossB.face) != c) continue;
      if (edge) *edge = cell->edge(5 - link->slot);
      return true;
    }
    return false;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.135322");
  }
}

namespace {

std::uint64_t stoppedSweeps = 0;

int cellsAround(const Node<R3>* node) {
  int n = 0;
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) ++n;
  return n;
}

// The node's local index in the cell, -1 when it is no corner of it.
int slotOf(const Cell* c, const Node<R3>* n) {
  for (int j = 0; j < 4; ++j)
    if (c->nodeLinks[j].hub == &n->hub) return j;
  return -1;
}

// Whether a cell at the node lies across the face opposite the node of one
// of the three cells a 2-3 flip has just put at the end of its ring (where
// the flipped pair's second cell stood).
bool flipReachedCellAtNode(const Node<R3>* node) {
  int seen = 0;
  for (const circular_connector* link = node->hub.prev; link != &node->hub && seen < 3; link = link->prev) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    ++seen;
    const Cell* const across = static_cast<const Cell*>(link->owner)->neighbours[link->slot].cell;
    if (across && slotOf(across, node) >= 0) return true;
  }
  return false;
}

}  // namespace

// Ordinary meshes flip at most two cells for each cell of the star, thin
// ones a few more.
int sweepOperationLimit(int starCells) { return 64 + 8 * starCells; }

std::uint64_t stoppedSweepCount() { return stoppedSweeps; }

int flipFacesAroundNode(Node<R3>* node, bool checkMarks, std::uint64_t nodeMark) {
  try {
    if (!node) fc_out_log::fail();
    // A test reads the cell and the cell across its face opposite the node,
    // nothing else that a flip changes. A flip removes one cell at the node
    // and its neighbour across that face, which is no cell at the node, and
    // puts three cells at the node at the end of the ring. So a cell tested
    // once fails again as long as its neighbour across the opposite face
    // stands, and a sweep after the first has only the cells that the sweep
    // before never reached to test: those a flip of the ring's last cell
    // made after the walk had ended. The next sweep starts at them; should a
    // flip take away the opposite neighbour of another cell at the node (the
    // convexity test leaves no room for one), the whole ring again.
    int limit = -1;  // the star's cells at the start give it, needed once the flips reach the floor
    int total = 0;
    const circular_connector* const hub = &node->hub;
    const circular_connector* start = hub->next;
    for (;;) {
      int flips = 0;
      const circular_connector* unreached = hub;
      bool retestAll = false;
      for (const circular_connector* link = start; link != hub;) {
        // The next position first: the flip removes this cell (never the
        // next link, which is no cell across the face opposite the node).
        const circular_connector* const next = link->next;
        __builtin_prefetch(next);  // on its way while this cell is tested
        if (link->ownerTypeId() == IDT_R3_CELL) {
          const circular_connector* const before = link->prev;
          if (flip23(1, static_cast<Cell*>(link->owner), link->slot, checkMarks, true, nullptr, true, nodeMark)) {
            if (next == hub) unreached = before->next;
            retestAll = retestAll || flipReachedCellAtNode(node);
            if (total + ++flips >= sweepOperationLimit(0)) {
              // Each flip leaves two cells more at the node.
              if (limit < 0) limit = sweepOperationLimit(cellsAround(node) - 2 * (total + flips));
              if (total + flips >= limit) {
                ++stoppedSweeps;
                return total + flips;
              }
            }
          }
        }
        link = next;
      }
      total += flips;
      if (flips == 0) return total;
      if (retestAll) {
        start = hub->next;
      } else {
        if (unreached == hub) return total;  // a sweep from the start would flip nothing
        start = unreached;
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.8723545");
  }
}

namespace {

// The first edge of the cell's face opposite the node (at slot i) whose
// transformation toward the node would be performed, in face-row order; an
// edge shared with the cell across is tested from the one with the smaller
// id (or the one without a cell across). Null when none would.
Edge* firstTransformable(Cell* c, int i, Node<R3>* node, bool checkMarks, std::uint64_t nodeMark) {
  for (int k = 0; k < 3; ++k) {
    const int b = fc_tet::faceNode[i][k];
    const Cell* const across = c->neighbours[b].cell;
    if (across && across->id > c->id) continue;
    // The edge of face i that leaves out b: opposite the edge (i, b).
    Edge* const e = c->edge(5 - fc_tet::nodePairEdge.edge[i][b]);
    if (flipEdgeByFan(0, e, node, false, checkMarks, true, nullptr, true, nodeMark, nullptr)) return e;
  }
  return nullptr;
}

}  // namespace

int flipEdgesTowardNode(Node<R3>* node, bool checkMarks, std::uint64_t nodeMark) {
  try {
    if (!node) fc_out_log::fail();
    // The sweep performs, each time, the first transformation that succeeds
    // in a walk of the ring from its start. Walking again from the start
    // after each one costs the ring times the transformations, and a node
    // that takes over a region of poor cells has both in the thousands. The
    // outcome of a test depends only on the cells around the tested edge (and,
    // for which of two cells tests a shared edge, on the cell across), so
    // after a transformation only the cells at the node that hold an edge of a
    // removed cell can change their answer; every other cell already walked
    // still refuses. The walk therefore goes on from where it stopped, after
    // retesting those cells in ring order first: the same transformations in
    // the same order as restarting. Links leave the ring only with their
    // cells and join it at its end, so the order of the links walked stays
    // their ring order; they get increasing keys once the first
    // transformation makes it matter.
    // The limit comes from the cells at the node at the start, counted only
    // once the transformations reach its floor, from the cells there then
    // less those the transformations added.
    int limit = -1;
    int added = 0;
    TowardScratch& s = towardScratch();
    s.keys.clear();
    s.retest.clear();
    const circular_connector* const hub = &node->hub;
    const circular_connector* cursor = hub->next;
    bool keyed = false;
    std::uint64_t nextKey = 0;
    int count = 0;
    for (;;) {
      const circular_connector* link = nullptr;
      if (!s.retest.empty()) {
        std::pop_heap(s.retest.begin(), s.retest.end(), std::greater<>());
        const auto [key, entry] = s.retest.back();
        s.retest.pop_back();
        const auto found = s.keys.find(entry);
        if (found == s.keys.end() || found->second != key) continue;  // its cell is gone
        link = entry;
      } else {
        if (cursor == hub) return count;
        link = cursor;
        cursor = cursor->next;
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        if (keyed) s.keys.emplace(link, nextKey++);
      }
      Cell* const c = static_cast<Cell*>(link->owner);
      Edge* const e = firstTransformable(c, link->slot, node, checkMarks, nodeMark);
      if (!e) continue;
      if (!keyed) {
        keyed = true;
        for (const circular_connector* walked = hub->next; walked != cursor; walked = walked->next)
          if (walked->ownerTypeId() == IDT_R3_CELL) s.keys.emplace(walked, nextKey++);
      }
      // The cells that go, those at the node among them leaving the keys; the
      // cells at the node walked already that hold an edge of one of them.
      collectRing(e, s.removed);
      for (const RingCell& rc : s.removed) {
        const int corner = slotOf(rc.cell, node);
        if (corner < 0) continue;
        s.keys.erase(&rc.cell->nodeLinks[corner]);
        --added;
      }
      const auto removed = [&](const DE* owner) {
        for (const RingCell& rc : s.removed)
          if (rc.cell == owner) return true;
        return false;
      };
      for (const RingCell& rc : s.removed)
        for (int x = 0; x < 6; ++x) {
          const Edge* const edge = rc.cell->edge(x);
          for (const circular_connector* around = edge->hub.next; around != &edge->hub; around = around->next) {
            if (around->ownerTypeId() != IDT_R3_CELL || removed(around->owner)) continue;
            const Cell* const other = static_cast<const Cell*>(around->owner);
            const int corner = slotOf(other, node);
            if (corner < 0) continue;
            const circular_connector* const at = &other->nodeLinks[corner];
            const auto found = s.keys.find(at);
            if (found == s.keys.end()) continue;  // not walked yet
            s.retest.emplace_back(found->second, at);
            std::push_heap(s.retest.begin(), s.retest.end(), std::greater<>());
          }
        }
      // The last link before the cursor that stays: the walk goes on after it.
      const circular_connector* anchor = cursor->prev;
      while (anchor != hub && removed(anchor->owner)) anchor = anchor->prev;
      if (!flipEdgeByFan(1, e, node, false, checkMarks, true, nullptr, true, nodeMark, nullptr)) fc_out_log::fail();
      cursor = anchor->next;
      // Every cell the fan made is at the node.
      for (const Cell* made : fanScratch().created) added += made ? 1 : 0;
      if (++count >= sweepOperationLimit(0)) {
        if (limit < 0) limit = sweepOperationLimit(cellsAround(node) - added);
        if (count >= limit) {
          ++stoppedSweeps;
          return count;
        }
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.8753545");
  }
}

namespace {

bool hasZeroVolume(const Cell& cell) {
  const int* const t = fc_tet::faceNode[0];
  return fc_geom::inPlaneOf(pointOf(cell.node(0)), pointOf(cell.node(t[0])), pointOf(cell.node(t[1])),
                            pointOf(cell.node(t[2])));
}

}  // namespace

bool isFlatCell(const Cell& cell) { return cell.minDihedralCosine() > kFlatCellCosine || hasZeroVolume(cell); }

FlatCells countFlatCells(const Mesh& mesh) {
  FlatCells flat;
  if (const de_list* cells = mesh.cells->children())
    for (const DE* child : *cells) {
      const Cell& c = *static_cast<const Cell*>(child);
      if (c.supercell || !isFlatCell(c)) continue;
      ++flat.count;
      if (hasZeroVolume(c)) ++flat.zeroVolume;
      flat.smallestAngle = std::min(flat.smallestAngle, fc_geom_measure::cellMinDihedralAngle(c));
    }
  return flat;
}

int removeFlatCells(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    std::vector<DEHandle> work;
    const auto consider = [&](Cell* c) {
      if (!c->supercell && isFlatCell(*c)) work.push_back(DEHandle{c->id, c});
    };
    if (const de_list* cells = mesh->cells->children())
      for (DE* child : *cells) consider(static_cast<Cell*>(child));
    // Every flip improves the worst of the cells it replaces, so the flips
    // come to an end; the budget keeps their number within the mesh's size
    // all the same.
    std::size_t budget = mesh->cells->childCount();
    for (std::size_t i = 0; i < work.size() && budget > 0; ++i) {
      if (!work[i].isValid(true)) continue;  // gone with an earlier flip
      Cell* const c = static_cast<Cell*>(work[i].object);
      if (!isFlatCell(*c)) continue;
      Node<R3>* const apex = flipFlatCell(c);
      if (!apex) continue;
      --budget;
      // The new cells all hold the apex: a flat one among them is tried in turn.
      std::vector<Cell*> around;
      for (const circular_connector* link = apex->hub.next; link != &apex->hub; link = link->next)
        if (link->ownerTypeId() == IDT_R3_CELL) around.push_back(static_cast<Cell*>(link->owner));
      for (Cell* a : around) consider(a);
    }
    return countFlatCells(*mesh).count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.8753546");
  }
}

}  // namespace fc_tpl3
