/*
 * Maps type ids to names and back, and gives checked casts from DE to each concrete class. The
 * name array is indexed by type id, so its order must follow the IDT enum. buildNameMap inverts
 * the array once at load. The map reads the array while it is built, so the array's init priority
 * must place it first.
 */
#include "core/type_id.h"

#include <map>

#include "core/cont_typed.h"
#include "core/de.h"
#include "core/elements.h"
#include "core/load_order.h"
#include "core/mesh.h"
#include "services/out_log.h"

namespace {

// Built when the library loads, destroyed when it unloads.
[[gnu::init_priority(fc_load_order::TYPE_NAMES)]] const std::string kTypeNames[de::typeIdCount] = {
    "IDT_NULL", "cont",         "cont_typed",   "r3::mesh", "r2::mesh", "facet",
    "r2::wire", "r3::wire",     "r3::cell",     "r2::cell", "face",     "r2::edgewire",
    "r3::edgewire", "edge",     "r2::node",     "r3::node",
};

std::map<std::string, int> buildNameMap() {
  std::map<std::string, int> byName;
  // Starting at 1 leaves "IDT_NULL" out of the map, so looking up that name falls through to 0,
  // the same answer as for an unknown name.
  for (int id = 1; id < de::typeIdCount; ++id) byName.emplace(kTypeNames[id], id);
  return byName;
}

[[gnu::init_priority(fc_load_order::TYPE_IDS_BY_NAME)]] const std::map<std::string, int> kIdByName = buildNameMap();

}  // namespace

namespace de {

const std::string& typeNameOf(int typeId) {
  // Only 0..15 index the array; anything else fails instead of reading outside it.
  if (typeId < 0 || typeId >= typeIdCount) fc_out_log::fail();
  return kTypeNames[typeId];
}

int typeIdByName(const std::string& name) {
  auto entry = kIdByName.find(name);
  // A missing name answers 0, so callers can't tell an unknown name from IDT_NULL.
  return entry == kIdByName.end() ? 0 : entry->second;
}

// Run-time type checks, not type id comparisons: a destroyed element's slot
// holds a plain DE and casts to null.
Node<R3>* toNodeR3(DE* object) { return dynamic_cast<Node<R3>*>(object); }
Node<R2>* toNodeR2(DE* object) { return dynamic_cast<Node<R2>*>(object); }
Edge* toEdge(DE* object) { return dynamic_cast<Edge*>(object); }
Face<R3>* toFaceR3(DE* object) { return dynamic_cast<Face<R3>*>(object); }
Face<R2>* toFaceR2(DE* object) { return dynamic_cast<Face<R2>*>(object); }
Cell* toCell(DE* object) { return dynamic_cast<Cell*>(object); }
Facet<R3>* toFacetR3(DE* object) { return dynamic_cast<Facet<R3>*>(object); }
Facet<R2>* toFacetR2(DE* object) { return dynamic_cast<Facet<R2>*>(object); }
Mesh* toMesh(DE* object) { return dynamic_cast<Mesh*>(object); }
// Each ContTyped instance is its own class, so these casts succeed only for the exact element
// type; a ContTyped<Node<R3>> gives null as ContTyped<Node<R2>>.
ContTyped<Node<R3>>* toContTypedNodeR3(DE* object) {
  return dynamic_cast<ContTyped<Node<R3>>*>(object);
}
ContTyped<Node<R2>>* toContTypedNodeR2(DE* object) {
  return dynamic_cast<ContTyped<Node<R2>>*>(object);
}
ContTyped<Face<R3>>* toContTypedFaceR3(DE* object) {
  return dynamic_cast<ContTyped<Face<R3>>*>(object);
}
ContTyped<Face<R2>>* toContTypedFaceR2(DE* object) {
  return dynamic_cast<ContTyped<Face<R2>>*>(object);
}
ContTyped<EdgeWire<R3>>* toContTypedEdgeWireR3(DE* object) {
  return dynamic_cast<ContTyped<EdgeWire<R3>>*>(object);
}
ContTyped<EdgeWire<R2>>* toContTypedEdgeWireR2(DE* object) {
  return dynamic_cast<ContTyped<EdgeWire<R2>>*>(object);
}
ContTyped<Edge>* toContTypedEdge(DE* object) { return dynamic_cast<ContTyped<Edge>*>(object); }
ContTyped<Cell>* toContTypedCell(DE* object) { return dynamic_cast<ContTyped<Cell>*>(object); }

}  // namespace de

std::string DE::typeName() const {
  try {
    // An id outside the table fails in typeNameOf and is rethrown here with this function's tag.
    return de::typeNameOf(typeId());
  } catch (...) {
    fc_out_log::rethrowTagged("de.13533371");
  }
}
