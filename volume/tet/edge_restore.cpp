#include "volume/tet/edge_restore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "core/registry.h"
#include "core/tet_numbering.h"
#include "geometry/geom_classify.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "volume/stage_report.h"
#include "volume/tet/mesh_rings.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

using namespace fc_math;

void place(meshposition* out, void* owner, int ownerKind, int location, int index, const R3& at) {
  if (!out) return;
  out->point = at;
  out->owner = owner;
  out->ownerKind = ownerKind;
  out->location = static_cast<std::uint8_t>((location << 5) | (index & 0x0f));
  out->spaceKind = SPACE_VOLUME;
}

// The cell's face other than f that holds its local edge e.
int otherFaceAtEdge(int e, int f) {
  const int n0 = fc_tet::edgeNode[e][0], n1 = fc_tet::edgeNode[e][1];
  for (int g = 0; g < 4; ++g)
    if (g != n0 && g != n1 && g != f) return g;
  fc_out_log::fail();
}

// firstSegmentContact of the segment from node end to the target.
int contactFrom(Node<R3>* end, const R3& target, meshposition* contact) {
  meshposition start;
  place(&start, end, OWNER_NODE, LOCATION_AT_VERTEX, 0, end->point);
  return fc_mesh3::firstSegmentContact(start, target, contact);
}

// The improvement sweeps run around an end of a restored edge.
void sweepAround(Node<R3>* node) {
  fc_tpl3::flipFacesAroundNode(node, true, 0);
  fc_tpl3::flipEdgesTowardNode(node, true, 0);
}

// One operation removing the first obstacle met from the end; false when the
// contact is not one to act on or the operation is refused.
bool removeObstacle(Node<R3>* end, const meshposition& contact, const double* bound) {
  const int location = contact.locationKind();
  if (contact.ownerKind == OWNER_CELL && location == LOCATION_IN_FACE) {
    Cell* const cell = static_cast<Cell*>(contact.owner);
    const int k = contact.localIndex();
    if (cell->node(k) != end) return false;
    return fc_tpl3::flipCrossedFace(cell, k, bound);
  }
  if (location == LOCATION_ON_EDGE) {
    Edge* const edge = contact.ownerKind == OWNER_EDGE ? static_cast<Edge*>(contact.owner)
                                                       : static_cast<Cell*>(contact.owner)->edge(contact.localIndex());
    if (!edge) fc_out_log::fail();
    return fc_tpl3::flipEdgeByFan(1, edge, end, false, true, true, bound, false, 0, nullptr);
  }
  if (contact.ownerKind == OWNER_NODE && location == LOCATION_AT_VERTEX)
    return fc_tpl3::collapseNodeOnto(static_cast<Node<R3>*>(contact.owner), end, bound);
  return false;
}

}  // namespace

