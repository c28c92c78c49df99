#include "volume/mesh_volume.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"

namespace {

struct Shape {
  const char* name;
  fixtures::SurfaceMesh (*make)();
  bool needsSteiner = false;  // no tetrahedralisation on the surface's own nodes
};

SizingResult sizingFor(Facet<R3>& surface) {
  double sum = 0.0;
  int n = 0;
  for (DE* child : *surface.faces->children()) {
    const Face<R3>* f = static_cast<const Face<R3>*>(child);
    for (int k = 0; k < 3; ++k, ++n) sum += f->edgeLength(k);
  }
  SizingResult s;
  s.h = sum / n;
  return s;
}

class BoundaryOnly : public ::testing::TestWithParam<Shape> {};

TEST_P(BoundaryOnly, ConformsToTheSurface) {
  fixtures::SurfaceMesh m = GetParam().make();
  SizingResult sizing = sizingFor(*m.facet);
  int nonConformal = -1, atEdges = -1, atFaces = -1;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, m.facet.get(), 1, 2, &sizing, &nonConformal, &atEdges, &atFaces, 0, nullptr));
  ASSERT_TRUE(mesh);
  const volume_check::Report r = volume_check::check(*mesh, *m.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(nonConformal, 0);
  EXPECT_EQ(atEdges + atFaces, r.steinerNodes);
  if (GetParam().needsSteiner) EXPECT_GT(r.steinerNodes, 0);
  EXPECT_TRUE(de::notifyForwardingBlocked);
  EXPECT_EQ(mesh->grid, nullptr);
  EXPECT_FALSE(m.facet->faces->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(m.facet->nodes->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(m.facet->anyFaceEdgeHasMark(MARK_LOCAL1));
  for (DE* pool : {static_cast<DE*>(mesh->nodes), static_cast<DE*>(mesh->edges), static_cast<DE*>(mesh->cells)})
    EXPECT_FALSE(pool->anyChildHasMark(MARK_FIXED | MARK_REQUIRED));
  EXPECT_FALSE(mesh->anyCellFaceHasMark(MARK_FIXED | MARK_REQUIRED));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BoundaryOnly,
    ::testing::Values(Shape{"cube", [] { return fixtures::cubeSurface(); }},
                      Shape{"sphere", [] { return fixtures::icosphere(1.0, 2); }},
                      Shape{"torus", [] { return fixtures::torus(2.0, 0.7, 10, 20); }},
                      Shape{"plate", [] { return fixtures::box(R3{1.0, 1.0, 0.02}, 6, 6, 1, false); }},
                      Shape{"genus2", [] { return fixtures::genus2Block(1); }},
                      Shape{"lBlock", [] { return fixtures::lBlock(); }},
                      Shape{"cavity", [] { return fixtures::cubeWithCavity(); }},
                      Shape{"twistedPrism", [] { return fixtures::twistedPrism(); }, true}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
