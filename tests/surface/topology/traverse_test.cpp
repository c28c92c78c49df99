// The traverse: walks that end at once, exactly at a vertex, within the
// tolerance, at a border and on a ridge under each stop mode; walks along and
// parallel to mesh edges, around a folded fan (also translated far away),
// along ridge frames, in the curvature-scaled metric on a sphere; and the
// internal errors of steps given what they can't take.

#include "surface/topology/traverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "geometry/mesh_search2.h"
#include "support/frame_fixtures.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "surface/topology/node_frames.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool near(const R3& a, const R3& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

bool logged(const ScopedLog& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The position of a point strictly inside a face of the mesh.
meshposition locate(const fixtures::SurfaceMesh& m, const R3& p) {
  for (Face<R3>* f : m.faces) {
    const R3 a = f->cornerPoint(0), b = f->cornerPoint(1), c = f->cornerPoint(2);
    R3 n = fc_math::cross(fc_math::sub(b, a), fc_math::sub(c, a));
    fc_math::setLength(n, 1.0);
    if (std::fabs(fc_math::dot(fc_math::sub(p, a), n)) > 1e-9) continue;
    const R3* corner[3] = {&a, &b, &c};
    bool in = true;
    for (int i = 0; i < 3 && in; ++i)
      in = fc_math::dot(fc_math::cross(fc_math::sub(*corner[(i + 1) % 3], *corner[i]), fc_math::sub(p, *corner[i])), n) >
           1e-9;
    if (!in) continue;
    meshposition position;
    position.setOnFace(p, f, LOCATION_IN_FACE, 0);
    return position;
  }
  throw std::runtime_error("no face holds the point");
}

Node<R3>* nodeAt(const fixtures::SurfaceMesh& m, const R3& p) {
  for (Node<R3>* n : m.nodes)
    if (near(n->point, p, 1e-12)) return n;
  throw std::runtime_error("no node there");
}

meshposition atNode(Node<R3>* n) {
  Face<R3>* f = fc_mesh_search2::firstFaceOfNode(n);
  meshposition position;
  position.setOnFace(n->point, f, LOCATION_AT_VERTEX, f->cornerOf(n));
  return position;
}

struct Walk {
  TraverseResult result = TRAVERSE_FAILED;
  meshposition end;
  R3 direction{7, 7, 7};
  double remaining = -7;
  bool onFeature = true;  // the walk leaves it alone unless it writes it
};

Walk walk(const meshposition& start, const R3& direction, double length, TraverseStopMode stop = TRAVERSE_STOP_ON_FEATURE,
          bool followFrame = false, int frameMode = 0, const tripole<R3>* frame = nullptr) {
  Walk w;
  w.end.point = R3{-7, -7, -7};
  w.result = traverseSurfacePoint(direction, followFrame, length, frameMode, start, frame, stop, &w.direction,
                                  &w.remaining, &w.end, &w.onFeature);
  return w;
}

TEST(Traverse, NothingToWalkOrNothingToWalkWith) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  const meshposition start = locate(grid, R3{0.5, 0.3, 0});
  for (const double length : {0.0, -1.0}) {
    const Walk w = walk(start, R3{0, 5, 0}, length);
    EXPECT_EQ(w.result, TRAVERSE_REACHED);
    EXPECT_EQ(w.end.point, start.point);
    EXPECT_EQ(w.end.owner, start.owner);
    EXPECT_EQ(w.direction, (R3{0, 5, 0}));
    EXPECT_EQ(w.remaining, 0.0);
    EXPECT_TRUE(w.onFeature);  // not written
  }
  // Lengths, directions and starts that are not finite: failed, nothing written.
  meshposition lost = start;
  lost.point.y = kNaN;
  struct Case {
    const char* what;
    meshposition from;
    R3 direction;
    double length;
  };
  const Case cases[] = {
      {"NaN length", start, R3{1, 0, 0}, kNaN},
      {"infinite length", start, R3{1, 0, 0}, std::numeric_limits<double>::infinity()},
      {"NaN direction", start, R3{kNaN, 0, 0}, 1.0},
      {"NaN start", lost, R3{1, 0, 0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walk w = walk(c.from, c.direction, c.length);
    EXPECT_EQ(w.result, TRAVERSE_FAILED);
    EXPECT_EQ(w.end.point, (R3{-7, -7, -7}));
    EXPECT_EQ(w.remaining, -7);
  }
}

TEST(Traverse, EndsExactlyAtAVertexOrWithinTheTolerance) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(4, 4);
  Walk w = walk(atNode(nodeAt(grid, R3{1, 1, 0})), R3{1, 0, 0}, 1.0);
  EXPECT_EQ(w.result, TRAVERSE_REACHED);
  EXPECT_EQ(w.end.locationKind(), LOCATION_AT_VERTEX);
  EXPECT_EQ(w.end.point, (R3{2, 1, 0}));
  EXPECT_EQ(w.end.vertexNode(), nodeAt(grid, R3{2, 1, 0}));
  EXPECT_EQ(w.remaining, 0.0);
  EXPECT_FALSE(w.onFeature);

  // From (0.5, 0.3) the edge x = 1 is 0.5 away. A length past it by less
  // than 10 point tolerances (5e-8) ends on the edge; by more, beyond it.
  struct Case {
    double extra;
    int kind;
  };
  for (const Case& c : {Case{2e-8, LOCATION_ON_EDGE}, Case{1e-6, LOCATION_IN_FACE}}) {
    SCOPED_TRACE("extra " + std::to_string(c.extra));
    w = walk(locate(grid, R3{0.5, 0.3, 0}), R3{1, 0, 0}, 0.5 + c.extra);
    EXPECT_EQ(w.result, TRAVERSE_REACHED);
    EXPECT_EQ(w.end.locationKind(), c.kind);
    EXPECT_NEAR(w.end.point.x, 1.0 + (c.kind == LOCATION_ON_EDGE ? 0.0 : c.extra), 1e-15);
    EXPECT_EQ(w.remaining, 0.0);
  }
}

TEST(Traverse, StraightOnAFlatGridAlongAndParallelToItsEdges) {
  fixtures::SurfaceMesh grid = fixtures::flatGrid(4, 4);
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* what;
    meshposition start;
    R3 direction;
    double length;
    R3 end;
    int kind;
  };
  const Case cases[] = {
      {"parallel to the rows", locate(grid, R3{0.5, 0.25, 0}), R3{1, 0, 0}, 3.0, R3{3.5, 0.25, 0}, LOCATION_IN_FACE},
      {"parallel to the diagonals", locate(grid, R3{0.6, 0.3, 0}), R3{1, 1, 0}, 2 * r2, R3{2.6, 2.3, 0},
       LOCATION_IN_FACE},
      {"along a row", atNode(nodeAt(grid, R3{0, 1, 0})), R3{1, 0, 0}, 2.5, R3{2.5, 1, 0}, LOCATION_ON_EDGE},
      {"along the diagonals", atNode(nodeAt(grid, R3{0, 0, 0})), R3{1, 1, 0}, 1.5 * r2, R3{1.5, 1.5, 0},
       LOCATION_ON_EDGE},
      {"a tilted direction is brought into the plane", locate(grid, R3{0.5, 0.25, 0}), R3{1, 0, 3}, 3.0,
       R3{3.5, 0.25, 0}, LOCATION_IN_FACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walk w = walk(c.start, c.direction, c.length);
    EXPECT_EQ(w.result, TRAVERSE_REACHED);
    EXPECT_TRUE(near(w.end.point, c.end, 1e-12)) << w.end.point.x << " " << w.end.point.y;
    EXPECT_EQ(w.end.locationKind(), c.kind);
    EXPECT_EQ(w.remaining, 0.0);
  }
}

TEST(Traverse, AtABorderByStopModeAndMarks) {
  // From (1.5, 1.7) up: the border y = 2 is 0.3 away, then off the surface.
  struct Case {
    bool marked;
    TraverseStopMode stop;
    TraverseResult result;
  };
  const Case cases[] = {
      {false, TRAVERSE_STOP_NEVER, TRAVERSE_FAILED},
      {false, TRAVERSE_STOP_ON_FEATURE, TRAVERSE_FAILED},
      {false, TRAVERSE_STOP_WHEN_STUCK_ON_FEATURE, TRAVERSE_FAILED},
      {true, TRAVERSE_STOP_NEVER, TRAVERSE_FAILED},
      {true, TRAVERSE_STOP_ON_FEATURE, TRAVERSE_STOPPED},
      {true, TRAVERSE_STOP_WHEN_STUCK_ON_FEATURE, TRAVERSE_STOPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.marked ? "marked" : "plain") + " border, stop mode " + std::to_string(c.stop));
    fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
    if (c.marked)
      for (Face<R3>* f : grid.faces)
        for (int e = 0; e < 3; ++e)
          if (f->neighbours[e].face == nullptr) f->setEdgeMark(e, MARK_RIDGE, true, false);
    const Walk w = walk(locate(grid, R3{1.5, 1.7, 0}), R3{0, 1, 0}, 1.0, c.stop);
    EXPECT_EQ(w.result, c.result);
    if (c.result == TRAVERSE_FAILED) {
      EXPECT_EQ(w.remaining, -7);
      continue;
    }
    EXPECT_EQ(w.end.locationKind(), LOCATION_ON_EDGE);
    EXPECT_TRUE(near(w.end.point, R3{1.5, 2, 0}, 1e-12));
    EXPECT_NEAR(w.remaining, 0.7, 1e-12);
    EXPECT_TRUE(near(w.direction, R3{0, 1, 0}, 1e-15));
    EXPECT_TRUE(w.onFeature);
  }
}

