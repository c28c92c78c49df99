// Peak nodes: cube corners and a sharp cone tip are peaks, flat and gently
// curved nodes are not; an angle that is not positive takes peak_angle, and
// a peak_angle that is not positive changes nothing; every call clears the
// marks of the one before.

#include "surface/pipeline/peak_nodes.h"

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "core/math.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/shape_fixtures.h"

namespace {

Config& config() { return fc_sys::sysEnv().configuration; }

class PeakNodes : public ::testing::Test {
 protected:
  void TearDown() override { config() = saved_; }
  Config saved_ = config();
};

TEST_F(PeakNodes, CornersAndSharpTipsAtTheConfiguredAngle) {
  fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*cube.facet, -1.0), 8u);
  for (const Node<R3>* n : cube.nodes) EXPECT_TRUE(n->hasMark(MARK_RIDGEPEAK));

  struct Case {
    double radius, height;
    bool peak;
  };
  // Apex opening 2 atan(r / h): 90 and 126 degrees are peaks at 135, 143 is not.
  for (const Case c : {Case{1, 1, true}, Case{2, 1.02, true}, Case{3, 1, false}}) {
    SCOPED_TRACE(c.radius);
    fixtures::SurfaceMesh cone = fixtures::cone(c.radius, c.height, 24);
    fc_mesh_edgelines::markPeakNodes(*cone.facet, -1.0);
    EXPECT_EQ(cone.nodes[0]->hasMark(MARK_RIDGEPEAK), c.peak);
    EXPECT_FALSE(cone.nodes.back()->hasMark(MARK_RIDGEPEAK));  // the flat base's centre
  }
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*sphere.facet, -1.0), 0u);

  // An explicit angle wins over the setting.
  fixtures::SurfaceMesh wide = fixtures::cone(3, 1, 24);
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*wide.facet, 150.0 * fc_math::pi / 180.0), 1u);
}

TEST_F(PeakNodes, EarlierMarksClearedAndNoAngleChangesNothing) {
  fixtures::SurfaceMesh cone = fixtures::cone(1, 1, 24);
  cone.nodes[3]->setMark(MARK_RIDGEPEAK, true);
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*cone.facet, -1.0), 1u);
  EXPECT_FALSE(cone.nodes[3]->hasMark(MARK_RIDGEPEAK));
  EXPECT_TRUE(cone.nodes[0]->hasMark(MARK_RIDGEPEAK));

  ASSERT_EQ(config().setDouble(1, "peak_angle", 0, false), 1);
  cone.nodes[3]->setMark(MARK_RIDGEPEAK, true);
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*cone.facet, -1.0), 0u);
  EXPECT_EQ(fc_mesh_edgelines::markPeakNodes(*cone.facet, 0.0), 0u);
  EXPECT_TRUE(cone.nodes[3]->hasMark(MARK_RIDGEPEAK));
  EXPECT_TRUE(cone.nodes[0]->hasMark(MARK_RIDGEPEAK));
}

}  // namespace
