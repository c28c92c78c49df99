#include "geometry/mesh_measure.h"

#include "core/elements.h"
#include "core/mesh.h"
#include "services/out_log.h"
#include "volume/supercell.h"

namespace fc_mesh_measure {

namespace {

// The first child of a pool, for walking it along the sibling links.
DE* firstOf(const DE* pool) {
  const de_list* list = pool->children();
  return list != nullptr ? list->first : nullptr;
}

// The counting slot of a supercell's kind; a record of no known kind fails.
int kindSlot(const supercell& group) {
  if (group.kind < SUPERCELL_TET || group.kind > SUPERCELL_PYRAMID) fc_out_log::fail();
  return group.kind;
}

}  // namespace

std::uint64_t countQuads(const Facet<R3>& facet) {
  try {
    std::uint64_t quads = 0;
    for (DE* child = firstOf(facet.faces); child != nullptr; child = child->nextSibling) {
      // A quad is led by the triangle of the pair with the smaller id.
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      if (face->quadEdge < 0) continue;
      const Face<R3>* partner = face->neighbours[face->quadEdge].face;
      if (partner != nullptr && face->id < partner->id) ++quads;
    }
    return quads;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.456332963");
  }
}

std::uint64_t countElementsByKind(const Mesh& mesh, ElementCounts* counts) {
  std::uint32_t byKind[4] = {0, 0, 0, 0};
  for (DE* child = firstOf(mesh.cells); child != nullptr; child = child->nextSibling) {
    const Cell* cell = static_cast<const Cell*>(child);
    const supercell* group = cell->supercell;
    if (group == nullptr)
      ++byKind[SUPERCELL_TET];
    else if (group->count > 0 && group->members[0] == cell)
      ++byKind[kindSlot(*group)];
  }
  if (counts != nullptr) *counts = ElementCounts{byKind[0], byKind[1], byKind[2], byKind[3]};
  return std::uint64_t{byKind[0]} + byKind[1] + byKind[2] + byKind[3];
}

}  // namespace fc_mesh_measure
