#include "geometry/mesh_search3.h"

#include <algorithm>
#include <vector>

#include "core/tet_numbering.h"
#include "services/out_log.h"

namespace fc_mesh_search3 {

namespace {

template <class Visit> void forEachEdgeNeighbour(const Node<R3>* n, Visit&& visit) {
  for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next)
    if (link->ownerTypeId() == IDT_EDGE) visit(static_cast<const Edge*>(link->owner)->endNode(link->slot == 0 ? 1 : 0));
}

}  // namespace

int countCommonEdgeNeighbours(const Node<R3>* a, const Node<R3>* b) {
  try {
    if (a == nullptr || b == nullptr) return 0;
    std::vector<const Node<R3>*> aside;
    aside.reserve(32);
    forEachEdgeNeighbour(a, [&](const Node<R3>* q) { aside.push_back(q); });
    int common = 0;
    forEachEdgeNeighbour(b, [&](const Node<R3>* q) {
      if (q == a || q == b) return;
      if (std::find(aside.begin(), aside.end(), q) != aside.end()) ++common;
    });
    return common;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search3.3129173");
  }
}

int faceRunning(const Cell& cell, const Node<R3>* from, const Node<R3>* to) {
  for (int f = 0; f < 4; ++f)
    for (int m = 0; m < 3; ++m)
      if (cell.node(fc_tet::faceNode[f][m]) == from && cell.node(fc_tet::faceNode[f][(m + 1) % 3]) == to) return f;
  return -1;
}

CellFace cellRunning(const Edge& edge, const Node<R3>* from, const Node<R3>* to, const Node<R3>* apex,
                     bool skipSupercells) {
  for (const circular_connector* link = edge.hub.next; link != &edge.hub; link = link->next) {
    Cell* const cell = de::toCell(link->owner);
    if (cell == nullptr || (skipSupercells && cell->supercell)) continue;
    const int f = faceRunning(*cell, from, to);
    if (f < 0) continue;
    if (apex) {
      // The third corner follows `to` in the face's order.
      int m = 0;
      while (cell->node(fc_tet::faceNode[f][m]) != to) ++m;
      if (cell->node(fc_tet::faceNode[f][(m + 1) % 3]) != apex) continue;
    }
    return CellFace{cell, f};
  }
  return CellFace{};
}

}  // namespace fc_mesh_search3