namespace fc_mesh3 {

int segmentContactInCell(const meshposition& start, const R3& target, Cell* cell, int k, meshposition* contact) {
  try {
    if (!cell || k < 0 || k > 3) fc_out_log::fail();
    int index = -1;
    R3 at{};
    const int code = fc_geom_classify::classifySegmentCellFace(start.point, target, *cell, k, &index, &at);
    if (code == 0) return -1;
    const int kind = code & 0xff;
    const int group = code & 0xf00;
    if (group != SF_BEFORE_Q && group != SF_AT_Q && group != SF_BEYOND_Q) fc_out_log::fail();
    switch (kind) {
      case SF_INTERIOR:
        if (group == SF_BEYOND_Q) {
          place(contact, cell, OWNER_CELL, LOCATION_IN_TETRA, 0, target);
          return 2;
        }
        place(contact, cell, OWNER_CELL, LOCATION_IN_FACE, k, at);
        return group == SF_BEFORE_Q ? 1 : 2;
      case SF_CORNER: {
        if (index < 0 || index > 3) fc_out_log::fail();
        if (group == SF_BEYOND_Q) {
          // The target lies on the way to that corner: on the cell's edge
          // from the face's apex to it.
          const int e = fc_tet::nodePairEdge.edge[k][index];
          if (e < 0) fc_out_log::fail();
          place(contact, cell, OWNER_CELL, LOCATION_ON_EDGE, e, target);
          return 2;
        }
        Node<R3>* const node = cell->node(index);
        if (!node) fc_out_log::fail();
        place(contact, node, OWNER_NODE, LOCATION_AT_VERTEX, 0, at);
        return group == SF_BEFORE_Q ? 1 : 2;
      }
      case SF_EDGE: {
        if (index < 0 || index > 5) fc_out_log::fail();
        if (group == SF_BEYOND_Q) {
          place(contact, cell, OWNER_CELL, LOCATION_IN_FACE, otherFaceAtEdge(index, k), target);
          return 2;
        }
        Edge* const edge = cell->edge(index);
        if (!edge) fc_out_log::fail();
        place(contact, edge, OWNER_EDGE, LOCATION_ON_EDGE, 0, at);
        return group == SF_BEFORE_Q ? 1 : 2;
      }
      default: fc_out_log::fail();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.1231534");
  }
}

namespace {

// The first contact from a node (start) in the cells of its ring (hub) that
// come after the link from, in ring order; passed(cell, slot) hears of each
// cell the segment does not leave through. 0 when there is none.
template <class Passed>
int contactAlongRing(const meshposition& start, const circular_connector* hub, const circular_connector* from,
                     const R3& target, meshposition* contact, Passed&& passed) {
  for (const circular_connector* link = from->next; link != hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    Cell* const cell = static_cast<Cell*>(link->owner);
    const int r = segmentContactInCell(start, target, cell, link->slot, contact);
    if (r != -1) return r;
    passed(cell, link->slot);
  }
  return 0;
}

}  // namespace

int firstSegmentContact(const meshposition& start, const R3& target, meshposition* contact) {
  try {
    const int location = start.locationKind();
    const auto ask = [&](Cell* cell, int k) { return segmentContactInCell(start, target, cell, k, contact); };
    if (start.ownerKind == OWNER_NODE && location == LOCATION_AT_VERTEX) {
      const Node<R3>* const node = static_cast<const Node<R3>*>(start.owner);
      return contactAlongRing(start, &node->hub, &node->hub, target, contact, [](Cell*, int) {});
    }
    if (location == LOCATION_ON_EDGE && (start.ownerKind == OWNER_EDGE || start.ownerKind == OWNER_CELL)) {
      const Edge* const edge = start.ownerKind == OWNER_EDGE
                                   ? static_cast<const Edge*>(start.owner)
                                   : static_cast<const Cell*>(start.owner)->edge(start.localIndex());
      if (!edge) fc_out_log::fail();
      for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next) {
        if (link->ownerTypeId() != IDT_R3_CELL) continue;
        Cell* const cell = static_cast<Cell*>(link->owner);
        for (int end = 0; end < 2; ++end) {
          const int r = ask(cell, cell->cornerOf(edge->endNode(end)));
          if (r != -1) return r;
        }
      }
      return 0;
    }
    if (start.ownerKind == OWNER_CELL && location == LOCATION_IN_FACE) {
      Cell* const cell = static_cast<Cell*>(start.owner);
      const int f = start.localIndex();
      for (int j = 0; j < 3; ++j) {
        const int r = ask(cell, fc_tet::faceNode[f][j]);
        if (r != -1) return r;
      }
      const CellFace across = cell->neighbours[f];
      if (across.cell)
        for (int j = 0; j < 3; ++j) {
          const int r = ask(across.cell, fc_tet::faceNode[across.face][j]);
          if (r != -1) return r;
        }
      return 0;
    }
    if (start.ownerKind == OWNER_CELL && location == LOCATION_IN_TETRA) {
      Cell* const cell = static_cast<Cell*>(start.owner);
      for (int k = 0; k < 4; ++k) {
        const int r = ask(cell, k);
        if (r != -1) return r;
      }
      return 0;
    }
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.1231234");
  }
}

void requireChainNodes(const std::vector<Node<R3>*>& chain, const char* caller) {
  for (const Node<R3>* node : chain) {
    if (node) continue;
    reportAlert(std::string("!!! ") + caller +
                ": nodes prototypes not found (in mesh): internal logical error. Meshing terminated.");
    fc_out_log::fail();
  }
}

void facetEdgeChain(Face<R3>* face, int k, std::vector<atom<R3>*>& atoms, std::vector<Node<R3>*>& chain) {
  fc_mesh::edgeAtomsByDistance(face, k, atoms);
  chain.clear();
  chain.push_back(face->cornerNode(k)->twin);
  for (const atom<R3>* a : atoms) chain.push_back(a->node);
  chain.push_back(face->cornerNode((k + 1) % 3)->twin);
}

namespace {

// The ring stamps of MissingLinks: the stamp of each node read while its
// ring-change bit was set, the lists alive, and the last stamp given.
constexpr std::uint8_t kRingSeen = 0x40;
std::unordered_map<const Node<R3>*, std::uint64_t> ringStamps;
int missingLinkLists = 0;
std::uint64_t lastRingStamp = 0;

std::uint64_t ringStamp(Node<R3>* node) {
  if (node->state & kRingSeen) {
    const auto at = ringStamps.find(node);
    if (at != ringStamps.end()) return at->second;
  }
  node->state |= kRingSeen;
  return ringStamps[node] = ++lastRingStamp;
}

}  // namespace

MissingLinks::MissingLinks() { ++missingLinkLists; }

MissingLinks::~MissingLinks() {
  if (--missingLinkLists == 0) {
    ringStamps = {};
    forgetTouches();
  }
}

std::size_t MissingLinks::PairHash::operator()(const std::pair<const Node<R3>*, const Node<R3>*>& p) const {
  const auto a = reinterpret_cast<std::uintptr_t>(p.first), b = reinterpret_cast<std::uintptr_t>(p.second);
  return std::hash<std::uint64_t>()(std::uint64_t(a) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(b));
}

bool MissingLinks::known(Node<R3>* a, Node<R3>* b) {
  // Ends that were never stamped, or have changed since, both get new stamps:
  // no note holds, and the common link that is there costs no search.
  if (!((a->state | b->state) & kRingSeen)) return false;
  const auto at = links_.find({a, b});
  if (at == links_.end()) return false;
  return ringStamp(a) == at->second.first || ringStamp(b) == at->second.second;
}

void MissingLinks::note(Node<R3>* a, Node<R3>* b) { links_[{a, b}] = {ringStamp(a), ringStamp(b)}; }

namespace {

// The state of the volume mesh that holds the node; the zero state, which no
// mesh is in, for a node outside one.
MeshState meshStateAt(const Node<R3>* node) {
  const Mesh* const mesh = node->parent ? de::toMesh(node->parent->parent) : nullptr;
  return mesh ? MeshState::of(*mesh) : MeshState{};
}

}  // namespace

bool MissingLinks::holds(Around& around, Node<R3>* end, const MeshState& now) {
  if (around.stale) return false;
  // The end first: while its ring stands, the nodes around it are alive.
  if (ringStamp(end) != around.endStamp) {
    around.stale = true;
    return false;
  }
  if (now.lastId != 0 && around.currentAt == now) return true;
  for (const Around::Stamp& s : around.stamps)
    if (ringStamp(s.node) != s.stamp) {
      around.stale = true;
      return false;
    }
  around.currentAt = now;
  return true;
}

std::shared_ptr<MissingLinks::Around> MissingLinks::aroundOf(Node<R3>* end, const MeshState& now) {
  std::shared_ptr<Around>& slot = arounds_[end];
  if (slot && holds(*slot, end, now)) return slot;
  slot = std::make_shared<Around>();
  slot->endStamp = ringStamp(end);
  // A connected cell holds its six edges, each in the rings of its two
  // ends, so the nodes that share a cell with the end are met along the
  // end's edges, each once.
  for (const circular_connector* link = end->hub.next; link != &end->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_EDGE) continue;
    Edge* const edge = static_cast<Edge*>(link->owner);
    Node<R3>* const n = edge->endNode(link->slot == 1 ? 0 : 1);
    if (n && n != end) slot->stamps.push_back(Around::Stamp{n, ringStamp(n), edge});
  }
  slot->currentAt = now;
  return slot;
}

