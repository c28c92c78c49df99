// The nearest atom along the surface: walked, not straight, distances; the
// excluded atom; the first of equally near atoms in face order; no start face.

#include "surface/topology/nearest_atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "support/shape_fixtures.h"
#include "surface/topology/node_frames.h"

namespace {

// A slab 4 x 4 x 0.2 in cells of 0.5, its edges marked as ridges, with node
// frames: its top and bottom are close in space and far apart over the
// surface.
class NearestAtom : public ::testing::Test {
 protected:
  NearestAtom() : slab_(fixtures::box(R3{4, 4, 0.2}, 8, 8, 1, true)) { defineFacetNodesTripoles(*slab_.facet, 0.5); }

  // The position of a point strictly inside a face, or on an edge of one.
  meshposition at(const R3& p) const {
    for (Face<R3>* f : slab_.faces) {
      const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
      R3 n = fc_math::cross(fc_math::sub(b, a), fc_math::sub(c, a));
      fc_math::setLength(n, 1.0);
      if (std::fabs(fc_math::dot(fc_math::sub(p, a), n)) > 1e-12) continue;
      const R3* corner[3] = {&a, &b, &c};
      double side[3];
      for (int i = 0; i < 3; ++i)
        side[i] =
            fc_math::dot(fc_math::cross(fc_math::sub(*corner[(i + 1) % 3], *corner[i]), fc_math::sub(p, *corner[i])), n);
      if (side[0] < -1e-12 || side[1] < -1e-12 || side[2] < -1e-12) continue;
      meshposition position;
      for (int i = 0; i < 3; ++i)
        if (std::fabs(side[i]) <= 1e-12) {
          position.setOnFace(p, f, LOCATION_ON_EDGE, i);
          return position;
        }
      position.setOnFace(p, f, LOCATION_IN_FACE, 0);
      return position;
    }
    throw std::runtime_error("no face holds the point");
  }

  atom<R3>* atomAt(const R3& p) const { return atom<R3>::createOnSurface(at(p), nullptr, true, false); }

  fixtures::SurfaceMesh slab_;
};

TEST_F(NearestAtom, WalkedDistancesDecideNotStraightOnes) {
  const meshposition from = at(R3{2.1, 2.2, 0.2});
  atom<R3>* below = atomAt(R3{2.15, 2.2, 0});   // 0.21 away in space, across the slab
  atom<R3>* ahead = atomAt(R3{2.6, 2.2, 0.2});  // 0.5 along the top
  atom<R3>* behind = atomAt(R3{1.3, 2.2, 0.2});  // 0.8 along the top
  ASSERT_TRUE(below && ahead && behind);
  Face<R3>* start = static_cast<Face<R3>*>(from.owner);

  double walked = -1;
  EXPECT_EQ(fc_mesh_search2::findNearestAtom(from, start, 1.0, 1.0, nullptr, &walked), ahead);
  EXPECT_NEAR(walked, 0.5, 1e-9);
  EXPECT_EQ(fc_mesh_search2::findNearestAtom(from, start, 1.0, 1.0, ahead, &walked), behind);
  EXPECT_NEAR(walked, 0.8, 1e-9);
  // Within 0.4 only the atom below is near enough in space, and no walk gets there.
  walked = -1;
  EXPECT_EQ(fc_mesh_search2::findNearestAtom(from, start, 1.0, 0.4, nullptr, &walked), nullptr);
  EXPECT_EQ(walked, -1);
  EXPECT_EQ(fc_mesh_search2::findNearestAtom(from, nullptr, 1.0, 1.0, nullptr, &walked), nullptr);
}

TEST_F(NearestAtom, OnlyAStrictlyShorterWalkReplacesTheFirst) {
  // Two atoms on the same point of an edge, one on each face beside it; the
  // one on the face of higher id is created first.
  const meshposition from = at(R3{2.1, 2.2, 0.2});
  const meshposition onEdge = at(R3{2.5, 2.2, 0.2});
  ASSERT_EQ(onEdge.locationKind(), LOCATION_ON_EDGE);
  Face<R3>* face = static_cast<Face<R3>*>(onEdge.owner);
  const FaceEdge across = face->neighbours[onEdge.localIndex()];
  meshposition twin;
  twin.setOnFace(onEdge.point, across.face, LOCATION_ON_EDGE, across.edge);
  const bool faceFirst = face->id < across.face->id;
  atom<R3>* later = atom<R3>::createOnSurface(faceFirst ? twin : onEdge, nullptr, true, false);
  atom<R3>* earlier = atom<R3>::createOnSurface(faceFirst ? onEdge : twin, nullptr, true, false);
  ASSERT_TRUE(later && earlier);
  double walked = -1;
  EXPECT_EQ(fc_mesh_search2::findNearestAtom(from, static_cast<Face<R3>*>(from.owner), 1.0, 1.0, nullptr, &walked),
            earlier);
  EXPECT_NEAR(walked, 0.4, 1e-9);
}

}  // namespace
