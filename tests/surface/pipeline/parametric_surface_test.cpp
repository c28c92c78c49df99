// The caller's parametric surface: the console's seven scenarios and a few
// patches of our own gridded into facets (patch positions, arc-length
// spacing, the corrections and the refusals with their face budget), the
// projection of a new point onto its patch, the principal directions on a
// plane, a cylinder and a sphere, and both services reached through the
// surface topology's seam by point insertion and the node frames.

#include "surface/pipeline/parametric_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_normal.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/consistency.h"
#include "support/mesh_report.h"
#include "support/parametric_caller.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "surface/topology/node_frames.h"
#include "surface/topology/parametric_seam.h"
#include "surface/topology/point_insertion.h"

namespace {

constexpr double pi = 3.141592653589793;

// Patches of our own, all patch 1 of one.
int onePatch() { return 1; }

// The rectangle [0, 2] x [0, 1] in z = 0, parametrised linearly.
bool plane(int patch, double u, double v, double* x, double* y, double* z) {
  if (patch != 1) return false;
  *x = 2.0 * u, *y = v, *z = 0.0;
  return true;
}

// The unit square with u squared: its sides v = 0 and v = 1 are not uniform.
bool squeezedPlane(int patch, double u, double v, double* x, double* y, double* z) {
  if (patch != 1) return false;
  *x = u * u, *y = v, *z = 0.0;
  return true;
}

// The sphere of radius 2 about the origin: u from pole to pole, v once
// around; the sides u = 0 and u = 1 are its poles.
constexpr double sphereRadius = 2.0;
bool sphere(int patch, double u, double v, double* x, double* y, double* z) {
  if (patch != 1) return false;
  const double t = u * pi, p = v * 2.0 * pi;
  *x = sphereRadius * std::sin(t) * std::cos(p);
  *y = sphereRadius * std::sin(t) * std::sin(p);
  *z = sphereRadius * std::cos(t);
  return true;
}

std::vector<Node<R3>*> nodesOf(const Facet<R3>& facet) {
  std::vector<Node<R3>*> nodes;
  for (DE* child : *facet.nodes->children()) nodes.push_back(static_cast<Node<R3>*>(child));
  return nodes;
}

std::vector<Face<R3>*> facesOf(const Facet<R3>& facet) {
  std::vector<Face<R3>*> faces;
  for (DE* child : *facet.faces->children()) faces.push_back(static_cast<Face<R3>*>(child));
  return faces;
}

R3 centroid(const Face<R3>& f) {
  return fc_math::scale(1.0 / 3.0, fc_math::add(fc_math::add(f.cornerNode(0)->point, f.cornerNode(1)->point),
                                                f.cornerNode(2)->point));
}

double distance(const R3& a, const R3& b) { return fc_math::length(fc_math::sub(a, b)); }

TEST(DiscretiseParametricSurface, EveryScenarioGridsWithItsPatchPositions) {
  struct Case {
    int scenario;
    double h;
    bool fourCorners;  // no side of the patch collapses onto a point
  };
  const Case cases[] = {{1, 0.1, true},  {2, 0.2, true},  {3, 0.05, true}, {4, 0.2, false},
                        {5, 0.2, false}, {6, 0.05, true}, {7, 0.05, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scenario " + std::to_string(c.scenario));
    ScopedLog log;
    ParametricCaller caller(c.scenario);
    const std::unique_ptr<Facet<R3>> facet = fc_parsurface::discretiseParametricSurface(c.h);
    ASSERT_TRUE(facet);
    EXPECT_TRUE(consistency::isConsistent(*facet));
    const mesh_report::MeshReport r = mesh_report::report(*facet, c.h);
    EXPECT_TRUE(r.manifold() && r.oriented());
    EXPECT_GT(r.borderEdges, 0u);  // one patch is never joined at its seams
    EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(*facet), 0u);

    int corners = 0;
    for (const Node<R3>* node : nodesOf(*facet)) {
      const ParametricPosition& p = node->paramPos;
      ASSERT_EQ(p.patch, 1);
      ASSERT_TRUE(p.u >= 0.0 && p.u <= 1.0 && p.v >= 0.0 && p.v <= 1.0);
      R3 expected;
      ASSERT_TRUE(fc_parsurface::patchPoint(1, p.u, p.v, expected));
      ASSERT_EQ(distance(node->point, expected), 0.0);
      if ((p.u == 0.0 || p.u == 1.0) && (p.v == 0.0 || p.v == 1.0)) ++corners;
    }
    if (c.fourCorners) {
      EXPECT_EQ(corners, 4);
    }
    else EXPECT_GE(corners, 2);  // a collapsed side keeps one of its two corners

    // The faces turn the way of the patch's normal, which the node frames take.
    for (const Face<R3>* f : facesOf(*facet)) {
      R3 faceNormal, patchNormal;
      ASSERT_TRUE(f->unitNormal(faceNormal));
      const Node<R3>* inner = f->cornerNode(0);
      if (!fc_geom_normal::parametricNormal(inner->paramPos, patchNormal)) continue;  // at a pole
      EXPECT_GT(fc_math::dot(faceNormal, patchNormal), 0.0);
    }
  }
}

TEST(DiscretiseParametricSurface, SidesAreSpacedByArcLengthAndUniformSidesByParameter) {
  {
    // Uniform sides: the grid parameters are exactly l / n.
    ParametricCaller caller(&onePatch, &plane);
    const auto facet = fc_parsurface::discretiseParametricSurface(0.25);
    ASSERT_TRUE(facet);
    EXPECT_EQ(facet->nodes->childCount(), 9u * 5u);
    for (const Node<R3>* node : nodesOf(*facet)) {
      EXPECT_EQ(node->paramPos.u, std::round(node->paramPos.u * 8.0) / 8.0);
      EXPECT_EQ(node->paramPos.v, std::round(node->paramPos.v * 4.0) / 4.0);
    }
  }
  {
    // x = u^2: the nodes along the sides v = 0 and v = 1 stand equally far
    // apart in space, not in u; the inner rows blend the two sides.
    ParametricCaller caller(&onePatch, &squeezedPlane);
    const auto facet = fc_parsurface::discretiseParametricSurface(0.1);
    ASSERT_TRUE(facet);
    int onSides = 0;
    for (const Node<R3>* node : nodesOf(*facet)) {
      EXPECT_NEAR(node->point.x, std::round(node->point.x * 10.0) / 10.0, 1e-4);
      if (node->paramPos.v == 0.0 || node->paramPos.v == 1.0) ++onSides;
    }
    EXPECT_EQ(onSides, 22);
  }
  {
    // No line longer than 1.5 h: one cell of two triangles.
    ParametricCaller caller(6);
    const auto facet = fc_parsurface::discretiseParametricSurface(10.0);
    ASSERT_TRUE(facet);
    EXPECT_EQ(facet->nodes->childCount(), 4u);
    EXPECT_EQ(facet->faces->childCount(), 2u);
  }
}

TEST(DiscretiseParametricSurface, ASideOnOnePointIsCollapsedAndSaid) {
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  ParametricCaller caller(&onePatch, &sphere);
  const auto facet = fc_parsurface::discretiseParametricSurface(0.5);
  ASSERT_TRUE(facet);
  // Each pole (the sides u = 0 and u = 1) becomes one node.
  EXPECT_TRUE(log.contains("Correction of \"from parametric\" facet, short edges removed = "));
  EXPECT_EQ(fc_mesh_measure::countDegenerateFaces(*facet), 0u);
  EXPECT_TRUE(consistency::isConsistent(*facet));
  int poles = 0;
  for (const Node<R3>* node : nodesOf(*facet))
    if (std::fabs(std::fabs(node->point.z) - sphereRadius) < 1e-12) ++poles;
  EXPECT_EQ(poles, 2);
}

// Callers that go wrong in one way each.
int noPatches() { return 0; }
int negativePatches() { return -3; }
int twoPatches() { return 2; }
int tooManyPatches() { return 1 << 30; }
bool secondPatchWithoutOrigin(int patch, double u, double v, double* x, double* y, double* z) {
  if (patch == 2 && u == 0.0 && v == 0.0) return false;
  return plane(1, u, v, x, y, z);
}
// Answers the measurements but not some grid points in the middle: the
// facet already holds rows when the gap is met.
bool gapInTheMiddle(int patch, double u, double v, double* x, double* y, double* z) {
  if (u > 0.4 && u < 0.6 && v > 0.4 && v < 0.6 && u != 0.5 && v != 0.5) return false;
  return plane(patch, u, v, x, y, z);
}

TEST(DiscretiseParametricSurface, RefusedCallersAndSizesGiveNoFacet) {
  struct Case {
    const char* what;
    ParametricCaller::PatchCount count;
    ParametricCaller::PatchPoint point;
    double h;
    const char* said;       // the message that says why
    bool asksForPoints;     // whether any point was asked for
  };
  const Case cases[] = {
      {"no patch", &noPatches, &plane, 0.1,
       "Parametric input: no parametric surface is chosen (the caller gives no patch).", false},
      {"a count below 0", &negativePatches, &plane, 0.1,
       "Parametric input: no parametric surface is chosen (the caller gives -3 patches).", false},
      {"a patch without (0, 0)", &twoPatches, &secondPatchWithoutOrigin, 0.1,
       "Parametric input: patch 2 gives no finite point at (u, v) = (0, 0).", true},
      {"a grid point missing", &onePatch, &gapInTheMiddle, 0.05,
       "Parametric input: patch 1 gives no finite point where its grid needs one.", true},
      {"more grid faces than the limit",
       &onePatch, &plane, 1e-4,
       "Parametric input: the grid would have 400000000 faces, more than num_faces_max_sys (10000000).", true},
      // The side counts stop at a cap: the count they make is not the grid's.
      {"counts beyond 64 bits", &onePatch, &plane, 1e-300,
       "Parametric input: the grid would have more faces than can be counted, more than num_faces_max_sys "
       "(10000000).", true},
      {"more patches than the limit allows faces", &tooManyPatches, &plane, 0.1,
       "Parametric input: the grid would have 2147483648 faces, more than num_faces_max_sys (10000000).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLog log;
    ParametricCaller caller(c.count, c.point);
    EXPECT_FALSE(fc_parsurface::discretiseParametricSurface(c.h));
    EXPECT_EQ(caller.pointCalls() > 0, c.asksForPoints);
    // A grid refused for its size is refused from the first measurements,
    // before any side is sampled in proportion to it.
    EXPECT_LT(caller.pointCalls(), 30000u);
    bool said = false;
    for (const std::string& line : log.captured()) said = said || line.find("Parametric input:") != std::string::npos;
    EXPECT_TRUE(said);
    bool found = false;
    for (const std::string& line : log.captured()) found = found || line.find(c.said) != std::string::npos;
    EXPECT_TRUE(found) << c.said;
    // The grid tells its caller whether the face budget refused it.
    bool overBudget = false;
    EXPECT_FALSE(fc_parsurface::gridParametricSurface(c.h, &overBudget));
    EXPECT_EQ(overBudget, std::string(c.said).find("num_faces_max_sys") != std::string::npos);
  }
}

TEST(ProjectToPatch, EdgesInterpolateFacesRefineTowardThePatch) {
  // The sphere's faces are chords: a face's centroid lies inside the sphere,
  // and its position is refined until the patch point, seen in the face's
  // plane, lies within a tenth of the face's size.
  ParametricCaller caller(&onePatch, &sphere);
  const auto facet = fc_parsurface::discretiseParametricSurface(0.4);
  ASSERT_TRUE(facet);
  int refined = 0;
  for (const Face<R3>* f : facesOf(*facet)) {
    const Node<R3>* a = f->cornerNode(0);
    const Node<R3>* b = f->cornerNode(1);
    const Node<R3>* c = f->cornerNode(2);
    const R3 target = centroid(*f);
    ParametricPosition p;
    caller.resetCalls();
    ASSERT_TRUE(fc_parsurface::projectToPatch(target, a, b, c, p));
    EXPECT_EQ(p.patch, 1);
    ASSERT_TRUE(p.u >= 0.0 && p.u <= 1.0 && p.v >= 0.0 && p.v <= 1.0);
    R3 n;
    ASSERT_TRUE(f->unitNormal(n));
    const auto inPlaneDistance = [&](const R2& uv) {
      R3 onPatch, inPlane;
      EXPECT_TRUE(fc_parsurface::patchPoint(1, uv.x, uv.y, onPatch));
      fc_geom::projectOntoPlane(inPlane, onPatch, a->point, n);
      return distance(inPlane, target);
    };
    const double start = inPlaneDistance(fc_parsurface::interpolateTriangleUV(target, *a, *b, *c));
    const double end = inPlaneDistance(R2{p.u, p.v});
    EXPECT_LE(end, start);
    // A face at a pole interpolates from the one position its pole node
    // keeps, too far off to be refined within the steps; elsewhere the
    // point comes within a tenth of the face's size.
    const double e = (distance(a->point, b->point) + distance(b->point, c->point) + distance(c->point, a->point)) / 3;
    bool atPole = false;
    for (const Node<R3>* corner : {a, b, c}) atPole = atPole || corner->paramPos.u == 0.0 || corner->paramPos.u == 1.0;
    if (!atPole) {
      EXPECT_LT(end, 0.1 * e);
    }
    if (caller.pointCalls() > 1) ++refined;

    // On an edge: the ends' positions weighted by inverse distance, without
    // asking the patch.
    caller.resetCalls();
    const R3 quarter = fc_math::add(fc_math::scale(0.75, a->point), fc_math::scale(0.25, b->point));
    ASSERT_TRUE(fc_parsurface::projectToPatch(quarter, a, b, nullptr, p));
    EXPECT_EQ(caller.pointCalls(), 0u);
    EXPECT_NEAR(p.u, 0.75 * a->paramPos.u + 0.25 * b->paramPos.u, 1e-12);
    EXPECT_NEAR(p.v, 0.75 * a->paramPos.v + 0.25 * b->paramPos.v, 1e-12);
  }
  EXPECT_GT(refined, 0);
}

TEST(ProjectToPatch, RefusesPositionsOffThePatch) {
  ParametricCaller caller(&onePatch, &plane);
  const auto facet = fc_parsurface::discretiseParametricSurface(0.5);
  ASSERT_TRUE(facet);
  // The face at the corner (0, 0) of the rectangle.
  Face<R3>* corner = nullptr;
  for (Face<R3>* f : facesOf(*facet))
    for (int i = 0; i < 3; ++i)
      if (f->cornerNode(i)->paramPos.u == 0.0 && f->cornerNode(i)->paramPos.v == 0.0) corner = f;
  ASSERT_NE(corner, nullptr);
  Node<R3>* a = corner->cornerNode(0);
  Node<R3>* b = corner->cornerNode(1);
  Node<R3>* c = corner->cornerNode(2);
  ParametricPosition p;

  // A point on the plane is placed exactly: the patch is linear.
  ASSERT_TRUE(fc_parsurface::projectToPatch(centroid(*corner), a, b, c, p));
  R3 onPatch;
  ASSERT_TRUE(fc_parsurface::patchPoint(1, p.u, p.v, onPatch));
  EXPECT_LT(distance(onPatch, centroid(*corner)), 1e-12);

  // A position interpolated outside the square (from a corner that claims
  // one there) is refused.
  const double u = a->paramPos.u;
  a->paramPos.u = -0.5;
  EXPECT_FALSE(fc_parsurface::projectToPatch(a->point, a, b, c, p));
  a->paramPos.u = u;

  // A corner on no patch, or on another one.
  const R3 target = centroid(*corner);
  for (Node<R3>* moved : {a, b, c}) {
    for (int patch : {0, 2}) {
      moved->paramPos.patch = patch;
      EXPECT_FALSE(fc_parsurface::projectToPatch(target, a, b, c, p));
      if (moved != c) {
        EXPECT_FALSE(fc_parsurface::projectToPatch(target, a, b, nullptr, p));
      }
      moved->paramPos.patch = 1;
    }
  }
}

TEST(PrincipalCurvatureDirections, PlaneCylinderAndSphere) {
  struct Case {
    const char* what;
    int scenario;  // 0: our own patch
    ParametricCaller::PatchPoint point;
    double h;
    double k1, k2;  // magnitudes
    R3 axis;        // the direction lies across it (zero: anywhere)
  };
  const Case cases[] = {
      {"plane", 0, &plane, 0.25, 0.0, 0.0, R3{}},
      {"cylinder of radius 1 about z", 1, nullptr, 0.1, 1.0, 0.0, R3{0, 0, 1}},
      {"sphere of radius 2", 0, &sphere, 0.5, 0.5, 0.5, R3{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParametricCaller caller = c.scenario != 0 ? ParametricCaller(c.scenario) : ParametricCaller(&onePatch, c.point);
    const auto facet = fc_parsurface::discretiseParametricSurface(c.h);
    ASSERT_TRUE(facet);
    int measured = 0;
    for (Node<R3>* node : nodesOf(*facet)) {
      R3 d, n;
      double k1 = 0.0, k2 = 0.0;
      // A pole has no normal (or one of rounding noise only).
      if (!fc_geom_normal::parametricNormal(node->paramPos, n) || node->paramPos.u == 0.0 || node->paramPos.u == 1.0)
        continue;
      node->frame.reset(TRIPOLE_SURFACE, false);  // as the node frames ask: the patch's normal
      ASSERT_TRUE(fc_parsurface::principalCurvatureDirections(node, d, k1, k2));
      ++measured;
      EXPECT_NEAR(fc_math::length(d), 1.0, 1e-12);
      EXPECT_GE(d.x, 0.0);
      EXPECT_NEAR(fc_math::dot(d, n), 0.0, 1e-9);
      EXPECT_NEAR(std::fabs(k1), c.k1, 2e-3);
      EXPECT_NEAR(std::fabs(k2), c.k2, 2e-3);
      if (fc_math::length(c.axis) > 0.0) {
        EXPECT_NEAR(fc_math::dot(d, c.axis), 0.0, 1e-6);
      }
    }
    EXPECT_GT(measured, 0);
  }
}

bool onlyTheOrigin(int patch, double u, double v, double* x, double* y, double* z) {
  return u == 0.0 && v == 0.0 && plane(patch, u, v, x, y, z);
}

TEST(PrincipalCurvatureDirections, NoDirectionOffAPatchOrWhenNoDirectionAnswers) {
  ParametricCaller caller(&onePatch, &plane);
  const auto facet = fc_parsurface::discretiseParametricSurface(0.5);
  ASSERT_TRUE(facet);
  Node<R3>* node = nodesOf(*facet)[7];
  R3 d;
  double k1 = 0.0, k2 = 0.0;
  {
    ParametricCaller silent(&onePatch, &onlyTheOrigin);
    EXPECT_FALSE(fc_parsurface::principalCurvatureDirections(node, d, k1, k2));
  }
  node->paramPos.patch = 0;
  EXPECT_FALSE(fc_parsurface::principalCurvatureDirections(node, d, k1, k2));
}

TEST(ParametricSeam, PointInsertionAndNodeFramesReachThePatch) {
  EXPECT_EQ(fc_parsurface_seam::hooks.projectToPatch, &fc_parsurface::projectToPatch);
  EXPECT_EQ(fc_parsurface_seam::hooks.principalCurvatureDirections, &fc_parsurface::principalCurvatureDirections);

  // A node put into a face of the quarter cylinder gets its patch position.
  ParametricCaller caller(1);
  const auto facet = fc_parsurface::discretiseParametricSurface(0.1);
  ASSERT_TRUE(facet);
  Face<R3>* face = facesOf(*facet)[40];
  const R3 target = centroid(*face);
  Node<R3>* inserted = nullptr;
  ASSERT_TRUE(fc_tpl2::insertPointInFace(face, &target, &inserted, 0, nullptr));
  EXPECT_EQ(inserted->paramPos.patch, 1);
  EXPECT_GT(inserted->paramPos.u, 0.0);
  EXPECT_LT(inserted->paramPos.u, 1.0);

  // Its frame follows the cylinder: the first tangent runs round the axis,
  // with the curvature of radius 1 stored along it.
  fc_tripole::defineCurvatureTripole(*inserted, 0.1);
  const tripole<R3>& frame = inserted->frame;
  EXPECT_NEAR(frame.axes[1].z, 0.0, 1e-6);
  double k1 = 0.0, k2 = 0.0;
  ASSERT_TRUE(frame.principalCurvatures(k1, k2));
  EXPECT_NEAR(std::fabs(k1), 1.0, 2e-3);
  EXPECT_NEAR(k2, 0.0, 2e-3);
  EXPECT_NEAR(frame.weight, 1.0, 2e-3);
}

}  // namespace
