// The frame field at surface positions: vertices, face interiors in both
// normal modes, ridge, border, user feature and plain edges (flat and
// folded), corners without frames, and the alignment of one frame to another.

#include "surface/topology/frame_at_position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/frame_fixtures.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/node_frames.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Compares component by component, each of x, y and z within the tolerance, rather than by
// Euclidean distance.
bool near(const R3& a, const R3& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Returns a copy scaled to length 1; the tests only pass it nonzero vectors.
R3 unit(R3 v) {
  fc_math::setLength(v, 1.0);
  return v;
}

// A unit vector in the xy plane at the given angle from the x axis, e.g. atAngle(30) is about
// (0.866, 0.5, 0).
R3 atAngle(double degrees) { return R3{std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180), 0}; }

// Builds the point from barycentric weights of the face's three corners, so weights summing to 1
// keep it in the face plane; (1/3, 1/3, 1/3) gives the centroid.
meshposition inside(Face<R3>* f, double w0, double w1, double w2) {
  const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
  meshposition p;
  p.setOnFace(R3{w0 * a.x + w1 * b.x + w2 * c.x, w0 * a.y + w1 * b.y + w2 * c.y, w0 * a.z + w1 * b.z + w2 * c.z}, f,
              LOCATION_IN_FACE, 0);
  return p;
}

// Places the point at fraction t from corner e toward corner (e + 1) % 3 and tags it with edge
// index e; t = 0.5 is the midpoint.
meshposition onEdge(Face<R3>* f, int e, double t) {
  const R3 a = f->cornerPoint(e), b = f->cornerPoint((e + 1) % 3);
  meshposition p;
  p.setOnFace(R3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}, f, LOCATION_ON_EDGE, e);
  return p;
}

// The face of the mesh that has the edge from a to b in its own order.
Face<R3>* faceWithEdge(Node<R3>* a, Node<R3>* b, int& e) {
  // side[0] can be null when no face runs a to b in that order, which is why the ridge test
  // retries with the nodes swapped.
  const FaceEdge side = EdgeFaces(a, b, 1).side[0];
  e = side.edge;
  return side.face;
}

TEST(FrameAtPosition, AVertexAnswersItsNodeFrameAsItIs) {
  fixtures::SurfaceMesh box = fixtures::box(R3{2, 2, 2}, 2, 2, 2, true);
  defineFacetNodesTripoles(*box.facet, 1.0);
  for (Face<R3>* face : {box.faces[0], box.faces[5]}) {
    for (int c = 0; c < 3; ++c) {
      meshposition p;
      // The position sits exactly on corner c's point and carries that corner index.
      p.setOnFace(face->cornerPoint(c), face, LOCATION_AT_VERTEX, c);
      tripole<R3> out;
      // The result must match the node frame field for field: type, axis 1 and every surface
      // direction.
      ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, p, out));
      const tripole<R3>& own = face->cornerNode(c)->frame;
      EXPECT_EQ(out.type, own.type);
      EXPECT_EQ(out.axes[1], own.axes[1]);
      ASSERT_EQ(out.surfaceDirectionCount(), own.surfaceDirectionCount());
      for (int i = 0; i < own.surfaceDirectionCount(); ++i) EXPECT_EQ(out.surfaceDirection(i), own.surfaceDirection(i));
    }
  }
  // Even a frame that is not full.
  fixtures::SurfaceMesh square = fixtures::openSquare();
  square.nodes[0]->frame.reset(TRIPOLE_SURFACE, false);
  square.nodes[0]->frame.setNormal(R3{0, 0, 1});
  square.nodes[0]->frame.size = 3.0f;
  meshposition p;
  p.setOnFace(square.nodes[0]->point, square.faces[0], LOCATION_AT_VERTEX, 0);
  tripole<R3> out;
  // Mode 1 here, with a frame that has only a normal and a size of 3; both survive unchanged.
  EXPECT_TRUE(fc_tripole::tripoleAtPosition(1, p, out));
  EXPECT_EQ(out.axisCount(), 1);
  EXPECT_EQ(out.size, 3.0f);
}

