// Subdivision: flat levels on triangles, quads and mixed meshes (counts as
// predicted, every element into quads, closed and open surfaces kept, the
// level's marks gone), new nodes at the middles with the mean size, required
// edges, the angle setting, faces fixed before the call, the element budget;
// on the clone, a required edge split at the middle of its feature chain;
// the walk from an atom and the corner cosine.

#include "surface/pipeline/subdivision.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/quad.h"
#include "geometry/element_measure.h"
#include "geometry/mesh_measure.h"
#include "support/consistency.h"
#include "support/mesh_report.h"
#include "support/node_atoms.h"
#include "support/scoped_config.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/triangle_count.h"

namespace {

using namespace fc_mesh;

constexpr std::uint64_t kLevelMarks = MARK_CHARMED | MARK_LOCAL1 | MARK_LOCAL2 | MARK_LOCAL3;

template <class Visit> void forEachFace(Facet<R3>& facet, Visit&& visit) {
  if (const de_list* list = facet.faces->children())
    for (DE* child : *list) visit(static_cast<Face<R3>*>(child));
}
template <class Visit> void forEachNode(Facet<R3>& facet, Visit&& visit) {
  if (const de_list* list = facet.nodes->children())
    for (DE* child : *list) visit(static_cast<Node<R3>*>(child));
}


// No mark of a level left anywhere, and MARK_FIXED only on the faces that
// `fixed` names.
template <class Fixed> ::testing::AssertionResult marksAfterTheCall(Facet<R3>& facet, Fixed&& fixed) {
  std::string faults;
  forEachNode(facet, [&](Node<R3>* n) {
    if (n->mark & kLevelMarks) faults += " node " + std::to_string(n->id);
  });
  forEachFace(facet, [&](Face<R3>* f) {
    if (f->mark & (kLevelMarks | MARK_PROTECTED)) faults += " face " + std::to_string(f->id);
    if (f->hasMark(MARK_FIXED) != fixed(f)) faults += " fixed face " + std::to_string(f->id);
    for (std::uint64_t word : f->edgeMarks)
      if (word & (kLevelMarks | MARK_PROTECTED | MARK_FIXED)) faults += " edge of face " + std::to_string(f->id);
  });
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "marks left on" << faults;
}

TEST(TriangleMaxCornerCosine, LargestCosineAndAtLeastZero) {
  struct Row {
    const char* what;
    R3 a, b, c;
    double expected;
  };
  const Row rows[] = {
      {"equilateral", {0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}, 0.5},
      {"right isosceles", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, std::sqrt(0.5)},
      {"120 degrees at the apex", {-1, 0, 0}, {1, 0, 0}, {0, 1 / std::sqrt(3.0), 0}, std::cos(M_PI / 6)},
      {"degenerate: no corner", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0},
  };
  for (const Row& r : rows) EXPECT_NEAR(triangleMaxCornerCosine(&r.a, &r.b, &r.c), r.expected, 1e-12) << r.what;
}

TEST(Subdivide, FlatLevelsTurnTrianglesIntoThreeQuadsAndQuadsIntoFour) {
  ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", 0.0);
  struct Row {
    const char* what;
    fixtures::SurfaceMesh (*make)();
    int levels;
  };
  const Row rows[] = {
      {"sphere of triangles", [] { return fixtures::icosphere(1.0, 1); }, 1},
      {"sphere, two levels", [] { return fixtures::icosphere(1.0, 1); }, 2},
      {"cube of quads",
       [] {
         fixtures::SurfaceMesh m = fixtures::cubeSurface();
         fixtures::joinAcrossLongestEdges(m, 6);
         return m;
       },
       1},
      {"cube, three quads and six triangles",
       [] {
         fixtures::SurfaceMesh m = fixtures::cubeSurface();
         fixtures::joinAcrossLongestEdges(m, 3);
         return m;
       },
       2},
      {"open strip of quads", [] { return fixtures::quadStrip(3); }, 1},
      {"open grid of triangles", [] { return fixtures::flatGrid(3, 2); }, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fixtures::SurfaceMesh m = r.make();
    Facet<R3>& s = *m.facet;
    const int chi = consistency::eulerCharacteristic(s);
    const mesh_report::MeshReport before = mesh_report::report(s, 1.0);
    const std::uint64_t predicted = predictedSubdivisionFaces(s, r.levels);

    subdivide(s, r.levels, 0);

    EXPECT_TRUE(consistency::isConsistentWithEuler(s, chi));
    EXPECT_EQ(s.faces->childCount(), predicted);
    // Every lone triangle gave three quads, every quad four: nothing is
    // left unpaired.
    EXPECT_EQ(triangleCount(s), 0u);
    EXPECT_EQ(2 * fc_mesh_measure::countQuads(s), predicted);
    const mesh_report::MeshReport after = mesh_report::report(s, 1.0);
    EXPECT_TRUE(after.manifold() && after.oriented());
    EXPECT_EQ(after.borderEdges, before.borderEdges << r.levels);
    EXPECT_EQ(after.signedVolume > 0, before.signedVolume > 0);
    EXPECT_TRUE(marksAfterTheCall(s, [](Face<R3>*) { return false; }));
  }
}

TEST(Subdivide, FlatLevelPutsMiddlesAtTheMeanSizeAndKeepsRequiredLines) {
  // The sizes follow a linear field, so a mean of corner sizes is the field
  // at the mean of the corners: every node, old or new, must agree with it.
  ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", 0.0);
  const auto field = [](const R3& p) { return 1.0 + 0.25 * p.x + 0.5 * p.y; };
  for (const int quadCells : {0, 6}) {
    SCOPED_TRACE(quadCells);
    fixtures::SurfaceMesh m = fixtures::flatGrid(3, 2);
    fixtures::joinAcrossLongestEdges(m, quadCells);
    for (Node<R3>* n : m.nodes) n->frame.size = static_cast<float>(field(n->point));
    // The line y = 1 is a ridge.
    for (Face<R3>* f : m.faces)
      for (int e = 0; e < 3; ++e)
        if (f->cornerPoint(e).y == 1.0 && f->cornerPoint((e + 1) % 3).y == 1.0)
          f->setEdgeMark(e, MARK_REQUIRED | MARK_RIDGE, true, true);
    std::set<const Node<R3>*> old(m.nodes.begin(), m.nodes.end());

    subdivide(*m.facet, 1, 0);

    int onLine = 0;
    forEachNode(*m.facet, [&](Node<R3>* n) {
      EXPECT_EQ(n->point.z, 0.0);
      EXPECT_FLOAT_EQ(n->frame.size, static_cast<float>(field(n->point))) << n->id;
      if (old.count(n) != 0) return;
      const bool line = n->point.y == 1.0;
      EXPECT_EQ(n->hasMark(MARK_REQUIRED), line) << n->id;
      EXPECT_EQ(n->hasMark(MARK_RIDGE), line) << n->id;
      onLine += line ? 1 : 0;
    });
    EXPECT_EQ(onLine, 3);
    int requiredEdges = 0;
    forEachFace(*m.facet, [&](Face<R3>* f) {
      for (int e = 0; e < 3; ++e) {
        const bool line = f->cornerPoint(e).y == 1.0 && f->cornerPoint((e + 1) % 3).y == 1.0;
        EXPECT_EQ(f->edgeHasMark(e, MARK_REQUIRED), line);
        requiredEdges += f->edgeHasMark(e, MARK_REQUIRED) ? 1 : 0;
      }
    });
    EXPECT_EQ(requiredEdges, 2 * 6);  // six halves, seen from both sides
    EXPECT_TRUE(consistency::isConsistent(*m.facet));
  }
}

TEST(Subdivide, TrianglesBelowTheAngleSettingGetNoCentre) {
  // An equilateral triangle beside one whose smallest angle is about 14
  // degrees, sharing an edge; all five edges get their middle.
  const std::vector<R3> points = {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}, {0.5, -0.125, 0}};
  const std::vector<std::array<int, 3>> triangles = {{0, 1, 2}, {0, 3, 1}};
  struct Row {
    double angle;
    int centres;
  };
  for (const Row& r : {Row{0.0, 2}, Row{60.0, 2}, Row{75.0, 2}, Row{10.0, 2}, Row{20.0, 1}, Row{59.0, 1}}) {
    SCOPED_TRACE(r.angle);
    ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", r.angle);
    fixtures::SurfaceMesh m = fixtures::surfaceFrom(points, triangles);
    subdivide(*m.facet, 1, 0);
    EXPECT_EQ(static_cast<int>(m.facet->nodes->childCount()), 4 + 5 + r.centres);
    EXPECT_TRUE(consistency::isConsistent(*m.facet));
  }
}

TEST(Subdivide, FacesFixedBeforeTheCallAreLeftAloneAndStayFixed) {
  // The left two columns of cells are fixed: the cells beside the refined
  // ones only take the middles of the edges they share, those farther off
  // stay as they were; every face there is fixed again after the call.
  ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", 0.0);
  for (const int levels : {0, 1, 2}) {
    SCOPED_TRACE(levels);
    fixtures::SurfaceMesh m = fixtures::flatGrid(4, 2);
    std::vector<std::array<std::uint64_t, 4>> untouched;  // face id and corner ids
    for (Face<R3>* f : m.faces) {
      R3 c;
      fc_mesh_measure::triangleCentroid(c, *f);
      if (c.x > 2.0) continue;
      f->setMark(MARK_FIXED, true);
      if (c.x < 1.0)
        untouched.push_back({f->id, f->cornerNode(0)->id, f->cornerNode(1)->id, f->cornerNode(2)->id});
    }
    const int chi = consistency::eulerCharacteristic(*m.facet);
    const consistency::Snapshot before(*m.facet);

    subdivide(*m.facet, levels, 0);

    if (levels == 0) {
      EXPECT_TRUE(consistency::unchanged(before, *m.facet));
    }
    std::size_t found = 0;
    forEachFace(*m.facet, [&](Face<R3>* f) {
      for (const auto& u : untouched)
        if (u[0] == f->id) {
          ++found;
          EXPECT_EQ((std::array<std::uint64_t, 4>{f->id, f->cornerNode(0)->id, f->cornerNode(1)->id,
                                                   f->cornerNode(2)->id}),
                    u);
        }
    });
    EXPECT_EQ(found, untouched.size());
    EXPECT_TRUE(marksAfterTheCall(*m.facet, [](Face<R3>* f) {
      R3 c;
      fc_mesh_measure::triangleCentroid(c, *f);
      return c.x < 2.0;
    }));
    EXPECT_TRUE(consistency::isConsistentWithEuler(*m.facet, chi));
  }
}

TEST(Subdivide, StopsBeforeALevelThatPassesTheBudget) {
  fixtures::SurfaceMesh m = fixtures::icosphere(1.0, 1);  // 80 faces: 480, then 1920
  ElementBudget budget;
  budget.limit = 1000;
  subdivide(*m.facet, 3, 0, &budget);
  EXPECT_TRUE(budget.exceeded);
  EXPECT_EQ(m.facet->faces->childCount(), 480u);
  EXPECT_TRUE(marksAfterTheCall(*m.facet, [](Face<R3>*) { return false; }));
}

TEST(PredictedSubdivisionFaces, GrowsByFourAfterTheFirstLevelAndSaturates) {
  fixtures::SurfaceMesh m = fixtures::cubeSurface();
  fixtures::joinAcrossLongestEdges(m, 2);  // 4 quad faces, 8 lone triangles
  EXPECT_EQ(predictedSubdivisionFaces(*m.facet, 1), 8u * 6 + 4 * 4);
  EXPECT_EQ(predictedSubdivisionFaces(*m.facet, 3), (8u * 6 + 4 * 4) * 16);
  EXPECT_EQ(predictedSubdivisionFaces(*m.facet, 40), std::numeric_limits<std::uint64_t>::max());
}

// ---- On the clone

// A flat clone with a bent chain of ridge edges n (0, 0) - p (1, 0.5) -
// m (2, 0), and a working surface of two triangles whose shared edge n-m is
// required, its corners bound to atoms at the clone's vertices.
struct BentChain {
  fixtures::SurfaceMesh clone;
  fixtures::SurfaceMesh work;
};

BentChain bentChain() {
  BentChain b;
  b.clone = fixtures::surfaceFrom({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}, {1, 2, 0}, {1, -1, 0}},
                                  {{0, 1, 3}, {1, 2, 3}, {0, 4, 1}, {1, 4, 2}});
  for (Face<R3>* f : b.clone.faces)
    for (int e = 0; e < 3; ++e) {
      const Node<R3>* from = f->cornerNode(e);
      const Node<R3>* to = f->cornerNode((e + 1) % 3);
      const bool chain = (from->point.y >= 0.0 && to->point.y >= 0.0 && from->point.y <= 0.5 &&
                          to->point.y <= 0.5);
      if (chain) f->setEdgeMark(e, MARK_REQUIRED | MARK_RIDGE, true, false);
    }
  for (int i : {0, 1, 2}) b.clone.nodes[i]->setMark(MARK_RIDGE, true);
  fixtures::setNodeNormalFrames(b.clone, 1.0f);