TEST(Traverse, AcrossARidgeOrStoppingOnIt) {
  fixtures::SurfaceMesh box = fixtures::box(R3{4, 4, 4}, 4, 4, 4, true);
  const meshposition start = locate(box, R3{2.5, 3.3, 4});
  Walk w = walk(start, R3{0, 1, 0}, 1.0, TRAVERSE_STOP_ON_FEATURE);
  EXPECT_EQ(w.result, TRAVERSE_STOPPED);
  EXPECT_TRUE(near(w.end.point, R3{2.5, 4, 4}, 1e-12));
  EXPECT_EQ(w.end.locationKind(), LOCATION_ON_EDGE);
  EXPECT_NEAR(w.remaining, 0.3, 1e-12);
  EXPECT_TRUE(w.onFeature);
  EXPECT_TRUE(near(w.direction, R3{0, 1, 0}, 1e-15));

  // Without a stop the walk bends over the ridge and goes on down the back.
  w = walk(start, R3{0, 1, 0}, 1.0, TRAVERSE_STOP_NEVER);
  EXPECT_EQ(w.result, TRAVERSE_REACHED);
  EXPECT_TRUE(near(w.end.point, R3{2.5, 4, 3.7}, 1e-12));
  EXPECT_FALSE(w.onFeature);
}

