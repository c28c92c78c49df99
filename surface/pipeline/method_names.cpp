#include "surface/pipeline/method_names.h"

namespace fc_mesh {

const char* const MeshingMethodNames[4] = {"tri_orto", "quad", "tet_orto", "hex"};
const char* const NodesPlacementNames[3] = {"cartesian", "tet_adaptive", "hex_adaptive"};

std::map<std::string, int> methodIdByName;

void buildMethodMaps() {
  methodIdByName.clear();
  for (int id = MM_TRI_ORTO; id <= MM_HEX; ++id) methodIdByName.emplace(MeshingMethodNames[id], id);
}

namespace {
// Filled at load, right after the map itself is built.
const bool methodMapsBuilt = (buildMethodMaps(), true);
}  // namespace

}  // namespace fc_mesh
