// Element shape measures, histograms, the quality report text and the faces
// conformity check of hex-dominant meshes.

#include "geometry/mesh_quality.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/sys.h"
#include "support/fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"

namespace {

// Converts the dihedral bin bounds, given in degrees, to the radians that the histogram works in.
constexpr double kPi = 3.141592653589793;

// Nodes of a throw-away volume mesh at the given points.
struct PointNodes {
  Mesh mesh;
  std::vector<Node<R3>*> nodes;
  explicit PointNodes(std::initializer_list<R3> points) {
    // Nodes are added in the order the points are listed, so `nodes.data()` hands the shape
    // functions their corners in that order.
    for (const R3& p : points) nodes.push_back(fixtures::addNode(*mesh.nodes, p, 4));
  }
};

// The captured lines without their message prefix ("[: ", "[ALERT: ").
std::vector<std::string> reportLines(const ScopedLog& log) {
  std::vector<std::string> lines;
  // Drops everything up to and including the first space, so "[ALERT: text" becomes "text". A line
  // with no space keeps its whole text, because npos + 1 wraps to 0.
  for (const std::string& line : log.captured()) lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

// Sets the four report levels for the test and puts the defaults back after.
class ReportLevels {
 public:
  // Each of the four levels goes through the same integer setter. The destructor then undoes all
  // four.
  ReportLevels(int shape, int gamma, int dihedral, int hex) {
    set("output_tet_quality_measure_shape", shape);
    set("output_tet_quality_measure_aspect_gamma", gamma);
    set("output_tet_quality_measure_dihedral_angle", dihedral);
    set("output_hex_quality_measure_shape", hex);
  }
  // Resetting on destruction puts the defaults back for later code. The second block of
  // SummaryLinesAndSilentLevels depends on this, since it expects the default levels once the
  // first block's ReportLevels is gone.
  ~ReportLevels() {
    Config& config = fc_sys::sysEnv().configuration;
    for (const char* key : {"output_tet_quality_measure_shape", "output_tet_quality_measure_aspect_gamma",
                            "output_tet_quality_measure_dihedral_angle", "output_hex_quality_measure_shape"})
      config.resetToDefault(key);
  }

 private:
  static void set(const char* key, int level) { fc_sys::sysEnv().configuration.setInt(1, key, level, false); }
};

// ---------------------------------------------------------------------------
// Shapes

TEST(ElementShape, IdealShapesScoreOne) {
  // The height of an equilateral triangle with side 1, used for the prism's base apex at (0.5, s).
  const double s = std::sqrt(3.0) / 2.0;
  // The regular tetrahedron, at a scale and an offset.
  const R3 t[4] = {{3 + 2, 5, 7 - 2 / std::sqrt(2.0)}, {3 - 2, 5, 7 - 2 / std::sqrt(2.0)},
                   {3, 5 + 2, 7 + 2 / std::sqrt(2.0)}, {3, 5 - 2, 7 + 2 / std::sqrt(2.0)}};
  // Every pairwise distance of these points is 4, for example t0 - t2 = (2, -2, 2.83) and 4 + 4 +
  // 8 = 16. Because the sign follows corner order, the result is compared by absolute value.
  const double regular = fc_mesh_quality::tetShape(t[0], t[1], t[3], t[2]);
  EXPECT_NEAR(std::fabs(regular), 1.0, 1e-12);
  // Even with rounding, the ideal score must not exceed 1.
  EXPECT_LE(std::fabs(regular), 1.0);

  PointNodes cube({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  // A unit cube with the bottom four corners listed before the top four scores 1.
  EXPECT_NEAR(fc_mesh_quality::hexShape(cube.nodes.data()), 1.0, 1e-15);

  // An equilateral base with side 1 and a height of 1 gives the ideal prism.
  PointNodes prism({{0, 0, 0}, {1, 0, 0}, {0.5, s, 0}, {0, 0, 1}, {1, 0, 1}, {0.5, s, 1}});
  EXPECT_NEAR(fc_mesh_quality::prismShape(prism.nodes.data()), 1.0, 1e-15);

  PointNodes pyramid({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, std::sqrt(5.0) / 2}});
  EXPECT_NEAR(fc_mesh_quality::pyramidShape(pyramid.nodes.data()), 1.0, 1e-15);
  // Other apex heights score less.
  const R3 low[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0.5}};
  // Moving the apex from height sqrt(5)/2 (about 1.118) down to 0.5 drops the score below 0.95.
  EXPECT_LT(fc_mesh_quality::pyramidShapeOfPoints(low), 0.95);

  // The regular tetrahedron as a cell: aspect gamma 1, dihedral acos(1/3).
  fixtures::VolumeMesh one = fixtures::singleTet();
  // The fixture's tetrahedron is reused as a cell so that aspectGamma and the dihedral angle can
  // be measured. Only its node positions change.
  Node<R3>* n[4] = {one.cells[0]->node(0), one.cells[0]->node(1), one.cells[0]->node(2), one.cells[0]->node(3)};
  const R3 regularPoints[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  for (int i = 0; i < 4; ++i) n[i]->point = regularPoints[i];
  // These points have edges of 2*sqrt(2). If their order gives a negative measure, swapping two
  // points flips the orientation so that the measure comes out +1.
  if (fc_mesh_quality::tetShapeMeasure(*n[0], *n[1], *n[2], *n[3]) < 0) std::swap(n[2]->point, n[3]->point);
  EXPECT_NEAR(fc_mesh_quality::tetShapeMeasure(*n[0], *n[1], *n[2], *n[3]), 1.0, 1e-12);
  EXPECT_NEAR(fc_mesh_quality::aspectGamma(*one.cells[0]), 1.0, 1e-12);
  // acos(1/3), about 70.53 degrees, is every dihedral angle of a regular tetrahedron.
  EXPECT_NEAR(fc_geom_measure::cellMinDihedralAngle(*one.cells[0]), std::acos(1.0 / 3.0), 1e-12);
}

TEST(ElementShape, FlatAndInvertedElements) {
  const R3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  EXPECT_GT(fc_mesh_quality::tetShape(o, x, y, z), 0.0);
  EXPECT_LT(fc_mesh_quality::tetShape(o, y, x, z), 0.0);
  // Swapping two corners negates the measure exactly, with the same magnitude.
  EXPECT_DOUBLE_EQ(fc_mesh_quality::tetShape(o, y, x, z), -fc_mesh_quality::tetShape(o, x, y, z));
  // A fourth point in the plane of the first three gives exactly 0.
  EXPECT_EQ(fc_mesh_quality::tetShape(o, x, y, R3{1, 1, 0}), 0.0);
  // A fully collapsed tetrahedron also gives exactly 0.
  EXPECT_EQ(fc_mesh_quality::tetShape(o, o, o, o), 0.0);

  // A hexahedron whose vertical edges cancel has a flat centre frame: its
  // smallest corner value (-1/3 at corners 2 and 3) comes back without the factor 3.
  PointNodes twisted({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, -1}, {0, 1, -1}});
  EXPECT_DOUBLE_EQ(fc_mesh_quality::hexShape(twisted.nodes.data()), -1.0 / 3.0);
  // A collapsed prism scores 0.
  PointNodes flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // The top face coincides with the bottom one.
  EXPECT_EQ(fc_mesh_quality::prismShape(flat.nodes.data()), 0.0);
}

TEST(ElementShape, PerSupercellMeasuresEachElementOnceAtItsHead) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  double v = 0.0;
  int kind = -1;
  // With per-supercell true, the head cell of the grouped cube is measured as the whole hexahedron
  // and reports its kind.
  EXPECT_TRUE(fc_mesh_quality::shapeMeasure(*row.cells[0], true, v, &kind));
  EXPECT_NEAR(v, 1.0, 1e-15);
  EXPECT_EQ(kind, SUPERCELL_HEX);
  // Cell 1 belongs to the hexahedron but is not its head, so per-supercell measuring skips it.
  EXPECT_FALSE(fc_mesh_quality::shapeMeasure(*row.cells[1], true, v, &kind));
  // Without per-supercell, the same cell is measured as a plain tetrahedron.
  EXPECT_TRUE(fc_mesh_quality::shapeMeasure(*row.cells[1], false, v, &kind));
  EXPECT_NEAR(v, 0.6 * std::cbrt(2.0), 1e-12);  // a cube's corner tetrahedron
  // Cell 6 is the first of cube 1's six cells. Cube 1 is not grouped, so it counts as a
  // tetrahedron supercell.
  EXPECT_TRUE(fc_mesh_quality::shapeMeasure(*row.cells[6], true, v, &kind));
  EXPECT_EQ(kind, SUPERCELL_TET);
  // Aspect gamma and dihedral angle measure tetrahedra only.
  EXPECT_FALSE(fc_mesh_quality::elementQuality(*row.cells[0], true, QM_ASPECT_GAMMA, v, nullptr));
  EXPECT_TRUE(fc_mesh_quality::elementQuality(*row.cells[0], false, QM_MIN_DIHEDRAL_ANGLE, v, nullptr));
  // An unknown measure gives false rather than a throw.
  EXPECT_FALSE(fc_mesh_quality::elementQuality(*row.cells[0], false, QualityMeasure(7), v, nullptr));

  // An unknown supercell kind makes shapeMeasure throw an int. The kind is restored afterwards so
  // the fixture stays valid.
  row.cells[0]->supercell->kind = 9;
  EXPECT_THROW(fc_mesh_quality::shapeMeasure(*row.cells[0], true, v, &kind), int);
  row.cells[0]->supercell->kind = SUPERCELL_HEX;
}

// ---------------------------------------------------------------------------
// Histograms

TEST(QualityHistogram, BinBoundariesAreExact) {
  const auto shape = fc_mesh_quality::histogramBins(QM_SHAPE);
  const auto gamma = fc_mesh_quality::histogramBins(QM_ASPECT_GAMMA);
  const auto dihedral = fc_mesh_quality::histogramBins(QM_MIN_DIHEDRAL_ANGLE);
  // The shape and gamma tables have 12 entries and the dihedral table has 10.
  ASSERT_EQ(shape.size(), 12u);
  ASSERT_EQ(gamma.size(), 12u);
  ASSERT_EQ(dihedral.size(), 10u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const std::vector<QualityHistogramBin>* bins;
    int mode;
    double value;
    int bin;
  };
  // Each bound is tried both on and just beside it. With mode 1 (shape) a value equal to a bound
  // falls in the lower row, and 0.3 goes to 0.2 - 0.3. With mode 0 (gamma, dihedral) it falls in
  // the upper row, and 2.0 goes to 2 - 2.5. A NaN gives -1.
  const Case cases[] = {
      {&shape, 1, 0.3, 4},                      // row 0.2 - 0.3
      {&shape, 1, std::nextafter(0.3, 1.0), 5},  // row 0.3 - 0.4
      {&shape, 1, 0.0, 0},                      // row <= 0
      {&shape, 1, -0.5, 0},                     // inverted
      {&shape, 1, 0.95, 10},                    // row 0.8 - 1 (no bound 0.9)
      {&shape, 1, 1.0, 10},
      {&shape, 1, 1.5, 11},                     // above 1: no row
      {&shape, 1, nan, -1},
      {&gamma, 0, 2.0, 2},                      // row 2 - 2.5
      {&gamma, 0, std::nextafter(2.0, 0.0), 1},  // row 1.5 - 2
      {&gamma, 0, 1.0, 0},                      // row < 1.5
      {&gamma, 0, 100.0, 11},                   // row > 100
      {&gamma, 0, HUGE_VAL, 11},
      {&gamma, 0, nan, -1},
      {&dihedral, 0, 20 * kPi / 180, 4},        // row 20 - 30
      {&dihedral, 0, std::nextafter(20 * kPi / 180, 0.0), 3},
      {&dihedral, 0, std::acos(1.0 / 3.0), 8},  // the regular tetrahedron: row 60 - 70.53
      {&dihedral, 0, 70.53 * kPi / 180, 9},     // no row
      {&dihedral, 0, -0.1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fc_mesh_quality::histogramBinOf(*c.bins, c.value, c.mode), c.bin) << c.value;
  // Asking for the bins of an unknown measure throws an int.
  EXPECT_THROW(fc_mesh_quality::histogramBins(QualityMeasure(3)), int);
}

TEST(QualityHistogram, InvertedCellsCountAsWorstAspectGamma) {
  fixtures::VolumeMesh m = fixtures::cubeSixTets();
  // An inverted and a flat cell beside the cube.
  Node<R3>* a = fixtures::addNode(*m.mesh->nodes, R3{5, 0, 0}, 4);
  Node<R3>* b = fixtures::addNode(*m.mesh->nodes, R3{6, 0, 0}, 4);
  Node<R3>* c = fixtures::addNode(*m.mesh->nodes, R3{5, 1, 0}, 4);
  Node<R3>* d = fixtures::addNode(*m.mesh->nodes, R3{5, 0, 1}, 4);
  Node<R3>* e = fixtures::addNode(*m.mesh->nodes, R3{6, 1, 0}, 4);
  // Listing a before c and b reverses the orientation of the positive order a, b, c, d, so this
  // cell is inverted.
  ASSERT_NE(m.mesh->createCell(a, c, b, d, false), nullptr);
  // e lies in the plane z = 0 together with a, b and c, so this cell has zero volume.
  ASSERT_NE(m.mesh->createCell(a, b, c, e, false), nullptr);

  std::vector<QualityHistogramBin> bins = fc_mesh_quality::histogramBins(QM_ASPECT_GAMMA);
  double mn = 0, mx = 0;
  // The count is 8: the cube's six cells plus the two added ones.
  EXPECT_EQ(fc_mesh_quality::accumulateHistogram(*m.mesh, false, QM_ASPECT_GAMMA, &bins, nullptr, 0, &mn, &mx), 8);
  EXPECT_EQ(bins[1].count, 6);   // the cube's cells: 1.52
  EXPECT_EQ(bins[0].count, 0);   // nothing in the best row
  // Row 11 is "> 100". Both bad cells fall there.
  EXPECT_EQ(bins[11].count, 2);  // inverted and flat
  // The minimum is taken over signed values, so the inverted cell's negative value shows up here.
  // Of the two bad cells, one supplies HUGE_VAL as the maximum.
  EXPECT_LT(mn, 0.0);
  EXPECT_EQ(mx, HUGE_VAL);

  // The shape measure with null bins and mode 1 throws an int.
  EXPECT_THROW(fc_mesh_quality::accumulateHistogram(*m.mesh, false, QM_SHAPE, nullptr, nullptr, 1, nullptr, nullptr),
               int);
}

TEST(QualityHistogram, KindCountsAddUpToTheBins) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  std::vector<QualityHistogramBin> bins = fc_mesh_quality::histogramBins(QM_SHAPE);
  QualityKindCounts kinds;
  // Every kind column must be as long as the bin list before it is accumulated into.
  for (auto& k : kinds) k.assign(bins.size(), 0);
  // The count is 7: the grouped cube counts once through its head, and cube 1 adds its six
  // tetrahedra.
  EXPECT_EQ(fc_mesh_quality::accumulateHistogram(*row.mesh, true, QM_SHAPE, &bins, &kinds, 1, nullptr, nullptr), 7);
  // The hexahedron scores 1 and lands in row 10 (0.8 - 1). Each tetrahedron scores 0.6 * cbrt(2),
  // about 0.756, and lands in row 9 (0.7 - 0.8).
  EXPECT_EQ(kinds[SUPERCELL_HEX][10], 1);
  EXPECT_EQ(kinds[SUPERCELL_TET][9], 6);
  // Each bin's total equals the sum of the four kind columns.
  for (std::size_t k = 0; k < bins.size(); ++k)
    EXPECT_EQ(bins[k].count, kinds[0][k] + kinds[1][k] + kinds[2][k] + kinds[3][k]);

  // Without per supercell the tets column copies the bins.
  QualityKindCounts tetsOnly;
  // Without per-supercell, all 12 cells are counted as tetrahedra, including the six inside the
  // hexahedron.
  EXPECT_EQ(fc_mesh_quality::accumulateHistogram(*row.mesh, false, QM_SHAPE, &bins, &tetsOnly, 1, nullptr, nullptr),
            12);
  EXPECT_EQ(tetsOnly[0][9], 12);
}

// ---------------------------------------------------------------------------
// Report text

TEST(QualityReport, TetrahedralMeshAtLevelTwo) {
  ReportLevels levels(2, 2, 2, 3);
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  ScopedLog log;
  // The minimum of 0.756 lies in row 0.7 - 0.8, and the expected text shows "-" for the shape and
  // dihedral rows below the minimum's row. The gamma rows show counts all the way through.
  fc_mesh_quality::reportMeshQuality(2, *cube.mesh);
  const std::vector<std::string> expected = {
      "Mesh quality. Shape measure histogram (min:  0.7559526299369239)",
      "     <=  0     :        -",
      " 0    -  0.01  :        -",
      " 0.01 -  0.1   :        -",
      " 0.1  -  0.2   :        -",
      " 0.2  -  0.3   :        -",
      " 0.3  -  0.4   :        -",
      " 0.4  -  0.5   :        -",
      " 0.5  -  0.6   :        -",
      " 0.6  -  0.7   :        -",
      " 0.7  -  0.8   :        6",
      " 0.8  -  1     :        0",
      "Mesh quality. Aspect gamma histogram (max:  1.5214515486254614)",
      "      >  100  :   0",
      " 50   -  100  :   0",
      " 25   -  50   :   0",
      " 15   -  25   :   0",
      " 10   -  15   :   0",
      " 6    -  10   :   0",
      " 4    -  6    :   0",
      " 3    -  4    :   0",
      " 2.5  -  3    :   0",
      " 2    -  2.5  :   0",
      " 1.5  -  2    :   6",
      "      <  1.5  :   0",
      "Mesh quality. Minimal dihedral angle histogram (min:  45.0 degrees)",
      " 0    -  5     :        -",
      " 5    -  10    :        -",
      " 10   -  15    :        -",
      " 15   -  20    :        -",
      " 20   -  30    :        -",
      " 30   -  40    :        -",
      " 40   -  50    :        6",
      " 50   -  60    :        0",
      " 60   -  70.53 :        0",
  };
  EXPECT_EQ(reportLines(log), expected);
}

TEST(QualityReport, SummaryLinesAndSilentLevels) {
  fixtures::VolumeMesh cube = fixtures::cubeSixTets();
  {
    // At level 1 each measure prints one summary line and no histogram.
    ReportLevels levels(1, 1, 1, 3);
    ScopedLog log;
    fc_mesh_quality::reportMeshQuality(2, *cube.mesh);
    const std::vector<std::string> expected = {
        "Mesh quality. Shape measure (min:  0.7559526299369239)",
        "Mesh quality. Aspect gamma (max:  1.5214515486254614)",
        "Mesh quality. Minimal dihedral angle (min:  45.0 degrees)",
    };
    EXPECT_EQ(reportLines(log), expected);
    // Other methods, level 0 and a mesh without cells print nothing.
    log.clear();
    fc_mesh_quality::reportMeshQuality(0, *cube.mesh);
    Mesh empty;
    fc_mesh_quality::reportMeshQuality(2, empty);
    fc_mesh_quality::printQualityMeasure(empty, true, QM_SHAPE, 3);
    // A measure level of 0 prints nothing.
    fc_mesh_quality::printQualityMeasure(*cube.mesh, false, QM_SHAPE, 0);
    // Aspect gamma printed at level 3 also prints nothing for this mesh.
    fc_mesh_quality::printQualityMeasure(*cube.mesh, false, QM_ASPECT_GAMMA, 3);
    EXPECT_TRUE(log.captured().empty());
    // An unknown measure throws an int.
    EXPECT_THROW(fc_mesh_quality::printQualityMeasure(*cube.mesh, false, QualityMeasure(5), 1), int);
  }
  {
    // The defaults: shape and dihedral histograms only.
    ScopedLog log;
    fc_mesh_quality::reportMeshQuality(2, *cube.mesh);
    const std::vector<std::string> lines = reportLines(log);
    // The expected 22 lines are 12 (a shape header plus 11 rows) and 10 (a dihedral header plus 9
    // rows), with no gamma histogram.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0].rfind("Mesh quality. Shape measure histogram", 0), 0u);
    EXPECT_EQ(lines[12].rfind("Mesh quality. Minimal dihedral angle histogram", 0), 0u);
  }
}

TEST(QualityReport, HexDominantMeshWithKindColumns) {
  fixtures::VolumeMesh row = fixtures::cubeRow(3);
  fixtures::groupRowCubeAsHex(row, 0);
  fixtures::groupRowCubeAsHex(row, 2);
  ScopedLog log;
  // Level 3 adds one column per element kind. The 2 in the 0.8 - 1 row are the two hexahedra, and
  // the six free tetrahedra of the middle cube fill row 0.7 - 0.8.
  fc_mesh_quality::reportMeshQuality(3, *row.mesh);
  const std::vector<std::string> expected = {
      "Mesh quality. Shape measure histogram (min:  0.7559526299369239)",
      "                      all     tets    hexes   prisms pyramids",
      "     <=  0     :        -        -        -        -        -",
      " 0    -  0.01  :        -        -        -        -        -",
      " 0.01 -  0.1   :        -        -        -        -        -",
      " 0.1  -  0.2   :        -        -        -        -        -",
      " 0.2  -  0.3   :        -        -        -        -        -",
      " 0.3  -  0.4   :        -        -        -        -        -",
      " 0.4  -  0.5   :        -        -        -        -        -",
      " 0.5  -  0.6   :        -        -        -        -        -",
      " 0.6  -  0.7   :        -        -        -        -        -",
      " 0.7  -  0.8   :        6        6        -        -        -",
      " 0.8  -  1     :        2        0        2        -        -",
  };
  EXPECT_EQ(reportLines(log), expected);
}

// ---------------------------------------------------------------------------
// Faces conformity

int countMarked(const fixtures::VolumeMesh& m, std::uint64_t bits) {
  int count = 0;
  // This counts marked face words, not cells, so a cell with two marked faces counts twice.
  for (const Cell* cell : m.cells)
    for (std::uint64_t word : cell->faceMarks)
      if (word & bits) ++count;
  return count;
}

// The cells of a cube of a row with a face in the plane at x.
std::vector<Cell*> cellsOnPlaneX(const fixtures::VolumeMesh& m, int cube, double x) {
  std::vector<Cell*> cells;
  for (int k = 0; k < 6; ++k) {
    // A cube's six cells sit at indices 6*cube to 6*cube + 5 of the fixture.
    Cell* cell = m.cells[static_cast<std::size_t>(6 * cube + k)];
    for (int f = 0; f < 4; ++f) {
      bool on = true;
      // A face counts as on the plane only when all three of its nodes have exactly this x. A cell
      // with two such faces would be listed twice.
      for (int j = 0; j < 3; ++j) on = on && cell->node(fc_tet::faceNode[f][j])->point.x == x;
      if (on) cells.push_back(cell);
    }
  }
  return cells;
}

TEST(FacesConformity, MeshesWithoutSupercellsConform) {
  int bad = -1, nonConforming = -1;
  Mesh empty;
  // An empty mesh conforms, and both counters are still written as 0.
  EXPECT_TRUE(fc_mesh_quality::checkFacesConformity(empty, &bad, &nonConforming));
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(nonConforming, 0);
  fixtures::VolumeMesh block = fixtures::tetBlock(2);
  // A mesh with no supercells conforms.
  EXPECT_TRUE(fc_mesh_quality::checkFacesConformity(*block.mesh, &bad, &nonConforming));
}

TEST(FacesConformity, TwoHexesSharingAQuad) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  fixtures::groupRowCubeAsHex(row, 1);
  int bad = -1, nonConforming = -1;
  EXPECT_TRUE(fc_mesh_quality::checkFacesConformity(*row.mesh, &bad, &nonConforming));
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(nonConforming, 0);
  // A quad shared by two hexahedra marks nothing, whether as an error or as nonconforming.
  EXPECT_EQ(countMarked(row, MARK_ERROR_1 | MARK_SFACE_NONCONF), 0);
}

