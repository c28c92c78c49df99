#pragma once
// Walks of the rings of a volume mesh: the cells around a node or an edge and
// the edges at a node, in ring order. They read only the ring; a visitor that
// changes the mesh must collect first and act after the walk.
//
//   fc_mesh3::forEachCellAtNode(node, [&](Cell* cell, int local) { ... });

#include "core/elements.h"

namespace fc_mesh3 {

// visit(cell, local node index of the node in the cell).
template <class Visit> void forEachCellAtNode(const Node<R3>* node, Visit&& visit) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) visit(static_cast<Cell*>(link->owner), static_cast<int>(link->slot));
}

// visit(cell, local edge index of the edge in the cell).
template <class Visit> void forEachCellAtEdge(const Edge* edge, Visit&& visit) {
  for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next)
    if (link->ownerTypeId() == IDT_R3_CELL) visit(static_cast<Cell*>(link->owner), static_cast<int>(link->slot));
}

// visit(edge, the node at its other end).
template <class Visit> void forEachEdgeAtNode(const Node<R3>* node, Visit&& visit) {
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != IDT_EDGE) continue;
    Edge* const edge = static_cast<Edge*>(link->owner);
    visit(edge, edge->endNode(link->slot == 0 ? 1 : 0));
  }
}

}  // namespace fc_mesh3