void MissingLinks::noteEnd(FailedTry& t, Node<R3>* end, Node<R3>* other) {
  const auto read = [&t](Node<R3>* node) {
    if (!node) fc_out_log::fail();
    t.reads[t.readCount++] = Read{node, ringStamp(node)};
  };
  read(end);
  // The contact the try acted on: kept, since nothing changed since.
  meshposition contact;
  if (firstContact(end, other, &contact) != 1) return;
  const int location = contact.locationKind();
  if (contact.ownerKind == OWNER_CELL && location == LOCATION_IN_FACE) {
    // The flips of a crossed face read the cells at its edges.
    const Cell* const cell = static_cast<const Cell*>(contact.owner);
    for (const int j : fc_tet::faceNode[contact.localIndex()]) read(cell->node(j));
  } else if (location == LOCATION_ON_EDGE) {
    const Edge* const edge = contact.ownerKind == OWNER_EDGE
                                 ? static_cast<const Edge*>(contact.owner)
                                 : static_cast<const Cell*>(contact.owner)->edge(contact.localIndex());
    if (!edge) fc_out_log::fail();
    read(edge->endNode(0));
    read(edge->endNode(1));
  } else if (contact.ownerKind == OWNER_NODE && location == LOCATION_AT_VERTEX) {
    read(static_cast<Node<R3>*>(contact.owner));
  }
}

