// Sizing: the checks of the caller's wishes, the size and count predictions
// with their bounds, and the size field steps (node sizes from the caller's
// ratio, curvature limits, grading, scaling).

#include "surface/pipeline/sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/frame_grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/shape_fixtures.h"
#include "surface/pipeline/method_names.h"
#include "surface/topology/atom.h"

namespace {

using namespace fc_mesh;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Config& config() { return fc_sys::sysEnv().configuration; }

// Puts the configuration back as it was.
struct ScopedConfig {
  Config saved = config();
  ~ScopedConfig() { config() = saved; }
};

// The flat square [0, side]^2 as two triangles: area side^2.
fixtures::SurfaceMesh square(double side) {
  return fixtures::surfaceFrom({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

SizingParameters withH(double h) {
  SizingParameters p;
  p.h = h;
  return p;
}

TEST(SizingParameters, RulesInOrderAndNonFiniteSizesRefused) {
  struct Case {
    const char* what;
    SizingParameters p;
    bool accepted;
  };
  const auto make = [](auto&& fill) {
    SizingParameters p;
    fill(p);
    return p;
  };
  const Case cases[] = {
      {"nothing set", {}, true},
      {"cells 0", make([](auto& p) { p.cells = 0; }), false},
      {"cells_min 0 sets no bound", make([](auto& p) { p.cellsMin = 0; }), true},
      {"cells_min -1", make([](auto& p) { p.cellsMin = -1; }), false},
      {"cells_max 0", make([](auto& p) { p.cellsMax = 0; }), false},
      {"h 0", withH(0.0), false},
      {"h NaN", withH(nan), false},
      {"h +inf", withH(inf), false},
      {"h -inf", withH(-inf), false},
      {"h_min +inf", make([](auto& p) { p.hMin = inf; }), false},
      {"h_min -2", make([](auto& p) { p.hMin = -2.0; }), false},
      {"h_ratio 1", make([](auto& p) { p.hRatio = 1.0; }), true},
      {"h_ratio -1 (none)", make([](auto& p) { p.hRatio = -1.0; }), true},
      {"h_ratio 1.5", make([](auto& p) { p.hRatio = 1.5; }), false},
      {"h_ratio NaN", make([](auto& p) { p.hRatio = nan; }), false},
      {"h_ratio -inf", make([](auto& p) { p.hRatio = -inf; }), false},
      {"cells_min above cells", make([](auto& p) { p.cells = 10, p.cellsMin = 11; }), false},
      {"cells_max below cells", make([](auto& p) { p.cells = 1000, p.cellsMax = 10; }), false},
      {"cells_min above cells_max", make([](auto& p) { p.cellsMin = 5, p.cellsMax = 4; }), false},
      {"cells and h", make([](auto& p) { p.cells = 10, p.h = 1.0; }), false},
      {"cells within bounds", make([](auto& p) { p.cells = 10, p.cellsMin = 10, p.cellsMax = 10; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(fc_lsize::checkSizingParameters(c.p), c.accepted) << c.what;
}

TEST(SurfaceSizing, SizeCountAndBounds) {
  ScopedConfig keep;
  config().setInt(1, "num_faces_max_sys", 10000000, false);
  config().setInt(1, "num_faces_min_sys", 2, false);
  const fixtures::SurfaceMesh area100 = square(10.0);
  struct Case {
    const char* what;
    int method;
    SizingParameters p;
    double h;
    std::int64_t count;
  };
  SizingParameters cellsWish;
  cellsWish.cells = 95;
  SizingParameters clampedMin = withH(1.0);
  clampedMin.hMin = 2.0;
  SizingParameters ratio = withH(1.0);
  ratio.hRatio = 0.45;
  SizingParameters boundedByMax = withH(0.01);
  boundedByMax.cellsMax = 100;  // lo = sqrt(100 / (0.525 x 100))
  SizingParameters boundedByMin = withH(100.0);
  boundedByMin.cellsMin = 0;  // no bound: hi of num_faces_min_sys only
  const double hiSystem = std::sqrt(100.0 / (0.525 * 2));
  const double loMax = std::sqrt(100.0 / 52.5);
  const Case cases[] = {
      {"tri_orto h 1", MM_TRI_ORTO, withH(1.0), 1.0, 190},
      {"quad h 1", MM_QUAD, withH(1.0), 1.0, 95},
      {"quad cells 95", MM_QUAD, cellsWish, std::sqrt(100.0 / (1.05 * 95)), 95},
      {"cells_max raises the lower bound", MM_TRI_ORTO, boundedByMax, loMax, 100},
      {"cells_min 0 leaves the system bound", MM_TRI_ORTO, boundedByMin, hiSystem, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SizingResult r;
    std::int64_t count = -1;
    ASSERT_EQ(fc_lsize::predictSurfaceSizing(c.method, *area100.facet, &c.p, r, &count), 1);
    EXPECT_DOUBLE_EQ(r.h, c.h);
    EXPECT_EQ(count, c.count);
    EXPECT_DOUBLE_EQ(r.area, 100.0);
    EXPECT_EQ(r.volume, -1.0);
  }

  SizingResult r;
  const SizingParameters h1 = withH(1.0);
  ASSERT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &clampedMin, r, nullptr), 1);
  EXPECT_EQ(r.hMinRatio, 1.0);  // h_min 2 over h 1, clamped
  ASSERT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &ratio, r, nullptr), 1);
  EXPECT_EQ(r.hMinRatio, 0.45);
  ASSERT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &h1, r, nullptr), 1);
  EXPECT_EQ(r.hMinRatio, -1.0);

  // Crossed bounds: num_faces_max_sys below num_faces_min_sys makes lo > hi,
  // and the lower bound wins.
  config().setInt(1, "num_faces_max_sys", 1, false);
  config().setInt(1, "num_faces_min_sys", 1000, false);
  ASSERT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &h1, r, nullptr), 1);
  EXPECT_DOUBLE_EQ(r.h, std::sqrt(100.0 / 0.525));
}

TEST(SurfaceSizing, FailuresAndTheInputsOwnSize) {
  const fixtures::SurfaceMesh area100 = square(10.0);
  Facet<R3> empty;
  SizingResult r;
  SizingParameters none;
  const SizingParameters h1 = withH(1.0);
  SizingParameters bad = withH(1.0);
  bad.cells = 5;
  EXPECT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &none, r, nullptr), -1);
  EXPECT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, *area100.facet, &bad, r, nullptr), -1);
  EXPECT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, empty, &h1, r, nullptr), -2);
  EXPECT_EQ(fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, empty, nullptr, r, nullptr), -2);
  EXPECT_THROW(fc_lsize::predictSurfaceSizing(MM_TET_ORTO, *area100.facet, &h1, r, nullptr), int);

  // Without parameters: the edge of the equilateral triangle of the mean
  // face area (50), and no count.
  std::int64_t count = 7;
  ASSERT_EQ(fc_lsize::predictSurfaceSizing(MM_QUAD, *area100.facet, nullptr, r, &count), 1);
  EXPECT_DOUBLE_EQ(r.h, std::sqrt(4.0 * 50.0 / std::sqrt(3.0)));
  EXPECT_EQ(r.hMinRatio, -1.0);
  EXPECT_EQ(count, 7);
}