TEST(FrameAtPosition, InsideAFaceByModeWithBlendedScalars) {
  // Corner frames with the same tangent cross but tilted normals, sizes 1, 2, 3.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(1, 1);
  Face<R3>* face = grid.faces[0];
  const R3 normals[3] = {unit(R3{0.1, 0, 1}), unit(R3{0, 0.1, 1}), unit(R3{-0.1, -0.1, 1})};
  for (int c = 0; c < 3; ++c) {
    // All three corners share the x tangent; sizes become 1, 2, 3 and weights 0, 0.25, 0.5.
    tripole<R3> f = fixtures::surfaceFrame(normals[c], R3{1, 0, 0}, float(c + 1));
    f.weight = 0.25 * c;
    face->cornerNode(c)->setTripole(f);
  }
  const meshposition centre = inside(face, 1.0 / 3, 1.0 / 3, 1.0 / 3);
  const R3 blended = unit(fc_math::add(fc_math::add(normals[0], normals[1]), normals[2]));
  struct Case {
    int mode;
    R3 normal;
  };
  // Mode 1 expects the flat face's own normal despite the tilted corner normals; mode 2 expects
  // the normalized sum of the corner normals.
  for (const Case& c : {Case{1, R3{0, 0, 1}}, Case{2, blended}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    tripole<R3> out;
    ASSERT_TRUE(fc_tripole::tripoleInFace(c.mode, centre, *face, out));
    EXPECT_EQ(out.type, TRIPOLE_SURFACE);
    EXPECT_TRUE(out.flags & TRIPOLE_FULL_FRAME);
    EXPECT_TRUE(near(out.axes[0], c.normal, 1e-12));
    EXPECT_NEAR(fc_math::dot(out.axes[1], out.axes[0]), 0.0, 1e-12);
    // The same cross: one of the tangent axes along x.
    EXPECT_GT(std::max(std::fabs(out.axes[1].x), std::fabs(out.axes[2].x)), 0.99);
    // At the centroid the size is (1 + 2 + 3) / 3 = 2 and the weight is (0 + 0.25 + 0.5) / 3 =
    // 0.25.
    EXPECT_NEAR(out.size, 2.0, 1e-6);
    EXPECT_NEAR(out.weight, 0.25, 1e-12);
  }
  // The barycentric weights decide: near corner 2 the size is near its 3.
  tripole<R3> out;
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, inside(face, 0.05, 0.05, 0.9), out));
  // 0.05 + 0.1 + 2.7 = 2.85, so the scalars follow the barycentric weights.
  EXPECT_NEAR(out.size, 0.05 * 1 + 0.05 * 2 + 0.9 * 3, 1e-6);

  ScopedLog log;
  // Mode 3 is rejected by throwing an int after logging an error line.
  EXPECT_THROW(fc_tripole::tripoleInFace(3, centre, *face, out), int);
  meshposition stray = centre;
  // A location byte the function does not handle also makes it throw.
  stray.location = static_cast<std::uint8_t>(2 << 5);
  EXPECT_THROW(fc_tripole::tripoleAtPosition(1, stray, out), int);
  const std::vector<std::string> lines = log.lines();
  // Each error code only has to appear in some line; the check does not tie a code to a particular
  // call.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error fc_tripole.1175550 code-blue") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error fc_tripole.1250530 code-blue") != std::string::npos; }));
}

TEST(FrameAtPosition, RidgeAndBorderEdgesLeadIntoTheirFaces) {
  // The top edge of a box along x at y = 2, z = 2: faces on top (z = 2) and
  // at the back (y = 2).
  fixtures::SurfaceMesh box = fixtures::box(R3{2, 2, 2}, 2, 2, 2, true);
  defineFacetNodesTripoles(*box.facet, 1.0);
  Node<R3>* a = nullptr;
  Node<R3>* b = nullptr;
  for (Node<R3>* n : box.nodes) {
    // Nodes are found by exact coordinates, so the box must place them on those values.
    if (n->point == (R3{0, 2, 2})) a = n;
    if (n->point == (R3{1, 2, 2})) b = n;
  }
  ASSERT_TRUE(a && b);
  int e = 0;
  Face<R3>* face = faceWithEdge(a, b, e);
  if (face == nullptr) face = faceWithEdge(b, a, e);
  ASSERT_NE(face, nullptr);
  tripole<R3> out;
  // Mode 2 at the midpoint of the ridge edge.
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(face, e, 0.5), out));
  EXPECT_EQ(out.type, TRIPOLE_RIDGE);
  ASSERT_EQ(out.surfaceDirectionCount(), 2);
  std::vector<R3> into = {out.surfaceDirection(0), out.surfaceDirection(1)};
  // The edge runs along x, so every direction into a face has no x part.
  for (const R3& d : into) EXPECT_NEAR(d.x, 0.0, 1e-12);  // across the edge
  const auto has = [](const std::vector<R3>& list, const R3& v) {
    return std::any_of(list.begin(), list.end(), [&](const R3& d) { return near(d, v, 1e-9); });
  };
  EXPECT_TRUE(has(into, R3{0, -1, 0}));  // into the top
  EXPECT_TRUE(has(into, R3{0, 0, -1}));  // into the back
  // Into the volume only the two outward directions keep 73 degrees from
  // the four half faces at the midpoint.
  std::vector<R3> volume;
  for (int i = 0; i < out.volumeDirectionCount(); ++i) volume.push_back(out.volumeDirection(i));
  // Exactly two volume directions, pointing out along +y and +z.
  ASSERT_EQ(volume.size(), 2u);
  EXPECT_TRUE(has(volume, R3{0, 1, 0}));
  EXPECT_TRUE(has(volume, R3{0, 0, 1}));

  // A border edge of an open grid: one direction into its face, no volume.
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 1);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  // The point (0.25, 0) on the open border gets one direction, +y into its face, and none into the
  // volume.
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(grid.faces[0], 0, 0.25), out));  // (0,0)-(1,0)
  EXPECT_EQ(out.type, TRIPOLE_RIDGE);
  ASSERT_EQ(out.surfaceDirectionCount(), 1);
  EXPECT_TRUE(near(out.surfaceDirection(0), R3{0, 1, 0}, 1e-12));
  EXPECT_EQ(out.volumeDirectionCount(), 0);
}

