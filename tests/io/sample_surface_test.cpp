// The sample surface shipped in examples/ (written by examples/make_sample.py):
// read through the STL reader, it must be one closed, manifold surface whose
// faces all point outward, so that it can be meshed as it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "core/mesh.h"
#include "core/type_id.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_measure.h"
#include "io/mesh_fc.h"
#include "io_test_util.h"
#include "support/consistency.h"

namespace {

const std::string kSample = std::string(ZENTRAV_SOURCE_DIR) + "/examples/rounded_box.stl";

TEST(SampleSurface, RoundedBoxIsClosedAndOutward) {
  const std::string bytes = iotest::readAll(kSample);
  ASSERT_GE(bytes.size(), 84u) << kSample;
  // A binary file whose header starts with "solid" would be taken for text.
  EXPECT_NE(bytes.compare(0, 5, "solid"), 0);
  std::uint32_t records = 0;
  std::memcpy(&records, bytes.data() + 80, 4);
  EXPECT_EQ(bytes.size(), 84 + 50 * std::size_t(records));

  ScopedLog log;
  std::list<DE*> objects;
  ASSERT_TRUE(fc_io_de::mesh_fc::readStl(kSample, objects));
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<Facet<R3>> facet(de::toFacetR3(objects.front()));
  ASSERT_NE(facet, nullptr);
  EXPECT_TRUE(iotest::warnings(log).empty());  // no triangle skipped or refused

  const std::uint64_t faces = facet->faces->childCount();
  EXPECT_EQ(faces, records);
  EXPECT_GE(faces, 1000u);
  EXPECT_TRUE(consistency::isConsistent(*facet));  // every edge manifold and traversed both ways
  EXPECT_EQ(fc_mesh_measure::countBorderEdges(*facet), 0);
  EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(*facet), 0u);
  // One piece without handles: V - E + F = 2.
  EXPECT_EQ(std::int64_t(facet->nodes->childCount()) - fc_mesh_measure::countEdges(*facet) + std::int64_t(faces), 2);
  // Outward faces enclose a positive volume: the 4 x 3 x 2 box less its rounding.
  const double volume = fc_geom::facetVolume6(*facet) / 6;
  EXPECT_GT(volume, 21.0);
  EXPECT_LT(volume, 24.0);
}

}  // namespace