void MissingLinks::noteFailedTry(Node<R3>* a, Node<R3>* b, bool improveBefore) {
  FailedTry& t = tries_[improveBefore][{a, b}];
  t.moves = snapMoveCount();
  t.unmarkings = unmarkCount();
  t.readCount = 0;
  noteEnd(t, a, b);
  noteEnd(t, b, a);
}

bool MissingLinks::tryFails(Node<R3>* a, Node<R3>* b, bool improveBefore) {
  const auto at = tries_[improveBefore].find({a, b});
  if (at == tries_[improveBefore].end()) return false;
  const FailedTry& t = at->second;
  if (t.moves != snapMoveCount() || t.unmarkings != unmarkCount()) return false;
  for (int i = 0; i < t.readCount; ++i)
    if (ringStamp(t.reads[i].node) != t.reads[i].stamp) return false;
  // The sweeps that change nothing leave the mesh to the rest of the try as
  // it stands.
  return !improveBefore || (sweepsIdle(a) && sweepsIdle(b));
}

namespace {

// Whether either sweep around the node would act at the cell (the node at
// its corner i): the 2-3 flip of the face opposite the node, or the
// transformation toward the node of an edge of that face (each of the three
// edges, whichever of the two cells at the node beside it the sweep asks).
bool sweepActsAt(Cell* c, int i, Node<R3>* node) {
  if (fc_tpl3::flip23(0, c, i, true, true, nullptr, true, 0)) return true;
  for (const int b : fc_tet::faceNode[i])
    if (fc_tpl3::flipEdgeByFan(0, c->edge(5 - fc_tet::nodePairEdge.edge[i][b]), node, false, true, true, nullptr, true,
                               0, nullptr))
      return true;
  return false;
}

}  // namespace