  b.work = fixtures::surfaceFrom({{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, -1, 0}}, {{0, 1, 2}, {0, 3, 1}});
  b.work.faces[0]->setEdgeMark(0, MARK_REQUIRED | MARK_RIDGE, true, true);
  fixtures::setNodeNormalFrames(b.work, 1.0f);
  const int twins[4] = {0, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    b.work.nodes[i]->twin = b.clone.nodes[twins[i]];
    b.clone.nodes[twins[i]]->twin = b.work.nodes[i];
  }
  fixtures::bindNodesToTwinAtoms(b.work);
  return b;
}

TEST(Subdivide, OnTheCloneARequiredEdgeSplitsAtTheMiddleOfItsChain) {
  ScopedDoubleKey angle("angle_min_in_tri_for_point_insertion", 0.0);
  BentChain b = bentChain();
  subdivide(*b.work.facet, 1, 1);

  int required = 0;
  forEachNode(*b.work.facet, [&](Node<R3>* n) {
    if (!n->hasMark(MARK_REQUIRED)) return;
    ++required;
    // At p, not at the straight midpoint (1, 0).
    EXPECT_NEAR(n->point.x, 1.0, 1e-12);
    EXPECT_NEAR(n->point.y, 0.5, 1e-12);
    ASSERT_NE(n->atom, nullptr);
    EXPECT_EQ(n->atom->node, n);
    EXPECT_EQ(n->atom->position.vertexNode(), b.clone.nodes[1]);
    EXPECT_EQ(n->frame.size, n->atom->frame.size);
  });
  EXPECT_EQ(required, 1);
  // Every node made on the clone has an atom of its own there.
  forEachNode(*b.work.facet, [&](Node<R3>* n) {
    ASSERT_NE(n->atom, nullptr) << n->id;
    EXPECT_EQ(n->atom->node, n);
  });
  EXPECT_TRUE(consistency::isConsistent(*b.work.facet));
  EXPECT_TRUE(consistency::isConsistent(*b.clone.facet));
}

TEST(TraverseFromAtom, ReachesTheTargetOnItsSideOfARidgeOnly) {
  BentChain b = bentChain();
  const atom<R3>& below = *b.work.nodes[3]->atom;  // at (1, -1)
  meshposition at;
  tripole<R3> frame;
  ASSERT_TRUE(traverseFromAtom(below, R3{1.25, -0.25, 0}, &at, &frame));
  EXPECT_NEAR(at.point.x, 1.25, 1e-9);
  EXPECT_NEAR(at.point.y, -0.25, 1e-9);
  EXPECT_EQ(frame.type, TRIPOLE_SURFACE);
  EXPECT_TRUE(frame.flags & TRIPOLE_FULL_FRAME);
  // Beyond the chain the walk stops on it.
  EXPECT_FALSE(traverseFromAtom(below, R3{1.2, 1.5, 0}, &at, &frame));
  // No way to go.
  EXPECT_FALSE(traverseFromAtom(below, below.position.point, &at, nullptr));
}

}  // namespace
