#include "core/type_id.h"

#include <map>

#include "core/de.h"
#include "services/out_log.h"

namespace {

// Built when the library loads, destroyed when it unloads.
const std::string kTypeNames[de::typeIdCount] = {
    "IDT_NULL", "cont",         "cont_typed",   "r3::mesh", "r2::mesh", "facet",
    "r2::wire", "r3::wire",     "r3::cell",     "r2::cell", "face",     "r2::edgewire",
    "r3::edgewire", "edge",     "r2::node",     "r3::node",
};

std::map<std::string, int> buildNameMap() {
  std::map<std::string, int> byName;
  for (int id = 1; id < de::typeIdCount; ++id) byName.emplace(kTypeNames[id], id);
  return byName;
}

const std::map<std::string, int> kIdByName = buildNameMap();

}  // namespace

namespace de {

const std::string& typeNameOf(int typeId) {
  if (typeId < 0 || typeId >= typeIdCount) fc_out_log::fail();
  return kTypeNames[typeId];
}

int typeIdByName(const std::string& name) {
  auto entry = kIdByName.find(name);
  return entry == kIdByName.end() ? 0 : entry->second;
}

}  // namespace de

std::string DE::typeName() const {
  try {
    return de::typeNameOf(typeId());
  } catch (...) {
    fc_out_log::rethrowTagged("de.13533371");
  }
}