TEST(Traverse, AFoldedFanTakesTheHigherThenFartherCrossingAnywhereInSpace) {
  // A flat fan of six whose second rim node is pulled round to -20 degrees:
  // face 0 folds under the others, and a step from the centre at -10
  // degrees crosses the rims of faces 1 and 5. Both lie as high along the
  // normal; the farther one, on face 5, is taken.
  for (const R3& shift : {R3{0, 0, 0}, R3{1000, -2000, 500}}) {
    SCOPED_TRACE("shifted by " + std::to_string(shift.x));
    fixtures::SurfaceMesh fan = fixtures::nodeFan(6, 0.0);
    fan.nodes[2]->point = R3{std::cos(-20 * kPi / 180), std::sin(-20 * kPi / 180), 0};
    for (Node<R3>* n : fan.nodes) n->point = fc_math::add(n->point, shift);
    const R3 d{std::cos(-10 * kPi / 180), std::sin(-10 * kPi / 180), 0};
    R3 direction;
    double left = 0;
    meshposition end;
    bool done = false;
    ASSERT_TRUE(fc_traverse::traverseStep(false, nullptr, d, 2.0, 2.0, 0, atNode(fan.nodes[0]), &direction, &left,
                                          &end, &done));
    EXPECT_EQ(end.owner, fan.faces[5]);
    EXPECT_EQ(end.locationKind(), LOCATION_ON_EDGE);
    EXPECT_EQ(end.localIndex(), 1);
    const R3 q = fc_math::sub(end.point, shift);
    EXPECT_NEAR(q.x * d.y - q.y * d.x, 0.0, 1e-9);  // on the ray
    EXPECT_NEAR(fc_math::length(q), 0.92160, 1e-4);
    EXPECT_NEAR(left, 2.0 - fc_math::length(q), 1e-9);
    EXPECT_FALSE(done);
  }
}

