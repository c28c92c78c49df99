/*
 * Keeps the name tables of the meshing methods and nodes placements, builds name-to-id maps from
 * them before most other load-time objects, and turns ids back into names, failing on ids outside
 * the tables.
 */
#include "surface/pipeline/method_names.h"

#include "core/load_order.h"
#include "services/out_log.h"
#include "volume/hex/supercell.h"

namespace fc_mesh {

const char* const MeshingMethodNames[4] = {"tri_orto", "quad", "tet_orto", "hex"};
const char* const NodesPlacementNames[3] = {"cartesian", "tet_adaptive", "hex_adaptive"};

namespace {
template <std::size_t N> std::map<std::string, int> idsByName(const char* const (&names)[N]) {
  std::map<std::string, int> byName;
  // Each name maps to its index in the table; emplace keeps the first id if a name were repeated.
  for (std::size_t id = 0; id < N; ++id) byName.emplace(names[id], static_cast<int>(id));
  return byName;
}
}  // namespace

// Built filled, so that they are complete as soon as they exist.
[[gnu::init_priority(fc_load_order::METHOD_IDS_BY_NAME)]] std::map<std::string, int> methodIdByName =
    idsByName(MeshingMethodNames);
[[gnu::init_priority(fc_load_order::METHOD_IDS_BY_NAME)]] std::map<std::string, int> placementIdByName =
    idsByName(NodesPlacementNames);

// Assignment replaces each map whole, so calling this again leaves no stale names.
void buildMethodMaps() {
  methodIdByName = idsByName(MeshingMethodNames);
  placementIdByName = idsByName(NodesPlacementNames);
}

const char* elementKindAdjective(int kind) {
  if (kind < 0 || kind > 3) fc_out_log::fail();
  return fc_supercell_tables::kindAdjectives[kind];
}

const char* meshingMethodName(int method) {
  if (method < MM_TRI_ORTO || method > MM_HEX) fc_out_log::fail();
  return MeshingMethodNames[method];
}

}  // namespace fc_mesh

namespace fc_cmd {

int methodCodeByName(const std::string& name) {
  auto it = fc_mesh::methodIdByName.find(name);
  // A name with another case, such as "Hex", finds nothing and gives MM_UNDEFINED (4).
  return it == fc_mesh::methodIdByName.end() ? fc_mesh::MM_UNDEFINED : it->second;
}

}  // namespace fc_cmd