bool MissingLinks::staysIdle(IdleSweep& idle, Node<R3>* end, const MeshState& now) {
  const Around& old = *idle.around;
  if (idle.acts) return false;
  // What the sweeps ask at a cell of the end reads the cells that share a
  // face or an edge with it, every one of which holds two of its corners
  // other than the end, and the places and marks of their nodes: a node
  // moved or unmarked since is one of those corners or a neighbour of one,
  // which the move or the unmarking reached (fc_mesh3::lastTouchOf). A cell
  // at the end whose other corners' stamps all stand, none of them reached,
  // was there when the sweeps were found idle (a cell that came since
  // changed the rings of its corners), with the same cells around it, and
  // each answer there is the refusal it was. Only the cells at the edges to
  // the nodes whose stamps changed, that were reached or that came since are
  // asked again.
  const std::uint64_t since = idle.touches;
  const auto reached = [since](const Node<R3>* node) { return since != touchCount() && lastTouchOf(node) > since; };
  auto fresh = std::make_shared<Around>();
  fresh->endStamp = ringStamp(end);
  fresh->currentAt = now;
  static std::vector<Cell*> cells;
  static std::vector<Around::Stamp> before;
  cells.clear();
  const auto askAround = [](const Edge* edge) {
    for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next)
      if (link->ownerTypeId() == IDT_R3_CELL) cells.push_back(static_cast<Cell*>(link->owner));
  };
  if (fresh->endStamp == old.endStamp) {
    // The end's ring stands: the same cells and edges at it, so the same
    // nodes around it, all alive.
    fresh->stamps = old.stamps;
    for (auto& [node, stamp, edge] : fresh->stamps) {
      const std::uint64_t s = ringStamp(node);
      if (s == stamp && !reached(node)) continue;
      stamp = s;
      askAround(edge);
    }
  } else {
    // The end's edges as they are now, each node looked up among those kept
    // (by address only: a node that went is never read, and one made since at
    // its address has a new stamp).
    const auto byNode = [](const Around::Stamp& x, const Around::Stamp& y) { return x.node < y.node; };
    before = old.stamps;
    std::sort(before.begin(), before.end(), byNode);
    for (const circular_connector* link = end->hub.next; link != &end->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_EDGE) continue;
      Edge* const edge = static_cast<Edge*>(link->owner);
      Node<R3>* const n = edge->endNode(link->slot == 1 ? 0 : 1);
      if (!n || n == end) continue;
      const Around::Stamp now{n, ringStamp(n), edge};
      fresh->stamps.push_back(now);
      const auto kept = std::lower_bound(before.begin(), before.end(), now, byNode);
      if (kept == before.end() || kept->node != n || kept->stamp != now.stamp || reached(n)) askAround(edge);
    }
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  for (Cell* c : cells)
    if (sweepActsAt(c, c->cornerOf(end), end)) {
      // Until the sweeps run, asking again would find the same.
      idle.acts = true;
      return false;
    }
  idle.around = fresh;
  arounds_[end] = fresh;
  return true;
}

bool MissingLinks::sweepsIdle(Node<R3>* end) {
  const auto at = idleSweeps_.find(end);
  if (at == idleSweeps_.end()) return false;
  IdleSweep& idle = at->second;
  const MeshState now = meshStateAt(end);
  // A move or a mark taken away leaves the mesh state as it was: the
  // snapshot is then checked cell by cell.
  if (idle.touches == touchCount() && holds(*idle.around, end, now)) return true;
  if (!staysIdle(idle, end, now)) return false;
  idle.touches = touchCount();
  return true;
}

void MissingLinks::sweepBefore(Node<R3>* end) {
  if (sweepsIdle(end)) return;
  const MeshState now = meshStateAt(end);
  const std::uint64_t lastId = de::registry().lastId;
  sweepAround(end);
  // A flip makes new elements.
  if (de::registry().lastId != lastId) {
    idleSweeps_.erase(end);
    return;
  }
  IdleSweep& idle = idleSweeps_[end];
  idle.acts = false;
  idle.touches = touchCount();
  idle.around = aroundOf(end, now);
}

