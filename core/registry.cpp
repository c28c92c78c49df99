/*
 * Hands out mesh object ids from one counter and keeps an id-to-object map for containers only.
 * DE::registerId takes the next id. DEHandle::isValid later checks a remembered pair against the
 * map for a container, or against the object's own id for an element.
 */
#include "core/registry.h"

#include <limits>

#include "core/de.h"
#include "services/out_log.h"

std::uint64_t ccb_container_id::registerContainerId(DE* object) {
  try {
    // Checked before any change, so the counter can never wrap round to 0, the id that means none.
    if (lastId == std::numeric_limits<std::uint64_t>::max()) fc_out_log::fail();
    // Elements only count: a mesh of a million elements adds no entries.
    if (!object->isElement() && !byId.emplace(lastId + 1, object).second) fc_out_log::fail();
    return ++lastId;
  } catch (...) {
    fc_out_log::rethrowTagged("ccb_container_id.1212");
  }
}

void ccb_container_id::unregisterContainerId(DE* object) {
  try {
    if (object == nullptr || object->id == 0 || object->isElement()) return;
    auto entry = byId.find(object->id);
    // An entry held by another object under this id is also a failure, not a silent skip.
    if (entry == byId.end() || entry->second != object) fc_out_log::fail();
    byId.erase(entry);
  } catch (...) {
    fc_out_log::rethrowTagged("ccb_container_id.234242423");
  }
}

DE* ccb_container_id::lookup(std::uint64_t id) const {
  try {
    if (id == 0) return nullptr;
    auto entry = byId.find(id);
    return entry == byId.end() ? nullptr : entry->second;
  } catch (...) {
    fc_out_log::errorTag("ccb_container_id.12111111231");
    return nullptr;
  }
}

namespace de {
ccb_container_id& registry() {
  static ccb_container_id instance;
  return instance;
}
}  // namespace de

void DE::registerId() { id = de::registry().registerContainerId(this); }

DEHandle DE::handle() { return DEHandle{id, this}; }

bool DEHandle::isValid(bool requireParent) const {
  try {
    // A handle needs both parts; a default handle {0, null} is never valid.
    if (id == 0 || object == nullptr) return false;
    const ccb_container_id& registry = de::registry();
    // A container, or a dead slot that now answers as a plain DE.
    if (!object->isElement()) return registry.lookup(id) == object;
    if (requireParent) {
      const DE* parent = object->parent;
      if (parent == nullptr || registry.lookup(parent->id) != parent) return false;
    }
    // An element is not in the map, so its own stored id must still equal the remembered one.
    return object->id == id;
  } catch (...) {
    return false;
  }
}