TEST(FrameAtPosition, UserFeatureAndPlainEdges) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 1);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, atAngle(30), 1.0f);
  Face<R3>* face = grid.faces[1];  // (0,0) (1,1) (0,1); edge 0 the diagonal
  tripole<R3> out;
  // Unmarked, the diagonal is a plain edge, and its frame carries the shared surface frame.
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(face, 0, 0.5), out));
  EXPECT_EQ(out.type, TRIPOLE_SURFACE);
  EXPECT_TRUE(near(out.axes[0], R3{0, 0, 1}, 1e-12));
  // The absolute dot product lets the tangent come back reversed.
  EXPECT_GT(std::fabs(fc_math::dot(out.axes[1], atAngle(30))), 1 - 1e-12);

  // Marking the diagonal turns the result into a locked feature frame.
  face->setEdgeMark(0, MARK_FEATURE_USER, true, true);
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(face, 0, 0.5), out));
  EXPECT_EQ(out.type, TRIPOLE_FEATURE);
  EXPECT_TRUE(out.flags & TRIPOLE_LOCKED);
  ASSERT_EQ(out.surfaceDirectionCount(), 2);
  const double s = std::sqrt(0.5);
  // s is about 0.7071; (-s, s) is perpendicular to the diagonal, on the side of face 1's third
  // corner (0, 1).
  EXPECT_TRUE(near(out.surfaceDirection(0), R3{-s, s, 0}, 1e-12));  // into this face
  EXPECT_TRUE(near(out.surfaceDirection(1), R3{s, -s, 0}, 1e-12));  // into its neighbour
}

TEST(FrameAtPosition, FoldedFacesTakeTheirNormalFromTheOppositeCorners) {
  // Two triangles on the edge A-B folded flat onto each other.
  fixtures::SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{0.5, 1, 0}, R3{0.5, 2, 0}})
    m.nodes.push_back(fixtures::addNode(*m.facet->nodes, p, 2));
  m.faces.push_back(m.facet->addFace(m.nodes[0], m.nodes[1], m.nodes[2]));
  m.faces.push_back(m.facet->addFace(m.nodes[1], m.nodes[0], m.nodes[3]));
  // addFace links the faces across edge 0, A-B.
  ASSERT_EQ(m.faces[0]->neighbours[0].face, m.faces[1]);
  fixtures::setSurfaceFrames(m, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  tripole<R3> out;
  ASSERT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(m.faces[0], 0, 0.5), out));
  EXPECT_EQ(out.type, TRIPOLE_SURFACE);
  // Every corner frame has normal +z, yet the edge normal comes out +y.
  EXPECT_TRUE(near(out.axes[0], R3{0, 1, 0}, 1e-12));  // from the edge towards (0.5, 1.5)
}