int MissingLinks::firstContact(Node<R3>* end, Node<R3>* other, meshposition* contact) {
  if (!keepContacts_) return contactFrom(end, other->point, contact);
  Contact& c = contacts_[{end, other}];
  const std::uint64_t stamp = ringStamp(end), moves = snapMoveCount();
  if (c.stamp == stamp && c.moves == moves && std::memcmp(&c.target, &other->point, sizeof(R3)) == 0) {
    *contact = c.at;
    return c.answer;
  }
  // The walk goes over the end's ring in order, and the first cell that the
  // segment leaves through gives the answer. The cells before it met
  // nothing; while they live, nothing has moved and the target stands, they
  // meet nothing again, and a cell joins a ring only at its end: a walk
  // that starts after the latest of them still alive finds what a walk from
  // the start would, and the cells passed before that one stay as they were.
  const circular_connector* from = &end->hub;
  int kept = 0;
  if (c.moves == moves && std::memcmp(&c.target, &other->point, sizeof(R3)) == 0)
    for (int i = 0; i < c.passedCount; ++i) {
      const Contact::Passed& p = c.passed[(c.passedNext + Contact::kPassed - 1 - i) % Contact::kPassed];
      if (!DEHandle{p.id, p.cell}.isValid(false) || p.cell->nodeLinks[p.slot].hub != &end->hub) continue;
      from = &p.cell->nodeLinks[p.slot];
      kept = c.passedCount - i;
      break;
    }
  c.stamp = stamp;
  c.moves = moves;
  c.target = other->point;
  c.passedNext = (c.passedNext + Contact::kPassed - (c.passedCount - kept)) % Contact::kPassed;
  c.passedCount = kept;
  meshposition start;
  place(&start, end, OWNER_NODE, LOCATION_AT_VERTEX, 0, end->point);
  c.answer = contactAlongRing(start, &end->hub, from, other->point, &c.at, [&](Cell* cell, int slot) {
    c.passed[c.passedNext] = Contact::Passed{cell, cell->id, slot};
    c.passedNext = (c.passedNext + 1) % Contact::kPassed;
    c.passedCount = std::min(c.passedCount + 1, Contact::kPassed);
  });
  *contact = c.at;
  return c.answer;
}

Edge* restoreChainLink(Node<R3>* a, Node<R3>* b, bool testOnly, bool improveBefore, bool improveAfter,
                       std::uint8_t* restored, MissingLinks* missing) {
  if (!missing) fc_out_log::fail();
  const bool known = missing->known(a, b);
  if (known && (testOnly || missing->tryFails(a, b, improveBefore))) {
    if (restored) *restored = 0;
    return nullptr;
  }
  // The lookup restoreEdge_V1 starts with, so that a link that is there
  // costs nothing more.
  if (!known && a != b)
    if (Edge* const there = a->edgeTo(b)) {
      if (restored) *restored = 0;
      return there;
    }
  const std::uint64_t lastId = testOnly ? 0 : de::registry().lastId;
  Edge* const e =
      fc_tpl3::restoreEdge_V1(a, b, &kEdgeRestoreBound, testOnly, improveBefore, improveAfter, restored, true, missing);
  if (e) return e;
  missing->note(a, b);
  // No new element: no flip, cavity or collapse was made.
  if (!testOnly && de::registry().lastId == lastId) missing->noteFailedTry(a, b, improveBefore);
  return nullptr;
}

namespace {

// Each surface edge without the mark, once (from the face of the smaller
// id), in the faces' order.
void appendUnmarkedEdges(const Facet<R3>& facet, std::uint64_t mark, std::vector<UnmarkedSurfaceEdges::Item>& out) {
  if (const de_list* list = facet.faces->children())
    for (DE* child : *list) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      for (int k = 0; k < 3; ++k) {
        const Face<R3>* const across = face->neighbour(k);
        if (across && across->id > face->id) continue;
        if (!face->edgeHasMark(k, mark)) out.push_back(UnmarkedSurfaceEdges::Item{face, k});
      }
    }
}

}  // namespace

const std::vector<UnmarkedSurfaceEdges::Item>& UnmarkedSurfaceEdges::refresh(Facet<R3>& facet) {
  try {
    const std::size_t faces = facet.faces->childCount();
    if (&facet != facet_ || faces != faces_ || unmarkCount() != unmarkings_) {
      facet_ = &facet;
      faces_ = faces;
      unmarkings_ = unmarkCount();
      items_.clear();
      appendUnmarkedEdges(facet, mark_, items_);
      return items_;
    }
    std::erase_if(items_, [this](const Item& item) { return item.face->edgeHasMark(item.edge, mark_); });
    return items_;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4091563");
  }
}

