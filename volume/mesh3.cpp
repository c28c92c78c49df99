#include "volume/mesh3.h"

#include "core/elements.h"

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
      if (across == nullptr || cell.id >= across->id) ++count;
    }
  }
  return count;
}

}  // namespace fc_mesh3