TEST(Traverse, FollowingRidgeFramesAlongTheMeshEdges) {
  fixtures::SurfaceMesh box = fixtures::box(R3{4, 4, 4}, 4, 4, 4, true);
  defineFacetNodesTripoles(*box.facet, 1.0);
  // From a ridge node into the top: the frame's direction across the ridge,
  // along the grid line, stopping halfway to the next node.
  Walk w = walk(atNode(nodeAt(box, R3{2, 4, 4})), R3{0.1, -1, 0.2}, 0.5, TRAVERSE_STOP_ON_FEATURE, true);
  EXPECT_EQ(w.result, TRAVERSE_REACHED);
  EXPECT_TRUE(near(w.end.point, R3{2, 3.5, 4}, 1e-12));
  EXPECT_EQ(w.end.locationKind(), LOCATION_ON_EDGE);
  EXPECT_TRUE(near(w.direction, R3{0, -1, 0}, 1e-12));

  // From inside a ridge edge: straight across into the top face.
  int e = 0;
  const FaceEdge side = EdgeFaces(nodeAt(box, R3{3, 4, 4}), nodeAt(box, R3{2, 4, 4}), 1).side[0];
  ASSERT_NE(side.face, nullptr);
  e = side.edge;
  meshposition onRidge;
  const R3 a = side.face->cornerPoint(e), b = side.face->cornerPoint((e + 1) % 3);
  onRidge.setOnFace(fc_math::scale(0.5, fc_math::add(a, b)), side.face, LOCATION_ON_EDGE, e);
  w = walk(onRidge, R3{0, -1, 0}, 0.3, TRAVERSE_STOP_ON_FEATURE, true);
  EXPECT_EQ(w.result, TRAVERSE_REACHED);
  EXPECT_TRUE(near(w.end.point, R3{2.5, 3.7, 4}, 1e-12));
  EXPECT_EQ(w.end.locationKind(), LOCATION_IN_FACE);
}

TEST(Traverse, FrameModeShortensWalksByCurvature) {
  // On the unit sphere with frames of curvature 1, a walk of length L covers
  // min(L, 2 pi / n) of surface for n chords per circle; n = 0 turns it off.
  // Under a floor F it covers no less than min(L, F): a floor below the
  // curvature's step changes nothing.
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 4);
  for (Node<R3>* n : sphere.nodes) n->setTripole(fixtures::surfaceFrame(n->point, R3{0.3, 1, 0.2}, 0.1f, 1.0, 1.0));
  Face<R3>* face = sphere.faces[700];
  const R3 c = fc_math::scale(1.0 / 3, fc_math::add(fc_math::add(face->cornerPoint(0), face->cornerPoint(1)),
                                                    face->cornerPoint(2)));
  const meshposition start = locate(sphere, c);
  const R3 across = fc_math::cross(c, R3{0, 0, 1});
  struct Case {
    int chords;
    double length, covered;
    double floor = 0.0;
  };
  for (const Case& k : {Case{8, 2.0, 2 * kPi / 8}, Case{8, 0.5, 0.5}, Case{0, 2.0, 2.0}, Case{8, 2.0, 1.5, 1.5},
                        Case{8, 2.0, 2.0, 3.0}, Case{8, 2.0, 2 * kPi / 8, 0.5}}) {
    SCOPED_TRACE("chords " + std::to_string(k.chords) + ", length " + std::to_string(k.length) + ", floor " +
                 std::to_string(k.floor));
    ScopedIntKey chords("chords_per_circle", k.chords);
    const fc_traverse::ScopedCurvatureStepFloor floor(k.floor);
    const Walk w = walk(start, across, k.length, TRAVERSE_STOP_ON_FEATURE, false, 1);
    ASSERT_EQ(w.result, TRAVERSE_REACHED);
    R3 u = c, v = w.end.point;
    fc_math::setLength(u, 1.0);
    fc_math::setLength(v, 1.0);
    EXPECT_NEAR(std::acos(fc_math::dot(u, v)), k.covered, 0.01 * k.covered);
  }
}