void unmarkedSurfaceEdges(Facet<R3>& facet, std::uint64_t faceEdgeMark, UnmarkedSurfaceEdges* unmarked,
                          std::vector<UnmarkedSurfaceEdges::Item>& out) {
  out.clear();
  if (unmarked && unmarked->mark() == faceEdgeMark) {
    out = unmarked->refresh(facet);
    return;
  }
  appendUnmarkedEdges(facet, faceEdgeMark, out);
}

void reportEdgePass(int pass, int startMs, int were, int restored, int notRestored) {
  if (reportLevel() < 1) return;
  reportInfo("Restoring edges (pass=" + std::to_string(pass) + "):\t\t\t(" + secondsSince(startMs) + " sec.)");
  reportInfo("    number of edges were         = " + std::to_string(were));
  reportInfo("    number of edges restored     = " + std::to_string(restored));
  reportInfo("    number of edges NOT restored = " + std::to_string(notRestored));
}

MeshState MeshState::of(const Mesh& mesh) {
  return MeshState{de::registry().lastId, mesh.nodes->childCount(), mesh.edges->childCount(),
                   mesh.cells->childCount()};
}

void restoreFacetEdgesInMesh(Facet<R3>* facet, std::uint64_t faceEdgeMark, std::uint64_t meshEdgeMark, bool testOnly,
                             bool improveBefore, bool improveAfter, int pass, int* wereOut, int* restoredOut,
                             int* notRestoredOut, UnmarkedSurfaceEdges* unmarked) {
  try {
    if (!facet) fc_out_log::fail();
    const int t0 = requestClockMs();
    int were = 0, restored = 0, notRestored = 0;
    std::vector<atom<R3>*> atoms;
    std::vector<Node<R3>*> chain;
    std::vector<UnmarkedSurfaceEdges::Item> edges;
    unmarkedSurfaceEdges(*facet, faceEdgeMark, unmarked, edges);
    MissingLinks* const missing = unmarked ? unmarked->missingLinks() : nullptr;
    MissingLinks* const records = unmarked ? unmarked->sweepRecords() : nullptr;
    if (fc_run_control::isInterrupted()) return;
    for (std::size_t number = 0; number < edges.size(); ++number) {
      if (number % 100 == 99 && fc_run_control::isInterrupted()) return;
      Face<R3>* const face = edges[number].face;
      const int k = edges[number].edge;
      if (face->edgeHasMark(k, faceEdgeMark)) continue;
      facetEdgeChain(face, k, atoms, chain);
      requireChainNodes(chain, "restoreFacetEdgesInMesh");
      bool complete = true;
      for (std::size_t j = 0; j + 1 < chain.size(); ++j) {
        std::uint8_t now = 0;
        Node<R3>* const a = chain[j];
        Node<R3>* const b = chain[j + 1];
        // A test is the lookup restoreEdge_V1 starts with (which also refuses a == b).
        Edge* e = nullptr;
        if (missing)
          e = restoreChainLink(a, b, testOnly, improveBefore, improveAfter, &now, missing);
        else if (testOnly && a != b)
          e = a->edgeTo(b);
        else
          e = fc_tpl3::restoreEdge_V1(a, b, &kEdgeRestoreBound, testOnly, improveBefore, improveAfter, &now, false,
                                      improveBefore ? records : nullptr);
        if (!e) {
          ++notRestored;
          complete = false;
          continue;
        }
        if (now == 0 && e->hasMark(meshEdgeMark)) continue;
        e->mark |= meshEdgeMark;
        if (!atoms.empty()) e->mark |= MARK_STEINER_IN_EDGE;
        ++(now != 0 ? restored : were);
      }
      if (complete) face->setEdgeMark(k, faceEdgeMark, true, true);
    }
    if (wereOut) *wereOut = were;
    if (restoredOut) *restoredOut = restored;
    if (notRestoredOut) *notRestoredOut = notRestored;
    reportEdgePass(pass, t0, were, restored, notRestored);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4091553");
  }
}

