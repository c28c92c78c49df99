#include "surface/topology/quad_diagonal.h"

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

TEST(ChooseQuadDiagonal, FacingTheSameWayFirstThenTheLessObtuseApexes) {
  struct Case {
    const char* what;
    R3 p[4];
    int split;
  };
  const Case cases[] = {
      {"square: a tie keeps p0-p2", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
      {"kite: p0-p2 would leave obtuse apexes", {{1, 0, 0}, {0, 0.4, 0}, {-1, 0, 0}, {0, -0.4, 0}}, 1},
      {"kite the other way round", {{0, 0.4, 0}, {-1, 0, 0}, {0, -0.4, 0}, {1, 0, 0}}, 0},
      {"reflex p0: only p0-p2 faces one way", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1.5, -0.1, 0}}, 0},
      // The angles alone would keep p0-p2 here.
      {"twisted: only p1-p3 faces one way",
       {{-0.3, -0.3, -0.6}, {1.4, -0.1, 0.4}, {1.2, 1.1, -0.2}, {0.3, 1.2, 0.7}},
       1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fc_tpl2::chooseQuadDiagonal(c.p[0], c.p[1], c.p[2], c.p[3]), c.split) << c.what;
}

TEST(UnpairAllQuads, SplitsEveryQuadAndLeavesPlainSurfacesAlone) {
  fixtures::SurfaceMesh strip = fixtures::quadStrip(3);
  fc_tpl2::unpairAllQuads(strip.facet.get());
  for (const Face<R3>* face : strip.faces) {
    EXPECT_EQ(face->quadEdge, -1);
    EXPECT_FALSE(face->hasMark(MARK_QUAD));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(face->edgeHasMark(i, MARK_QUAD));
  }
  EXPECT_TRUE(consistency::isConsistent(*strip.facet));

  fixtures::SurfaceMesh plain = fixtures::flatGrid(2, 2);
  const consistency::Snapshot before(*plain.facet);
  fc_tpl2::unpairAllQuads(plain.facet.get());
  EXPECT_TRUE(consistency::unchanged(before, *plain.facet));
  Facet<R3> empty;
  fc_tpl2::unpairAllQuads(&empty);

  ScopedLog log;
  EXPECT_THROW(fc_tpl2::unpairAllQuads(nullptr), int);
  EXPECT_TRUE(log.contains("error fc_tpl2.12582554 code-blue"));
}

}  // namespace
