/*
 * Defines the geometric and supercell members of Cell, Edge and Node<R3>, and counts marked faces
 * around an edge. The ring walks follow hub.next until they return to the hub and skip every link
 * whose owner is not a cell. cornerIn then finds where a node stands among the cell's supercell
 * corners. A null node reaches fc_out_log::fail through pointOf, as does a face or edge that
 * cannot be matched in edgeSlotInFace.
 */
#include "core/cell_topology.h"

#include "core/elements.h"
#include "services/out_log.h"
#include "volume/hex/supercell.h"

namespace {

// The corner of the supercell that the node is, or -1.
int cornerIn(const supercell& group, const Node<R3>* node) {
  // Only the first cornerCount entries of nodes are corners for this supercell kind, so later
  // entries are never matched.
  const int n = supercell::cornerCount(group.kind);
  for (int j = 0; j < n; ++j)
    if (group.nodes[j] == node) return j;
  return -1;
}

const R3& pointOf(const Node<R3>* node) {
  if (!node) fc_out_log::fail();
  return node->point;
}

}  // namespace

bool Cell::faceNormal(int f, R3& normal) const {
  const int* const row = fc_tet::faceNode[f];
  bool ok = false;
  // The result is the flag that triangleNormal sets; the corners are the face's row of
  // fc_tet::faceNode.
  fc_math::triangleNormal(pointOf(node(row[0])), pointOf(node(row[1])), pointOf(node(row[2])), &normal, &ok);
  return ok;
}

// Returns the position 0 to 2 of the edge among the face's three edges; a null edge, a face
// outside 0 to 3, or an edge not on the face ends in fail.
int Cell::edgeSlotInFace(const Edge* e, int f) const {
  if (e && f >= 0 && f < 4)
    for (int s = 0; s < 3; ++s)
      if (edge(fc_tet::faceEdge[f][s]) == e) return s;
  fc_out_log::fail();
}

int Cell::localTopology(int kind, int f, int position) {
  // Any index outside kind 0–3, face 0–5 or position 0–3 gives -1 instead of reading past the
  // table.
  if (kind < 0 || kind > 3 || f < 0 || f > 5 || position < 0 || position > 3) return -1;
  return fc_supercell_tables::faceCorners[kind][f][position];
}

double Edge::squaredLength() const {
  const R3 d = fc_math::sub(pointOf(endNode(1)), pointOf(endNode(0)));
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

void Edge::classifyBySupercell() {
  try {
    // Only the first cell link whose cell has a supercell decides; cells without one are passed
    // over.
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const supercell* const group = static_cast<const Cell*>(link->owner)->supercell;
      if (!group) continue;
      const int j0 = cornerIn(*group, endNode(0));
      const int j1 = cornerIn(*group, endNode(1));
      // An end that is not a corner of that supercell makes the kind 3.
      kind = (j0 < 0 || j1 < 0) ? 3 : supercell::edgeKind(group->kind, j0, j1);
      return;
    }
    // No attached cell belongs to a supercell.
    kind = 0;
  } catch (...) {
    fc_out_log::rethrowTagged("edge.1247321");
  }
}

template <class P>
bool Node<P>::isInsideSupercells() const
  requires std::same_as<P, R3>
{
  try {
    // Only nodes with bit 4 of kind set can qualify.
    if (!(kind & 4)) return false;
    bool anyCell = false;
    for (const circular_connector* link = hub.next; link != &hub; link = link->next) {
      if (link->ownerTypeId() != IDT_R3_CELL) continue;
      const supercell* const group = static_cast<const Cell*>(link->owner)->supercell;
      // One cell without a supercell, or one supercell that uses this node as a corner, is enough
      // to answer false.
      if (!group || cornerIn(*group, this) >= 0) return false;
      anyCell = true;
    }
    // False when no cell is attached at all.
    return anyCell;
  } catch (...) {
    fc_out_log::rethrowTagged("node.10011335");
  }
}

template bool Node<R3>::isInsideSupercells() const;

namespace fc_mesh3 {

int countMarkedFacesAroundEdge(const Edge& edge, std::uint64_t mask) {
  int count = 0;
  for (const circular_connector* link = edge.hub.next; link != &edge.hub; link = link->next) {
    if (link->ownerTypeId() != IDT_R3_CELL) continue;
    const Cell& cell = *static_cast<const Cell*>(link->owner);
    // The two faces holding the edge are those opposite its other two nodes.
    const int a = fc_tet::edgeNode[link->slot][0];
    const int b = fc_tet::edgeNode[link->slot][1];
    for (int f = 0; f < 4; ++f) {
      if (f == a || f == b || (cell.faceMarks[f] & mask) == 0) continue;
      const Cell* across = cell.neighbours[f].cell;
      // A shared face counts only from the cell with the smaller id; cells 5 and 9 sharing a
      // marked face add 1, from cell 5.
      if (across == nullptr || cell.id >= across->id) ++count;
    }
  }
  return count;
}

}  // namespace fc_mesh3