TEST(VolumeSizing, CountsCellsAndRefusesAFlatSurface) {
  const fixtures::SurfaceMesh cube = fixtures::cubeSurface();
  SizingResult r;
  std::int64_t count = 0;
  const SizingParameters h01 = withH(0.1);
  ASSERT_EQ(fc_lsize::predictVolumeSizing(MM_TET_ORTO, *cube.facet, &h01, r, &count), 1);
  EXPECT_EQ(count, 5000);  // 1 / (0.2 x 0.001)
  EXPECT_DOUBLE_EQ(r.volume, 1.0);
  EXPECT_DOUBLE_EQ(r.area, 6.0);
  ASSERT_EQ(fc_lsize::predictVolumeSizing(MM_HEX, *cube.facet, &h01, r, &count), 1);
  EXPECT_EQ(count, 1176);  // 1 / (0.85 x 0.001) = 1176.47

  // Two triangles back to back: closed, with area and no volume.
  const fixtures::SurfaceMesh flat =
      fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
  EXPECT_EQ(fc_lsize::predictVolumeSizing(MM_TET_ORTO, *flat.facet, &h01, r, &count), -3);
  EXPECT_EQ(fc_lsize::predictVolumeSizing(MM_TET_ORTO, *flat.facet, nullptr, r, &count), -3);
  EXPECT_THROW(fc_lsize::predictVolumeSizing(MM_QUAD, *cube.facet, &h01, r, &count), int);
}

double ratioAnswer = 0.0;
double answerRatio(double, double, double, double) { return ratioAnswer; }