TEST(FrameAtPosition, ACornerWithoutAFullFrameSpoilsItsFaces) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 1);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  // Node 4's frame is reset, so every face with it as a corner fails.
  grid.nodes[4]->frame.reset(TRIPOLE_SURFACE, true);  // (1, 1): a corner of faces 0, 1, 3
  tripole<R3> out;
  for (const int f : {0, 1, 3}) {
    SCOPED_TRACE("face " + std::to_string(f));
    // Both modes fail for each face that has node 4 as a corner.
    EXPECT_FALSE(fc_tripole::tripoleAtPosition(2, inside(grid.faces[f], 0.3, 0.3, 0.4), out));
    EXPECT_FALSE(fc_tripole::tripoleAtPosition(1, inside(grid.faces[f], 0.3, 0.3, 0.4), out));
  }
  EXPECT_FALSE(fc_tripole::tripoleAtPosition(2, onEdge(grid.faces[0], 1, 0.5), out));  // (1,0)-(1,1)
  EXPECT_FALSE(fc_tripole::tripoleAtPosition(2, onEdge(grid.faces[1], 1, 0.5), out));  // (1,1)-(0,1), a border
  // Face 2 and the edge (0,0)-(1,0) do not touch node 4, so they still succeed.
  EXPECT_TRUE(fc_tripole::tripoleAtPosition(2, inside(grid.faces[2], 0.3, 0.3, 0.4), out));
  EXPECT_TRUE(fc_tripole::tripoleAtPosition(2, onEdge(grid.faces[0], 0, 0.5), out));  // (0,0)-(1,0)
}

TEST(FrameAtPosition, AlignmentTurnsByQuarterOrHalfTurns) {
  tripole<R3> reference = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0});
  struct Case {
    double turn;  // degrees of the frame against the reference
    double after;  // its first tangent afterwards
    bool swapped;  // quarter turns swap the curvatures
  };
  // The frame turns by whole quarter turns onto the reference: 100 - 90 = 10, 170 - 180 = -10, -80
  // + 90 = 10, and 20 stays within reach unchanged.
  for (const Case& c : {Case{100, 10, true}, Case{170, -10, false}, Case{-80, 10, true}, Case{20, 20, false}}) {
    SCOPED_TRACE("turn " + std::to_string(c.turn));
    // Curvatures are 0.5 and 2.0, so a swap shows up as k1 becoming 2.0.
    tripole<R3> f = fixtures::surfaceFrame(R3{0, 0, 1}, atAngle(c.turn), 1.0f, 0.5, 2.0);
    ASSERT_TRUE(fc_tripole::alignTripole(reference, f));
    EXPECT_TRUE(near(f.axes[1], atAngle(c.after), 1e-12));
    // Axis 2 is rebuilt as axes[0] x axes[1], keeping the frame right-handed.
    EXPECT_TRUE(near(f.axes[2], fc_math::cross(f.axes[0], f.axes[1]), 1e-12));
    EXPECT_EQ(f.k1, c.swapped ? 2.0 : 0.5);
  }
  tripole<R3> ridge(TRIPOLE_RIDGE);
  ridge.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  tripole<R3> f = fixtures::surfaceFrame(R3{0, 0, 1}, atAngle(100));
  // A ridge frame on either side makes the alignment fail, and f keeps its 100-degree tangent.
  EXPECT_FALSE(fc_tripole::alignTripole(ridge, f));
  EXPECT_FALSE(fc_tripole::alignTripole(f, ridge));
  EXPECT_TRUE(near(f.axes[1], atAngle(100), 1e-15));
}

TEST(FrameAtPosition, NormalCurvatureAlongDirections) {
  // k1 = 2 along x and a tiny k2 along y, so the normal curvature is about 2cos²θ.
  const tripole<R3> f = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, 1.0f, 2.0, 1e-300);
  struct Case {
    R3 direction;
    double k;
  };
  const Case cases[] = {
      {R3{1, 0, 0}, 2.0}, {R3{0, -3, 0}, 0.0}, {atAngle(45), 1.0}, {R3{1, 1, 5}, 1.0},  // the normal part drops out
  };
  for (const Case& c : cases) {
    double k = -1;
    ASSERT_TRUE(fc_tripole::normalCurvature(f, c.direction, k));
    EXPECT_NEAR(k, c.k, 1e-12);
  }
  double k = -1;
  // A direction along the normal has no tangent part, so the call returns false.
  EXPECT_FALSE(fc_tripole::normalCurvature(f, R3{0, 0, 2}, k));
  // A frame built without curvature arguments also gives false, and k keeps its -1.
  EXPECT_FALSE(fc_tripole::normalCurvature(fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}), R3{1, 0, 0}, k));
  EXPECT_EQ(k, -1);
}

}  // namespace
