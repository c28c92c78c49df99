#include "surface/pipeline/method_names.h"

#include "core/load_order.h"

namespace fc_mesh {

const char* const MeshingMethodNames[4] = {"tri_orto", "quad", "tet_orto", "hex"};
const char* const NodesPlacementNames[3] = {"cartesian", "tet_adaptive", "hex_adaptive"};

namespace {
std::map<std::string, int> methodIds() {
  std::map<std::string, int> byName;
  for (int id = MM_TRI_ORTO; id <= MM_HEX; ++id) byName.emplace(MeshingMethodNames[id], id);
  return byName;
}
}  // namespace

// Built filled, so that it is complete as soon as it exists.
[[gnu::init_priority(fc_load_order::METHOD_IDS_BY_NAME)]] std::map<std::string, int> methodIdByName = methodIds();

void buildMethodMaps() { methodIdByName = methodIds(); }

}  // namespace fc_mesh

namespace fc_cmd {

int methodCodeByName(const std::string& name) {
  auto it = fc_mesh::methodIdByName.find(name);
  return it == fc_mesh::methodIdByName.end() ? fc_mesh::MM_UNDEFINED : it->second;
}

}  // namespace fc_cmd
