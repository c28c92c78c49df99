#include "geometry/mesh_search3.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/tet_numbering.h"
#include "geometry/geom_classify.h"
#include "services/out_log.h"

namespace fc_mesh_search3 {

namespace {

template <class Visit> void forEachEdgeNeighbour(const Node<R3>* n, Visit&& visit) {
  for (const circular_connector* link = n->hub.next; link != &n->hub; link = link->next)
    if (link->ownerTypeId() == IDT_EDGE) visit(static_cast<const Edge*>(link->owner)->endNode(link->slot == 0 ? 1 : 0));
}

// A set of cells by address, for walks that meet a cell from several sides:
// open addressing, grown at half full.
class CellSet {
 public:
  void clear() {
    slots_.assign(64, nullptr);
    count_ = 0;
  }
  bool contains(const Cell* cell) const {
    for (std::size_t at = slotOf(cell); slots_[at] != nullptr; at = (at + 1) & (slots_.size() - 1))
      if (slots_[at] == cell) return true;
    return false;
  }
  // True when the cell was not there yet (it is now).
  bool insert(const Cell* cell) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    std::size_t at = slotOf(cell);
    while (slots_[at] != nullptr) {
      if (slots_[at] == cell) return false;
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = cell;
    ++count_;
    return true;
  }

 private:
  std::size_t slotOf(const Cell* cell) const {
    const auto key = reinterpret_cast<std::uintptr_t>(cell);
    return std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<const Cell*> old(2 * slots_.size(), nullptr);
    old.swap(slots_);
    count_ = 0;
    for (const Cell* cell : old)
      if (cell != nullptr) insert(cell);
  }
  std::vector<const Cell*> slots_;
  std::size_t count_ = 0;
};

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

void cellsNearSegment(const Node<R3>* a, const Node<R3>* b, double slack, std::vector<Cell*>& out) {
  try {
    out.clear();
    if (a == nullptr || b == nullptr) fc_out_log::fail();
    CellSet seen;
    seen.clear();
    for (const Node<R3>* end : {a, b})
      for (const circular_connector* link = end->hub.next; link != &end->hub; link = link->next)
        if (link->ownerTypeId() == IDT_R3_CELL) {
          Cell* const cell = static_cast<Cell*>(link->owner);
          if (seen.insert(cell)) out.push_back(cell);
        }
    // out grows behind the walk: each cell's faces are looked at once.
    for (std::size_t i = 0; i < out.size(); ++i) {
      Cell* const cell = out[i];
      for (int f = 0; f < 4; ++f) {
        Cell* const across = cell->neighbours[f].cell;
        if (across == nullptr || seen.contains(across)) continue;
        const int* const row = fc_tet::faceNode[f];
        const Node<R3>* const n0 = cell->node(row[0]);
        const Node<R3>* const n1 = cell->node(row[1]);
        const Node<R3>* const n2 = cell->node(row[2]);
        if (n0 == nullptr || n1 == nullptr || n2 == nullptr) fc_out_log::fail();
        if (!fc_geom_classify::segmentNearTriangle(a->point, b->point, n0->point, n1->point, n2->point, slack))
          continue;
        seen.insert(across);
        out.push_back(across);
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_search3.3129183");
  }
}

}  // namespace fc_mesh_search3
