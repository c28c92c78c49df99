// Distances from a node to its neighbours, each neighbour once on a closed
// surface and across the rim of an open one, and the mean corner size of a
// face.

#include "surface/pipeline/neighbour_distances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/mesh.h"
#include "core/ring.h"
#include "support/fixtures.h"
#include "support/shape_fixtures.h"

namespace {

TEST(NeighbourDistances, EachNeighbourOnceClosedOrOpen) {
  // Octahedron: every node has four neighbours at sqrt 2.
  fixtures::SurfaceMesh octahedron = fixtures::octahedron();
  for (const Node<R3>* n : octahedron.nodes) {
    std::map<const Node<R3>*, int> seen;
    fc_ring::forEachNeighbour(n, [&](const Node<R3>* q) { ++seen[q]; });
    EXPECT_EQ(seen.size(), 4u);
    for (const auto& [q, times] : seen) EXPECT_EQ(times, 1);
    double lo = 0, mean = 0, hi = 0;
    ASSERT_TRUE(fc_mesh::neighbourDistances(n, nullptr, &lo, &mean, &hi));
    EXPECT_DOUBLE_EQ(lo, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(hi, std::sqrt(2.0));
  }

  // Open square (0,1,2), (0,2,3): corner 0 sees 1, 2 and 3, each once.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  double lo = 0, mean = 0, hi = 0;
  ASSERT_TRUE(fc_mesh::neighbourDistances(square.nodes[0], nullptr, &lo, &mean, &hi));
  EXPECT_DOUBLE_EQ(lo, 1.0);
  EXPECT_DOUBLE_EQ(hi, std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(mean, (2.0 + std::sqrt(2.0)) / 3.0);
  // Corner 1 (one face): 2 and, across the open edge 0-1, 0.
  ASSERT_TRUE(fc_mesh::neighbourDistances(square.nodes[1], nullptr, &lo, nullptr, &hi));
  EXPECT_DOUBLE_EQ(lo, 1.0);
  EXPECT_DOUBLE_EQ(hi, 1.0);

  // From another point; outputs left out are not written.
  const R3 centre{0.5, 0.5, 0};
  ASSERT_TRUE(fc_mesh::neighbourDistances(square.nodes[0], &centre, nullptr, &mean, nullptr));
  EXPECT_DOUBLE_EQ(mean, std::sqrt(0.5));
}

TEST(NeighbourDistances, NodeWithoutFacesGivesZeros) {
  Facet<R3> facet;
  Node<R3>* alone = fixtures::addNode(*facet.nodes, R3{1, 2, 3}, 2);
  double lo = 7, mean = 7, hi = 7;
  EXPECT_FALSE(fc_mesh::neighbourDistances(alone, nullptr, &lo, &mean, &hi));
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_THROW(fc_mesh::neighbourDistances(nullptr, nullptr, &lo, &mean, &hi), int);
}

TEST(MeanNodeSize, SumOverThree) {
  fixtures::SurfaceMesh square = fixtures::openSquare();
  square.nodes[0]->frame.size = 1.0f;
  square.nodes[1]->frame.size = 2.0f;
  square.nodes[2]->frame.size = 4.0f;
  EXPECT_DOUBLE_EQ(square.faces[0]->meanNodeSize(), 7.0 / 3.0);
}

}  // namespace