bool isFacetEdgeRestored(Face<R3>* face, int k, MissingLinks* missing) {
  try {
    if (!face || k < 0 || k > 2) fc_out_log::fail();
    std::vector<atom<R3>*> atoms;
    std::vector<Node<R3>*> chain;
    facetEdgeChain(face, k, atoms, chain);
    requireChainNodes(chain, "isFacetEdgeRestored");
    for (std::size_t j = 0; j + 1 < chain.size(); ++j)
      if ((missing && missing->known(chain[j], chain[j + 1])) || !chain[j]->edgeTo(chain[j + 1])) return false;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4093553");
  }
}

}  // namespace fc_mesh3

namespace fc_tpl3 {

Edge* restoreEdge_V1(Node<R3>* a, Node<R3>* b, const double* bound, bool testOnly, bool improveBefore,
                     bool improveAfter, std::uint8_t* restored, bool knownMissing,
                     fc_mesh3::MissingLinks* contacts) {
  try {
    if (restored) *restored = 0;
    if (!a || !b || a == b) fc_out_log::fail();
    Edge* e = knownMissing ? nullptr : a->edgeTo(b);
    if (e) return e;
    if (testOnly) return nullptr;
    // Without the sweeps nothing has changed since the edge was looked up:
    // the first iteration needn't look again (the lookup walks the rings of
    // both ends, and the constrained passes try every missing link again
    // after each Steiner point).
    bool lookedUp = true;
    if (improveBefore) {
      if (contacts) {
        contacts->sweepBefore(a);
        contacts->sweepBefore(b);
      } else {
        sweepAround(a);
        sweepAround(b);
      }
      lookedUp = false;
    }
    constexpr int kMaxIterations = 1000;
    for (int iteration = 1; iteration <= kMaxIterations; ++iteration, lookedUp = false) {
      if (!lookedUp && (e = a->edgeTo(b))) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        Node<R3>* const end = i == 0 ? a : b;
        Node<R3>* const other = i == 0 ? b : a;
        meshposition contact;
        const int answer =
            contacts ? contacts->firstContact(end, other, &contact) : contactFrom(end, other->point, &contact);
        if (answer != 1) continue;
        done = removeObstacle(end, contact, bound);
      }
      if (!done) return nullptr;
    }
    // The last operation may have made the edge: it is looked up once more
    // before the walk counts as endless.
    if (!e) e = a->edgeTo(b);
    if (!e) {
      fc_mesh3::reportAlert("!!! restoreEdge_V1: infinite loop detected.");
      return nullptr;
    }
    if (improveAfter) {
      sweepAround(a);
      sweepAround(b);
      e = a->edgeTo(b);
      if (!e) fc_out_log::fail();
    }
    if (restored) *restored = 1;
    return e;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.1351932");
  }
}

}  // namespace fc_tpl3

namespace fc_mesh {

void edgeAtomsByDistance(Face<R3>* face, int k, std::vector<atom<R3>*>& out) {
  try {
    out.clear();
    if (!face || k < 0 || k > 2) fc_out_log::fail();
    const Face<R3>* const across = face->neighbour(k);
    if (face->atoms.empty() && (!across || across->atoms.empty())) return;
    const auto onEdge = [](const atom<R3>* a, const Face<R3>* owner, int edge) {
      return a->position.owner == owner && a->position.locationKind() == LOCATION_ON_EDGE &&
             a->position.localIndex() == edge;
    };
    for (atom<R3>* a : face->atoms)
      if (onEdge(a, face, k)) out.push_back(a);
    if (across) {
      const int edge = face->neighbours[k].edge;
      for (atom<R3>* a : across->atoms)
        if (onEdge(a, across, edge)) out.push_back(a);
    }
    if (out.size() < 2) return;
    const R3 start = face->cornerPoint(k);
    const auto distance = [&](const atom<R3>* a) {
      const R3 d = sub(a->position.point, start);
      return std::sqrt(dot(d, d));
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const atom<R3>* x, const atom<R3>* y) { return distance(x) < distance(y); });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.12570234");
  }
}

}  // namespace fc_mesh