// A walk that would cross the faces of its surface over and over (10,000
// along the frame field of the unit sphere, some 1,600 turns) fails at the
// step limit of its surface, 1024 + 64 per face, with an information
// message; a walk of one turn ends far below it.
TEST(Traverse, AWalkStopsAtTheStepLimitOfItsSurface) {
  ScopedLog log;
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 1);
  for (Node<R3>* n : sphere.nodes) n->setTripole(fixtures::surfaceFrame(n->point, R3{0.3, 1, 0.2}, 0.1f));
  Face<R3>* face = sphere.faces[7];
  const R3 c = fc_math::scale(1.0 / 3, fc_math::add(fc_math::add(face->cornerPoint(0), face->cornerPoint(1)),
                                                    face->cornerPoint(2)));
  const meshposition start = locate(sphere, c);
  const tripole<R3> frame = fixtures::surfaceFrame(c, R3{0.3, 1, 0.2}, 0.1f);
  const std::uint64_t limit = fc_traverse::walkStepLimit(start);
  EXPECT_EQ(limit, 1024u + 64u * sphere.faces.size());
  std::uint64_t steps[2] = {0, 0};
  const double lengths[2] = {1e4, 2 * kPi};
  Walk walks[2];
  for (int i = 0; i < 2; ++i) {
    fc_traverse::walkSteps = &steps[i];
    walks[i] = walk(start, fc_math::cross(c, R3{0, 0, 1}), lengths[i], TRAVERSE_STOP_NEVER, true, 1, &frame);
    fc_traverse::walkSteps = nullptr;
  }
  EXPECT_EQ(walks[0].result, TRAVERSE_FAILED);
  EXPECT_EQ(steps[0], limit);
  EXPECT_TRUE(logged(log, "the walk stopped after " + std::to_string(limit) + " steps"));
  EXPECT_EQ(walks[1].result, TRAVERSE_REACHED);
  EXPECT_LT(steps[1], limit / 10);
}

TEST(Traverse, StepsRefuseWhatTheyCantTake) {
  ScopedLog log;
  fixtures::SurfaceMesh grid = fixtures::flatGrid(2, 2);
  fixtures::setSurfaceFrames(grid, R3{0, 0, 1}, R3{1, 0, 0}, 1.0f);
  const meshposition inFace = locate(grid, R3{0.5, 0.3, 0});
  const meshposition atVertex = atNode(nodeAt(grid, R3{1, 1, 0}));
  meshposition onEdge;
  onEdge.setOnFace(R3{0.5, 0, 0}, grid.faces[0], LOCATION_ON_EDGE, 0);
  tripole<R3> normalOnly(TRIPOLE_SURFACE);
  normalOnly.setNormal(R3{0, 0, 1});
  tripole<R3> volume(TRIPOLE_VOLUME);
  volume.setFrame(R3{0, 0, 1}, R3{1, 0, 0});
  const tripole<R3> surface = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0});
  const R3 x{1, 0, 0};
  R3 d;
  double left;
  meshposition end;
  bool done;
  struct Case {
    const char* tag;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"fc_traverse.1525331",
       [&] { fc_traverse::traverseStep(true, &normalOnly, x, 1, 1, 0, inFace, &d, &left, &end, &done); }},
      {"fc_traverse.1525331", [&] { fc_traverse::traverseStep(false, &volume, x, 1, 1, 1, inFace, &d, &left, &end, &done); }},
      {"fc_traverse.1525311", [&] { fc_traverse::stepFromVertex(false, nullptr, x, 1, 1, 0, inFace, &d, &left, &end, &done); }},
      {"fc_traverse.1525312", [&] { fc_traverse::stepFromEdge(false, nullptr, x, 1, 1, 0, atVertex, &d, &left, &end, &done); }},
      {"fc_traverse.1525315", [&] { fc_traverse::stepInFace(false, nullptr, x, 1, 1, 0, onEdge, &d, &left, &end, &done); }},
      {"fc_traverse.1525321", [&] { fc_traverse::stepFromVertexAlongList(&surface, x, 1, atVertex, &d, &left, &end, &done); }},
      {"fc_traverse.1525321", [&] { fc_traverse::stepFromEdgeAlongList(&surface, x, 1, onEdge, &d, &left, &end, &done); }},
      {"fc_traverse.1139170", [&] { walk(inFace, x, 1.0, TRAVERSE_STOP_ON_FEATURE, true, 0, &volume); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    log.clear();
    EXPECT_THROW(c.call(), int);
    EXPECT_TRUE(logged(log, std::string("error ") + c.tag + " code-blue"));
  }
  // A frame the walk doesn't use is never examined: an atom's undefined one.
  const tripole<R3> undefined;
  EXPECT_EQ(walk(inFace, x, 0.2, TRAVERSE_STOP_ON_FEATURE, false, 0, &undefined).result, TRAVERSE_REACHED);
  // A direction along the normal has no way on.
  EXPECT_EQ(walk(inFace, R3{0, 0, 1}, 0.2).result, TRAVERSE_FAILED);
}

}  // namespace