TEST(FacesConformity, HexQuadFacingTwoFreeTets) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  int bad = -1, nonConforming = -1;
  EXPECT_FALSE(fc_mesh_quality::checkFacesConformity(*row.mesh, &bad, &nonConforming));
  EXPECT_EQ(bad, 0);
  // The quad is counted once as nonconforming, and it is not counted as bad.
  EXPECT_EQ(nonConforming, 1);
  // Both halves and the two tetrahedron faces across them.
  EXPECT_EQ(countMarked(row, MARK_SFACE_NONCONF), 4);
  for (Cell* cell : cellsOnPlaneX(row, 1, 1.0)) {
    bool marked = false;
    for (std::uint64_t word : cell->faceMarks) marked = marked || (word & MARK_SFACE_NONCONF);
    EXPECT_TRUE(marked);
  }
  EXPECT_EQ(countMarked(row, MARK_ERROR_1), 0);
}

TEST(FacesConformity, QuadFacingTwoDifferentSupercells) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  // The two tetrahedra behind the quad become supercells of their own.
  const std::vector<Cell*> behind = cellsOnPlaneX(row, 1, 1.0);
  ASSERT_EQ(behind.size(), 2u);
  for (Cell* cell : behind)
    fixtures::makeSupercell(SUPERCELL_TET, {cell->node(0), cell->node(1), cell->node(2), cell->node(3)}, {cell});
  int bad = -1, nonConforming = -1;
  EXPECT_FALSE(fc_mesh_quality::checkFacesConformity(*row.mesh, &bad, &nonConforming));
  // The pair once, and each triangle facing the hexahedron's quad.
  EXPECT_EQ(bad, 3);
  EXPECT_EQ(nonConforming, 0);
  EXPECT_EQ(countMarked(row, MARK_ERROR_1), 4);
  EXPECT_EQ(countMarked(row, MARK_SFACE_NONCONF), 0);
}

