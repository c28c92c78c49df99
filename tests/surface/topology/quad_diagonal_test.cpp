// The diagonal that cuts a quadrilateral of four points into two triangles,
// and the split of every quad of a surface back into its triangles.

#include "surface/topology/quad_diagonal.h"

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

TEST(QuadDiagonal, CutByFacingThenByCornerAngles) {
  // 0 cuts along p0-p2, 1 along p1-p3.
  struct Row {
    const char* what;
    R3 p[4];
    int cut;
  };
  // p0 and p2 pushed out by d: the corner cosines of the two cuts then differ
  // by about 2d, against the tie band of 0.0001.
  const double below = 1 + 2e-5, above = 1 + 1e-4;
  const Row rows[] = {
      {"square: a tie keeps p0-p2", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
      {"rhombus, obtuse at p1 and p3", {{-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}}, 1},
      {"the same rhombus from p1", {{0, -1, 0}, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}}, 0},
      {"almost a square, within the tie band", {{-below, 0, 0}, {0, -1, 0}, {below, 0, 0}, {0, 1, 0}}, 0},
      {"almost a square, beyond the tie band", {{-above, 0, 0}, {0, -1, 0}, {above, 0, 0}, {0, 1, 0}}, 1},
      {"concave, reflex corner p2", {{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {0, 4, 0}}, 0},
      {"concave, reflex corner p1", {{4, 0, 0}, {1, 1, 0}, {0, 4, 0}, {0, 0, 0}}, 1},
      {"p1 on the line p0-p2", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 1},
      // Twisted: the corner angles alone would cut along p1-p3, but only the
      // two triangles of the p0-p2 cut face the same way.
      {"twisted, only p0-p2 keeps the facing", {{0, 0, 0}, {0, -1, 0}, {-4, 4, -5}, {-2, 1, 0}}, 0},
      {"the same twisted quad from p1", {{0, -1, 0}, {-4, 4, -5}, {-2, 1, 0}, {0, 0, 0}}, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(fc_tpl2::chooseQuadDiagonal(r.p[0], r.p[1], r.p[2], r.p[3]), r.cut) << r.what;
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