TEST(NodeSizes, CallerRatioOrOne) {
  fixtures::SurfaceMesh s = square(1.0);
  EXPECT_EQ(fc_lsize::userSizeRatio(R3{0, 0, 0}, 2.0), 1.0);  // no caller function
  fc_lsize::setNodeSizes(*s.facet, 0.5);
  for (const Node<R3>* n : s.nodes) EXPECT_EQ(n->frame.size, 0.5f);

  ScopedRunControl control;
  control.hooks.usfGetRatio = &answerRatio;
  control.apply();
  for (double answer : {-1.0, 0.0, -3.0}) {
    ratioAnswer = answer;
    EXPECT_EQ(fc_lsize::userSizeRatio(R3{0, 0, 0}, 2.0), 1.0) << answer;
  }
  ratioAnswer = 0.25;
  fc_lsize::setNodeSizes(*s.facet, 2.0);
  for (const Node<R3>* n : s.nodes) EXPECT_EQ(n->frame.size, 0.5f);

  fc_lsize::scaleNodeSizes(*s.facet, 0.5);
  for (const Node<R3>* n : s.nodes) EXPECT_EQ(n->frame.size, 0.25f);
  auto* a = new atom<R3>();
  a->position.setOnFace(s.faces[1]->cornerPoint(0), s.faces[1], LOCATION_IN_FACE, 0);
  a->frame.size = 3.0f;
  s.faces[1]->addAtom(a);
  fc_lsize::scaleFaceAtomSizes(*s.facet, 0.5);
  EXPECT_EQ(a->frame.size, 1.5f);
}

// A full surface frame with both curvatures, as the node frames give it.
void setCurvatures(Node<R3>& n, double k1, double k2) {
  n.frame.type = TRIPOLE_SURFACE;
  n.frame.flags = TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET | TRIPOLE_FULL_FRAME;
  n.frame.k1 = k1;
  n.frame.k2 = k2;
}

TEST(CurvatureLimits, ChordsPerCircleWithTheFloorAndTheSecondLimit) {
  ScopedConfig keep;
  config().setInt(1, "chords_per_circle", 8, false);
  config().setDouble(1, "h_ratio_curvature_min", 0.01, false);
  config().setDouble(1, "aspect_ratio", 3.0, false);
  const double r = 2.0;
  const double chord = 2.0 * fc_math::pi * r / 8.0;
  struct Case {
    const char* what;
    double k1, k2;
    double size;
    double expected;
  };
  // The floor is a hundredth of the size before both limits: a second limit
  // measured from a size the first one floored stops there too, not at a
  // hundredth of a hundredth (as on the rim of a wall far thinner than the
  // size, whose nodes get curvatures of about one over its width).
  const Case cases[] = {
      {"sphere, size between the chord and 100 chords", 1 / r, 1 / r, 50 * chord, chord},
      {"sphere, size below the chord", 1 / r, 1 / r, 0.5 * chord, 0.5 * chord},
      {"sphere, far above: the floor, which the second limit keeps", 1 / r, 1 / r, 1000 * chord, 10 * chord},
      {"cylinder: only the second limit, R times the chord", 0.0, 1 / r, 10 * chord, 3 * chord},
      {"cylinder, far above: the floor", 0.0, 1 / r, 1000 * chord, 10 * chord},
      {"no curvature", 0.0, 0.0, 10 * chord, 10 * chord},
      {"rim: the first limit above the floor, the second far below it", 1 / r, 1000 / r, 10 * chord, 0.1 * chord},
      {"rim: both limits far below the floor", 1e4 / r, 1e5 / r, chord, 0.01 * chord},
  };
  const std::size_t plain = std::size(cases);  // a node without curvatures in its frame
  fixtures::SurfaceMesh s = fixtures::surfaceFrom(std::vector<R3>(plain + 1, R3{}), {});
  for (std::size_t i = 0; i < plain; ++i) {
    setCurvatures(*s.nodes[i], cases[i].k1, cases[i].k2);
    s.nodes[i]->frame.size = static_cast<float>(cases[i].size);
  }
  s.nodes[plain]->frame.size = 7.0f;
  s.nodes[plain]->frame.k1 = 100.0;
  // What the floor lets a node reach: a hundredth of the smallest size before.
  EXPECT_DOUBLE_EQ(fc_lsize::limitSizesByCurvature(*s.facet), 0.01 * static_cast<float>(0.5 * chord));
  for (std::size_t i = 0; i < plain; ++i)
    EXPECT_FLOAT_EQ(s.nodes[i]->frame.size, static_cast<float>(cases[i].expected)) << cases[i].what;
  EXPECT_EQ(s.nodes[plain]->frame.size, 7.0f);

  // An aspect ratio below 1 counts as its inverse; chords_per_circle 0 turns
  // the limits off.
  config().setDouble(1, "aspect_ratio", 1.0 / 3.0, false);
  s.nodes[3]->frame.size = static_cast<float>(10 * chord);
  fc_lsize::limitSizesByCurvature(*s.facet);
  EXPECT_FLOAT_EQ(s.nodes[3]->frame.size, static_cast<float>(3 * chord));
  config().setDouble(1, "h_ratio_curvature_min", 0.0, false);
  EXPECT_EQ(fc_lsize::limitSizesByCurvature(*s.facet), 0.0);
  config().setInt(1, "chords_per_circle", 0, false);
  s.nodes[0]->frame.size = 1000.0f;
  EXPECT_EQ(fc_lsize::limitSizesByCurvature(*s.facet), 0.0);
  EXPECT_EQ(s.nodes[0]->frame.size, 1000.0f);
}

