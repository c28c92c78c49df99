// The names of the meshing methods and nodes placements: both maps hold
// exactly the table names, and a method id outside the table is refused.

#include "surface/pipeline/method_names.h"

#include <gtest/gtest.h>

namespace {

using namespace fc_mesh;

TEST(MethodNames, MapsAndCheckedLookup) {
  buildMethodMaps();
  ASSERT_EQ(placementIdByName.size(), 3u);
  EXPECT_EQ(placementIdByName.at("cartesian"), NP_CARTESIAN);
  EXPECT_EQ(placementIdByName.at("tet_adaptive"), NP_TET_ADAPTIVE);
  EXPECT_EQ(placementIdByName.at("hex_adaptive"), NP_HEX_ADAPTIVE);
  EXPECT_EQ(placementIdByName.count("Cartesian"), 0u);
  ASSERT_EQ(methodIdByName.size(), 4u);
  for (int id = MM_TRI_ORTO; id <= MM_HEX; ++id) {
    EXPECT_STREQ(meshingMethodName(id), MeshingMethodNames[id]);
    EXPECT_EQ(methodIdByName.at(meshingMethodName(id)), id);
  }
  EXPECT_THROW(meshingMethodName(MM_UNDEFINED), int);
  EXPECT_THROW(meshingMethodName(-1), int);
}

}  // namespace
