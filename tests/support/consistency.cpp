/*
 * Checks meshes for tests by walking their pools, node and edge rings and neighbour tables, and
 * collecting a text line for each broken rule. Each public check creates a fresh Faults collector
 * and passes it down to checkPoolInto, checkNodes and the per-kind element checks. For a surface
 * or wire, pool bookkeeping is checked first, then the node rings through checkRing, then each
 * face or edge wire against its nodes and neighbours. Every attached link is counted along the
 * way, and the total must match the ring members counted from the hubs. Snapshot prints chosen
 * fields of a surface one line per element, in container order, so that unchanged can report the
 * first line that differs.
 */
#include "consistency.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_set>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/type_id.h"
#include "surface/topology/atom.h"
#include "volume/hex/supercell.h"

namespace consistency {

namespace {

// Collects fault lines but keeps only the first 40; later faults are dropped without notice, so a
// badly broken mesh still gives a readable assertion message.
class Faults {
 public:
  void add(const std::string& line) {
    if (lines.size() < 40) lines.push_back(line);
  }
  std::vector<std::string> lines;
};

std::string nameOf(const DE* object) {
  if (!object) return "null";
  // Adds the numeric id to the type name so two elements of the same type can be told apart in a
  // report.
  return de::typeNameOf(object->typeId()) + " #" + std::to_string(object->id);
}

// The link of a ring member at its slot, as its owner holds it.
const circular_connector* linkInNodeRing(DE* owner, int slot) {
  // A slot past the owner's link count, or an owner type not listed, gives null, and checkRing
  // then reports the member as not holding its link.
  switch (owner->typeId()) {
    case IDT_FACE:
      return slot < 3 ? &static_cast<Face<R3>*>(owner)->corners[slot] : nullptr;
    case IDT_R2_CELL:
      return slot < 3 ? &static_cast<Face<R2>*>(owner)->corners[slot] : nullptr;
    case IDT_EDGE:
      return slot < 2 ? &static_cast<Edge*>(owner)->ends[slot] : nullptr;
    case IDT_R3_EDGEWIRE:
      return slot < 2 ? &static_cast<EdgeWire<R3>*>(owner)->ends[slot] : nullptr;
    case IDT_R2_EDGEWIRE:
      return slot < 2 ? &static_cast<EdgeWire<R2>*>(owner)->ends[slot] : nullptr;
    case IDT_R3_CELL:
      return slot < 4 ? &static_cast<Cell*>(owner)->nodeLinks[slot] : nullptr;
    default:
      return nullptr;
  }
}

const circular_connector* linkInEdgeRing(DE* owner, int slot) {
  // Only tetrahedral cells sit in edge rings, one link for each of their six edges.
  if (owner->typeId() != IDT_R3_CELL || slot >= 6) return nullptr;
  return &static_cast<Cell*>(owner)->edgeLinks[slot];
}

// Walks the ring of a hub; every member must be a live element of one of the
// given pools whose link at the member's slot is the member. Returns the
// number of members.
std::uint64_t checkRing(const circular_connector& hub, const DE* hubOwner, bool edgeRing,
                        std::initializer_list<const de_pool*> memberPools, Faults& faults) {
  // The hub is a sentinel: it must point at itself as hub and name its owner, and it is not
  // counted as a member.
  const std::string where = nameOf(hubOwner);
  if (hub.hub != &hub || hub.owner != hubOwner) faults.add(where + ": hub does not head its own ring");
  std::uint64_t members = 0;
  // The walk starts after the hub and stops on returning to it, so an empty ring (hub.next ==
  // &hub) yields zero members.
  const circular_connector* link = hub.next;
  while (link != &hub) {
    // The cap turns a ring that never returns to its hub into one fault instead of an endless
    // loop.
    if (++members > 100000000) {
      faults.add(where + ": ring does not close");
      break;
    }
    // Both neighbours must point back at this link; a one-sided splice shows up here even if the
    // walk still closes.
    if (link->next->prev != link || link->prev->next != link)
      faults.add(where + ": ring links are not symmetric");
    if (link->hub != &hub) faults.add(where + ": ring member names another hub");
    DE* const owner = link->owner;
    if (!owner || owner->typeId() == IDT_NULL) {
      faults.add(where + ": ring member of a dead or missing element");
    } else {
      bool inPool = false;
      // The owner passes if its parent is any one of the listed pools; for a volume mesh that is
      // either the cells or the edges.
      for (const de_pool* pool : memberPools) inPool = inPool || owner->parent == pool;
      if (!inPool) faults.add(where + ": ring member " + nameOf(owner) + " is not in this mesh");
      const circular_connector* held =
          edgeRing ? linkInEdgeRing(owner, link->slot) : linkInNodeRing(owner, link->slot);
      // The owner must hold this very link object at the link's slot, not just a link with equal
      // fields.
      if (held != link)
        faults.add(where + ": ring member " + nameOf(owner) + " does not hold the link at slot " +
                   std::to_string(link->slot));
    }
    link = link->next;
  }
  return members;
}

// An attached element link must name a node of the given pool.
template <class P>
void checkAttachedToPool(const circular_connector& link, const DE* element, const de_pool* nodes,
                         Faults& faults, std::uint64_t& attached) {
  if (!link.isAttached()) {
    faults.add(nameOf(element) + ": link " + std::to_string(link.slot) + " is unattached");
    return;
  }
  // The attached count is later compared with the ring members counted from the hubs, so links and
  // rings must match in number.
  ++attached;
  Node<P>* const node = nodeAtLink<P>(link);
  if (!node || node->parent != nodes)
    faults.add(nameOf(element) + ": link " + std::to_string(link.slot) + " names no node of this mesh");
}

// Copies the children into a vector and gives an empty one when the pool has no child list.
template <class T> std::vector<T*> childrenOf(const ContTyped<T>& pool) {
  std::vector<T*> list;
  if (const de_list* children = pool.children())
    for (DE* child : *children) list.push_back(static_cast<T*>(child));
  return list;
}

void checkPoolInto(const de_pool& pool, int childTypeId, Faults& faults) {
  const std::string where = "pool " + std::to_string(pool.id);
  std::uint64_t total = 0;
  // Sums the block sizes to compare with capacity; every block must have exactly blockSlots
  // entries.
  for (std::uint64_t size : pool.blockSizes) {
    total += size;
    if (size != de_pool::blockSlots) faults.add(where + ": block of " + std::to_string(size) + " slots");
  }
  if (pool.blocks.size() != pool.blockSizes.size()) faults.add(where + ": blocks and sizes differ");
  if (total != pool.capacity) faults.add(where + ": capacity is not the sum of the blocks");
  // Slots in the last block at or past nextIndex are free but not yet listed in freeSlots. For
  // example, with a last block of 64 slots and nextIndex 40, 24 slots are untouched, so freeCount
  // must be freeSlots.size() + 24.
  const std::uint64_t untouched = pool.blockSizes.empty() ? 0 : pool.blockSizes.back() - pool.nextIndex;
  if (pool.freeCount != pool.freeSlots.size() + untouched)
    faults.add(where + ": freeCount " + std::to_string(pool.freeCount) + " is not free slots " +
               std::to_string(pool.freeSlots.size()) + " plus untouched " + std::to_string(untouched));
  // Live children are gathered first so that the free-slot pass below can detect a slot that is
  // both free and in use.
  std::unordered_set<const void*> live;
  std::uint64_t listed = 0;
  if (const de_list* children = pool.children()) {
    for (DE* child : *children) {
      ++listed;
      live.insert(child);
      if (child->parent != &pool) faults.add(where + ": child " + nameOf(child) + " names another parent");
      if (!pool.holdsSlot(child)) faults.add(where + ": child " + nameOf(child) + " is not in a slot");
      if (child->typeId() != childTypeId) faults.add(where + ": child " + nameOf(child) + " of the wrong type");
    }
  }
  if (listed != pool.childCount()) faults.add(where + ": childCount differs from the list");
  // In-use slots are capacity minus freeCount, and each of them must hold exactly one listed
  // child.
  if (pool.childCount() != pool.capacity - pool.freeCount)
    faults.add(where + ": " + std::to_string(pool.childCount()) + " children but " +
               std::to_string(pool.capacity - pool.freeCount) + " slots in use");
  std::unordered_set<const void*> free;
  for (const void* slot : pool.freeSlots) {
    // insert returns false on a repeat, which catches a slot freed twice.
    if (!free.insert(slot).second) faults.add(where + ": a slot is free twice");
    if (live.count(slot)) faults.add(where + ": a free slot holds a live child");
    if (!pool.holdsSlot(slot)) faults.add(where + ": a free slot is not one of this pool");
  }
}

template <class P>
std::uint64_t checkNodes(const ContTyped<Node<P>>& nodes, std::initializer_list<const de_pool*> memberPools,
                         Faults& faults) {
  std::uint64_t members = 0;
  for (Node<P>* node : childrenOf(nodes)) {
    // Node rings hold only links of elements in memberPools, and the member counts are summed for
    // the attached-link comparison.
    members += checkRing(node->hub, node, false, memberPools, faults);
    // Twin and atom links are optional; only a non-null link is checked for its back-pointer.
    if (node->twin && node->twin->twin != node) faults.add(nameOf(node) + ": twin link is one-sided");
    if (node->atom && node->atom->node != node) faults.add(nameOf(node) + ": atom link is one-sided");
  }
  return members;
}

// An atom's links: its node names it back, and every real neighbour holds a
// real slot back to it.
template <class P> void checkAtomLinks(const ::atom<P>* a, const std::string& where, Faults& faults) {
  // A null node is allowed; only a set node must name this atom back.
  if (a->node && a->node->atom != a) faults.add(where + ": an atom's node does not name it back");
  for (int i = 0; i < a->slotCount; ++i) {
    const AtomLinkSlot<P>& slot = a->slots[i];
    // Slots in states other than ATOM_LINK_REAL are skipped and need no back link.
    if (slot.state != ATOM_LINK_REAL) continue;
    bool back = false;
    // A real slot with a null atom leaves back false and is reported.
    if (slot.atom)
      for (int j = 0; j < slot.atom->slotCount && !back; ++j)
        back = slot.atom->slots[j].state == ATOM_LINK_REAL && slot.atom->slots[j].atom == a;
    if (!back) faults.add(where + ": an atom link has no link back");
  }
}

// A paired face and the outer edges of its quad carry MARK_QUAD, its
// diagonal does not; an unpaired face does not carry it.
template <class P> void checkQuadMarks(const Face<P>* face, const std::string& where, Faults& faults) {
  // A quadEdge above 2 is reported in checkFacet; here it counts as unpaired, like any negative
  // value.
  const bool paired = face->quadEdge >= 0 && face->quadEdge <= 2;
  if (face->hasMark(MARK_QUAD) != paired)
    faults.add(where + (paired ? ": paired without MARK_QUAD" : ": MARK_QUAD but not paired"));
  if (!paired) return;
  // For example, with quadEdge 2, edges 0 and 1 must carry MARK_QUAD and edge 2 must not.
  for (int i = 0; i < 3; ++i) {
    const bool marked = face->edgeHasMark(i, MARK_QUAD);
    if (i == face->quadEdge && marked) faults.add(where + ": MARK_QUAD on the quad's diagonal");
    if (i != face->quadEdge && !marked) faults.add(where + ": outer edge " + std::to_string(i) + " without MARK_QUAD");
  }
}

// A node's cached open-edge flag, while valid, must match its faces.
void checkOpenEdgeCache(const Node<R3>* node, Faults& faults) {
  // Returns unless both tested bits are set in state and kind, so only nodes whose cache is in use
  // are compared.
  if (!(node->state & 0x08) || !(node->kind & 2)) return;
  bool open = false;
  // Scans the node's ring for a face link whose neighbour across that slot's edge is null, and
  // stops at the first such open edge.
  for (const circular_connector* link = node->hub.next; link != &node->hub && !open; link = link->next)
    open = link->ownerTypeId() == IDT_FACE && !static_cast<const Face<R3>*>(link->owner)->neighbours[link->slot].face;
  if (open != ((node->cachedFlags & 0x01) != 0)) faults.add(nameOf(node) + ": stale cached open-edge flag");
}
// Planar nodes have no open-edge cache, so this overload does nothing.
void checkOpenEdgeCache(const Node<R2>*, Faults&) {}

template <class P> void checkFacet(Facet<P>& facet, Faults& faults) {
  // Pool bookkeeping is checked before anything walks the children, and the ring pass runs before
  // the faces so that its member count is ready for the closing comparison.
  checkPoolInto(*facet.nodes, Node<P>::kTypeId, faults);
  checkPoolInto(*facet.faces, Face<P>::kTypeId, faults);
  const std::uint64_t members = checkNodes(*facet.nodes, {facet.faces}, faults);
  std::uint64_t attached = 0;
  for (Face<P>* face : childrenOf(*facet.faces)) {
    const std::string where = nameOf(face);
    for (const circular_connector& corner : face->corners)
      checkAttachedToPool<P>(corner, face, facet.nodes, faults, attached);
    Node<P>* const n[3] = {face->cornerNode(0), face->cornerNode(1), face->cornerNode(2)};
    // A missing corner has already been reported; the edge lookups below need all three nodes.
    if (!n[0] || !n[1] || !n[2]) continue;
    if (n[0] == n[1] || n[1] == n[2] || n[0] == n[2]) faults.add(where + ": repeated corner node");
    for (int i = 0; i < 3; ++i) {
      const FaceEdgeT<P> entry = face->neighbours[i];
      EdgeFacesT<P> sides;
      try {
        // Edge i runs from corner i to corner i + 1 modulo 3, so edge 2 joins corner 2 and corner
        // 0. The lookup works from the node rings alone, and a throw is reported as non-manifold
        // or misoriented.
        sides = EdgeFacesT<P>(n[i], n[(i + 1) % 3], 0);
      } catch (...) {
        faults.add(where + ": edge " + std::to_string(i) + " is non-manifold or inconsistently oriented");
        continue;
      }
      // The rings must see this face on side 0 at edge i, and the stored neighbour on side 1,
      // which is null for an open edge.
      if (sides.side[0] != FaceEdgeT<P>{face, static_cast<std::uint8_t>(i)})
        faults.add(where + ": the rings do not find the face on its edge " + std::to_string(i));
      if (sides.side[1] != entry)
        faults.add(where + ": neighbour of edge " + std::to_string(i) + " disagrees with the rings");
      if (!entry.face) continue;
      if (entry.face->parent != facet.faces || entry.face->typeId() != Face<P>::kTypeId) {
        faults.add(where + ": neighbour of edge " + std::to_string(i) + " is not a face of this facet");
        continue;
      }
      // The neighbour's own entry across the shared edge must lead back to this face at edge i.
      if (entry.opposite() != FaceEdgeT<P>{face, static_cast<std::uint8_t>(i)})
        faults.add(where + ": neighbour of edge " + std::to_string(i) + " does not link back");
      if (face->edgeMarks[i] != entry.face->edgeMarks[entry.edge])
        faults.add(where + ": twin mark words of edge " + std::to_string(i) + " differ");
    }
    if (face->quadEdge > 2) {
      faults.add(where + ": quad edge index out of range");
    } else if (face->quadEdge >= 0) {
      const FaceEdgeT<P> partner = face->neighbours[face->quadEdge];
      // The face across the diagonal must name that same shared edge as its own quadEdge.
      if (!partner.face || partner.face->quadEdge != partner.edge)
        faults.add(where + ": quad partner does not pair back");
    }
    checkQuadMarks(face, where, faults);
    for (::atom<P>* a : face->atoms) {
      if (a->position.owner != face) faults.add(where + ": an atom on the list names another owner");
      checkAtomLinks(a, where, faults);
    }
  }
  // Runs after the face loop, because the flag is compared with the faces' neighbour tables.
  for (Node<P>* node : childrenOf(*facet.nodes)) checkOpenEdgeCache(node, faults);
  // Each face corner is one node-ring member, so the count of attached corners must equal the
  // total ring length.
  if (attached != members)
    faults.add(std::to_string(attached) + " attached corners but " + std::to_string(members) + " ring members");
}

template <class P> void checkWire(Wire<P>& wire, Faults& faults) {
  checkPoolInto(*wire.nodes, Node<P>::kTypeId, faults);
  checkPoolInto(*wire.edgeWires, EdgeWire<P>::kTypeId, faults);
  const std::uint64_t members = checkNodes(*wire.nodes, {wire.edgeWires}, faults);
  std::uint64_t attached = 0;
  for (EdgeWire<P>* edge : childrenOf(*wire.edgeWires)) {
    for (const circular_connector& end : edge->ends) checkAttachedToPool<P>(end, edge, wire.nodes, faults, attached);
    // Wire edges are not compared through any edge lookup; only the ring count and the two
    // distinct ends are checked.
    if (edge->endNode(0) && edge->endNode(0) == edge->endNode(1)) faults.add(nameOf(edge) + ": both ends on one node");
  }
  if (attached != members)
    faults.add(std::to_string(attached) + " attached ends but " + std::to_string(members) + " ring members");
}

// Returns true when j lists the row of face f in the same cyclic order. With a row {1, 2, 3}, j =
// {2, 3, 1} is a rotation, so the face is held in the same direction; j = {1, 3, 2} is the
// reversed order.
bool isRowRotation(int f, const int (&j)[3]) {
  const int* row = fc_tet::faceNode[f];
  for (int r = 0; r < 3; ++r)
    if (row[r] == j[0] && row[(r + 1) % 3] == j[1] && row[(r + 2) % 3] == j[2]) return true;
  return false;
}

}  // namespace

int eulerCharacteristic(const Facet<R3>& facet) {
  std::int64_t faces = 0;
  std::int64_t halfEdges = 0;
  std::int64_t openEdges = 0;
  for (Face<R3>* face : childrenOf(*facet.faces)) {
    ++faces;
    // An inner edge is seen by both of its faces, so half edges are halved later, while an open
    // edge is seen once.
    for (const FaceEdge& across : face->neighbours) (across.face ? halfEdges : openEdges) += 1;
  }
  const std::int64_t nodes = static_cast<std::int64_t>(facet.nodes->childCount());
  // For the octahedron: 6 nodes, 24 half edges giving 12 edges, and 8 faces, so 6 - 12 + 8 = 2.
  // For the open square: 4 - (1 + 4) + 2 = 1.
  return static_cast<int>(nodes - (halfEdges / 2 + openEdges) + faces);
}

void warmNodeCaches(Facet<R3>& facet) {
  // The result is discarded; only the cache the call fills matters.
  for (Node<R3>* node : childrenOf(*facet.nodes)) node->touchesOpenEdge();
}

Snapshot::Snapshot(const Facet<R3>& facet) {
  for (Node<R3>* node : childrenOf(*facet.nodes)) {
    std::ostringstream line;
    // Seventeen significant digits print a double exactly, so any change to a coordinate changes
    // the line.
    line.precision(17);
    line << "node #" << node->id << " at " << node->point.x << ' ' << node->point.y << ' ' << node->point.z
         << " mark " << node->mark << " kind " << int(node->kind) << " atom " << node->atom << " patch "
         << node->paramPos.patch << ' ' << node->paramPos.u << ' ' << node->paramPos.v;
    lines.push_back(line.str());
  }
  for (Face<R3>* face : childrenOf(*facet.faces)) {
    std::ostringstream line;
    line << "face #" << face->id << " corners";
    for (int i = 0; i < 3; ++i) {
      const Node<R3>* corner = face->cornerNode(i);
      // A missing corner prints as 0, as does a missing neighbour below.
      line << ' ' << (corner ? corner->id : 0);
    }
    line << " across";
    for (const FaceEdge& across : face->neighbours)
      line << ' ' << (across.face ? across.face->id : 0) << '/' << int(across.edge);
    line << " edge marks " << face->edgeMarks[0] << ' ' << face->edgeMarks[1] << ' ' << face->edgeMarks[2]
         << " mark " << face->mark << " quad " << int(face->quadEdge) << " group " << face->group << " material "
         << face->material << " atoms";
    for (const ::atom<R3>* a : face->atoms) line << ' ' << a;
    lines.push_back(line.str());
  }
}

::testing::AssertionResult unchanged(const Snapshot& before, const Facet<R3>& facet) {
  // Lines are compared in order, so a change in the order of children shows up as a difference
  // too.
  const Snapshot now(facet);
  for (std::size_t i = 0; i < before.lines.size() && i < now.lines.size(); ++i)
    if (before.lines[i] != now.lines[i])
      return ::testing::AssertionFailure() << "\n  was: " << before.lines[i] << "\n  now: " << now.lines[i];
  // The count is checked only after all common lines agree, so an edited line is reported ahead of
  // an added or removed one.
  if (before.lines.size() != now.lines.size())
    return ::testing::AssertionFailure() << before.lines.size() << " lines before, " << now.lines.size() << " now";
  return ::testing::AssertionSuccess();
}

std::vector<std::string> check(Facet<R3>& facet) {
  Faults faults;
  checkFacet(facet, faults);
  return faults.lines;
}

std::vector<std::string> check(Facet<R2>& facet) {
  Faults faults;
  checkFacet(facet, faults);
  return faults.lines;
}

std::vector<std::string> check(Wire<R3>& wire) {
  Faults faults;
  checkWire(wire, faults);
  return faults.lines;
}

std::vector<std::string> check(Wire<R2>& wire) {
  Faults faults;
  checkWire(wire, faults);
  return faults.lines;
}

std::vector<std::string> checkPool(const de_pool& pool) {
  Faults faults;
  int childType = IDT_NULL;
  // The child type is taken from the first child, so the check only requires all children to share
  // that type; an empty pool keeps IDT_NULL and has no children to test.
  if (const de_list* children = pool.children(); children && children->first)
    childType = children->first->typeId();
  checkPoolInto(pool, childType, faults);
  return faults.lines;
}

std::vector<std::string> check(Mesh& mesh) {
  Faults faults;
  checkPoolInto(*mesh.nodes, IDT_R3_NODE, faults);
  checkPoolInto(*mesh.edges, IDT_EDGE, faults);
  checkPoolInto(*mesh.cells, IDT_R3_CELL, faults);
  // Node rings of a volume mesh hold both the node links of cells and the end links of edges.
  const std::uint64_t nodeMembers = checkNodes(*mesh.nodes, {mesh.cells, mesh.edges}, faults);
  std::uint64_t edgeMembers = 0;
  std::uint64_t attachedNodeLinks = 0;
  for (Edge* edge : childrenOf(*mesh.edges)) {
    // Edge rings hold the six edge links of each cell that uses the edge.
    edgeMembers += checkRing(edge->hub, edge, true, {mesh.cells}, faults);
    for (const circular_connector& end : edge->ends)
      checkAttachedToPool<R3>(end, edge, mesh.nodes, faults, attachedNodeLinks);
    Node<R3>* const a = edge->endNode(0);
    Node<R3>* const b = edge->endNode(1);
    if (!a || !b) continue;
    if (a == b) faults.add(nameOf(edge) + ": both ends on one node");
    else if (a->edgeTo(b) != edge || b->edgeTo(a) != edge)
      faults.add(nameOf(edge) + ": another edge joins the same nodes");
  }
  std::uint64_t attachedEdgeLinks = 0;
  for (Cell* cell : childrenOf(*mesh.cells)) {
    const std::string where = nameOf(cell);
    for (const circular_connector& link : cell->nodeLinks)
      checkAttachedToPool<R3>(link, cell, mesh.nodes, faults, attachedNodeLinks);
    Node<R3>* n[4];
    bool complete = true;
    // The assignment comes first in the expression, so every n[i] is filled even after a null node
    // has cleared complete.
    for (int i = 0; i < 4; ++i) complete = (n[i] = cell->node(i)) != nullptr && complete;
    if (!complete) continue;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (n[i] == n[j]) faults.add(where + ": repeated node");
    for (int e = 0; e < 6; ++e) {
      Edge* const edge = cell->edge(e);
      if (!edge) {
        faults.add(where + ": edge link " + std::to_string(e) + " is unattached");
        continue;
      }
      ++attachedEdgeLinks;
      if (edge->parent != mesh.edges) faults.add(where + ": edge " + std::to_string(e) + " is not in this mesh");
      // fc_tet::edgeNode gives the local node pair of edge e; the edge may run in either
      // direction.
      Node<R3>* const a = n[fc_tet::edgeNode[e][0]];
      Node<R3>* const b = n[fc_tet::edgeNode[e][1]];
      const Node<R3>* const x = edge->endNode(0);
      const Node<R3>* const y = edge->endNode(1);
      if (!((x == a && y == b) || (x == b && y == a)))
        faults.add(where + ": edge " + std::to_string(e) + " joins other nodes");
    }
    for (int f = 0; f < 4; ++f) {
      const int* row = fc_tet::faceNode[f];
      const CellFace entry = cell->neighbours[f];
      FaceCells sides;
      try {
        // The rings must find exactly this cell on side 0 of the face built from the row's three
        // nodes, and the stored neighbour on side 1.
        sides = FaceCells(n[row[0]], n[row[1]], n[row[2]], 0);
      } catch (...) {
        faults.add(where + ": face " + std::to_string(f) + " is shared inconsistently");
        continue;
      }
      if (sides.side[0] != CellFace{cell, f})
        faults.add(where + ": the rings do not find the cell on its face " + std::to_string(f));
      if (sides.side[1] != entry)
        faults.add(where + ": neighbour of face " + std::to_string(f) + " disagrees with the rings");
      if (!entry.cell) continue;
      if (entry.cell->parent != mesh.cells || entry.cell->typeId() != IDT_R3_CELL) {
        faults.add(where + ": neighbour of face " + std::to_string(f) + " is not a cell of this mesh");
        continue;
      }
      if (entry.opposite() != CellFace{cell, f})
        faults.add(where + ": neighbour of face " + std::to_string(f) + " does not link back");
      if (cell->faceMarks[f] != entry.cell->faceMarks[entry.face])
        faults.add(where + ": twin mark words of face " + std::to_string(f) + " differ");
      // The neighbour must list the same three nodes the other way round.
      const int* other = fc_tet::faceNode[entry.face];
      int j[3];
      // j[k] becomes the neighbour's local index of node n[row[k]], or stays -1 if the neighbour
      // lacks that node.
      for (int k = 0; k < 3; ++k) {
        j[k] = -1;
        for (int m = 0; m < 3; ++m)
          if (entry.cell->node(other[m]) == n[row[k]]) j[k] = other[m];
      }
      if (j[0] < 0 || j[1] < 0 || j[2] < 0 || isRowRotation(entry.face, j))
        faults.add(where + ": neighbour of face " + std::to_string(f) + " does not hold it reversed");
    }
    if (cell->supercell) {
      bool member = false;
      // Only the first count members are scanned.
      for (int m = 0; m < cell->supercell->count; ++m) member = member || cell->supercell->members[m] == cell;
      if (!member) faults.add(where + ": not a member of its supercell");
    }
  }
  // Edge ends and cell node links both sit in node rings, so both are added to one count before it
  // is compared.
  if (attachedNodeLinks != nodeMembers)
    faults.add(std::to_string(attachedNodeLinks) + " attached node links but " + std::to_string(nodeMembers) +
               " node ring members");
  if (attachedEdgeLinks != edgeMembers)
    faults.add(std::to_string(attachedEdgeLinks) + " attached edge links but " + std::to_string(edgeMembers) +
               " edge ring members");
  return faults.lines;
}

}  // namespace consistency