TEST(FacesConformity, QuadHalfOnTheBoundary) {
  fixtures::VolumeMesh row = fixtures::cubeRow(2);
  fixtures::groupRowCubeAsHex(row, 0);
  const std::vector<Cell*> behind = cellsOnPlaneX(row, 1, 1.0);
  ASSERT_EQ(behind.size(), 2u);
  // Deleting one tetrahedron leaves half of the quad on the mesh boundary.
  delete behind[1];
  int bad = -1, nonConforming = -1;
  EXPECT_FALSE(fc_mesh_quality::checkFacesConformity(*row.mesh, &bad, &nonConforming));
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(nonConforming, 0);
  int hexMarked = 0;
  for (int k = 0; k < 6; ++k)
    for (std::uint64_t word : row.cells[static_cast<std::size_t>(k)]->faceMarks)
      if (word & MARK_ERROR_1) ++hexMarked;
  // Cells 0 to 5 are the hexahedron's cells. The boundary half makes two of their face words
  // error-marked.
  EXPECT_EQ(hexMarked, 2);
}

// Counts the interrupt polls. The test resets it after the run control is applied.
int keyCalls = 0;
// The interrupt as the run control answers it: asked until it says stop.
int stopAtThirdPoll() { return ++keyCalls >= 3 ? 1 : 0; }

TEST(FacesConformity, PollsEveryThousandCellsAndAnInterruptedCheckFails) {
  fixtures::VolumeMesh block = fixtures::tetBlock(8);  // 3072 cells, all conforming
  ScopedRunControl control;
  control.hooks.isInterrupted = &stopAtThirdPoll;
  control.apply();
  keyCalls = 0;
  int bad = -1, nonConforming = -1;
  // An interrupted check returns false, even though every cell of the block conforms.
  EXPECT_FALSE(fc_mesh_quality::checkFacesConformity(*block.mesh, &bad, &nonConforming));
  EXPECT_EQ(keyCalls, 3);  // before cells 0, 1000 and 2000
  // Stopping early leaves both counters at 0.
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(nonConforming, 0);
}

}  // namespace