TEST(Grading, OnePassFromTheSizesBefore) {
  // A strip 0-1-2-3 of two triangles (0,1,2) and (1,3,2): neighbours through
  // open edges count too.
  fixtures::SurfaceMesh s =
      fixtures::surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
  const float sizes[] = {1.0f, 5.0f, 5.0f, 9.0f};
  for (int i = 0; i < 4; ++i) s.nodes[i]->frame.size = sizes[i];
  fc_lsize::gradeNodeSizes(*s.facet);
  // 1 and 2 lowered to 1.2 by node 0; node 3 to 1.2 x 5 (its neighbours'
  // sizes before the pass), not to 1.44.
  EXPECT_EQ(s.nodes[0]->frame.size, 1.0f);
  EXPECT_EQ(s.nodes[1]->frame.size, static_cast<float>(1.2));
  EXPECT_EQ(s.nodes[2]->frame.size, static_cast<float>(1.2));
  EXPECT_EQ(s.nodes[3]->frame.size, static_cast<float>(6.0));

  // A node whose neighbours are all larger keeps its size.
  for (int i = 0; i < 4; ++i) s.nodes[i]->frame.size = i == 0 ? 5.0f : 50.0f;
  fc_lsize::gradeNodeSizes(*s.facet);
  EXPECT_EQ(s.nodes[0]->frame.size, 5.0f);
}

}  // namespace

namespace {

std::vector<R3> askedAt;
double ratioByX(double x, double y, double z, double) {
  askedAt.push_back(R3{x, y, z});
  return x < 0.5 ? 0.25 : 1.0;
}

}  // namespace

TEST(GridSizes, CellCentresInIndexOrderAndBoundaryPrototypesWithoutSize) {
  // Stored in descending index: the caller still sees the cells in index order.
  auto grid = fixtures::frameGrid(2, 2, 2, 0.5, true);
  ScopedRunControl control;
  control.hooks.usfGetRatio = &ratioByX;
  control.apply();
  askedAt.clear();
  fc_lsize::setGridCellSizes(grid->view, 2.0);
  ASSERT_EQ(askedAt.size(), 8u);
  for (int index = 0; index < 8; ++index) {
    const R3 centre{0.25 + 0.5 * (index / 4), 0.25 + 0.5 * ((index / 2) % 2), 0.25 + 0.5 * (index % 2)};
    EXPECT_EQ(askedAt[std::size_t(index)], centre) << index;
    EXPECT_EQ(grid->at(index / 4, (index / 2) % 2, index % 2).size, index < 4 ? 0.5f : 2.0f);
  }

  struct Row {
    std::uint16_t flags;
    float size;
    float expected;
  };
  const Row rows[] = {{ATOM_NODE_PROTOTYPE_BOUNDARY, -1.0f, 0.5f},
                      {ATOM_NODE_PROTOTYPE_BOUNDARY | ATOM_SIGNAL_BOUNDARY, 0.0f, 0.5f},
                      {ATOM_NODE_PROTOTYPE_BOUNDARY, 3.0f, 3.0f},
                      {ATOM_NODE_PROTOTYPE_INTERNAL, -1.0f, -1.0f},
                      {ATOM_SIGNAL_BOUNDARY, -1.0f, -1.0f}};
  std::vector<atom<R3>*> made;
  for (const Row& row : rows) {
    auto* a = new atom<R3>();
    a->position.point = R3{0.1, 0.3, 0.2};
    a->flags = row.flags;
    a->frame.size = row.size;
    grid->atoms[3].push_back(a);
    made.push_back(a);
  }
  fc_lsize::setVolumeAtomSizes(grid->view, 2.0);
  for (std::size_t r = 0; r < made.size(); ++r) EXPECT_EQ(made[r]->frame.size, rows[r].expected) << r;
}
