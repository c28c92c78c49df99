/*
 * Computes quality measures of volume cells and reports them. It gives a signed shape value per
 * tetrahedron or per supercell (hexahedron, prism, pyramid), plus the aspect gamma and minimal
 * dihedral angle of a tetrahedron, and builds histograms of one measure over all cells of a mesh.
 * Shapes of hexahedra, prisms and pyramids take the smallest signed corner value over their
 * corners, each from the determinant of a corner and its three neighbours, scaled so the ideal
 * shape scores 1. reportMeshQuality reads a level per measure from the configuration and calls
 * printQualityMeasure, which builds bins with histogramBins, fills them through
 * accumulateHistogram (elementQuality per cell, histogramBinOf per value) and passes them to one
 * print helper. checkFacesConformity walks each supercell cell's four faces, compares the
 * supercell face each lies on with what lies across, and marks mismatches on both sides.
 */
#include "geometry/mesh_quality.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom.h"
#include "geometry/mesh_measure.h"
#include "geometry/mesh_search3.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "volume/hex/supercell.h"

namespace fc_mesh_quality {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kTwoThirds = 2.0 / 3.0;
// 3 (2 / sqrt 3)^(2/3) and 3.75 / 1.25^(1/3): the factors that lift the
// corner values of the ideal prism and pyramid to 1.
constexpr double kPrismFactor = 3.3019272488946267;
constexpr double kPyramidFactor = 3.481191625209584;

// A value a hair above 1 is rounding of the ideal shape.
double snapToOne(double q) { return (q > 1.0 && q < 1.000001) ? 1.0 : q; }

double squaredDistance(const R3& a, const R3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

double squaredLength(const R3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// |D|^(2/3) / S, negated for D < 0; 0 when either is 0.
double signedRatio(double d, double s) {
  if (d == 0.0 || s == 0.0) return 0.0;
  // The 2/3 power makes the ratio independent of scale: doubling every coordinate multiplies a
  // determinant of edge vectors by 8 and the squared lengths by 4, and 8^(2/3) = 4.
  const double v = std::pow(std::fabs(d), kTwoThirds) / s;
  return d < 0.0 ? -v : v;
}

// The corner value at c with its three neighbours a, b, e.
double cornerValue(const R3& c, const R3& a, const R3& b, const R3& e) {
  const double d = fc_geom::tetraDeterminant(c, a, b, e);
  const double s = squaredDistance(a, c) + squaredDistance(b, c) + squaredDistance(e, c);
  return signedRatio(d, s);
}

// Smallest corner value over corners 0..N-1, each with its three listed
// neighbours; NaN never wins.
template <int N>
double smallestCorner(const R3* p, const int (&neighbours)[N][3]) {
  double m = DBL_MAX;
  for (int c = 0; c < N; ++c) {
    const int* nb = neighbours[c];
    const double v = cornerValue(p[c], p[nb[0]], p[nb[1]], p[nb[2]]);
    if (v < m) m = v;
  }
  return m;
}

// The factor is applied before snapping, so a product a hair above 1, such as 1.0000004, reads as
// exactly 1; a negative minimum stays negative after scaling.
double scaledMeasure(double m, double factor) { return snapToOne(m != 0.0 ? factor * m : m); }

using fc_supercell_tables::hexCornerNeighbours;
using fc_supercell_tables::prismCornerNeighbours;
using fc_supercell_tables::pyramidCornerNeighbours;

// Only members[0] is the head and an empty member list has none, so shapeMeasure measures each
// supercell once.
bool isHead(const supercell& group, const Cell& cell) { return group.count > 0 && group.members[0] == &cell; }

// ---------------------------------------------------------------------------
// Bin tables and report lines.

double degrees(double radians) { return radians / fc_math::pi * 180.0; }

}  // namespace

// Each table lists its bounds rising; the shape table's DBL_MAX bin catches values above 1, which
// printShape reports as an alert instead of a row, and the aspect table's -DBL_MAX bin collects
// every value below 1.5.
std::vector<QualityHistogramBin> histogramBins(QualityMeasure measure) {
  std::vector<QualityHistogramBin> bins;
  auto add = [&bins](double bound) { bins.push_back(QualityHistogramBin{bound, 0}); };
  switch (measure) {
    case QM_SHAPE:
      for (double b : {0.0, 0.01, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0, DBL_MAX}) add(b);
      break;
    case QM_ASPECT_GAMMA:
      for (double b : {-DBL_MAX, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 10.0, 15.0, 25.0, 50.0, 100.0}) add(b);
      break;
    case QM_MIN_DIHEDRAL_ANGLE:
      // Bounds are written in degrees and stored in radians so cell values compare directly;
      // printDihedral converts them back for display.
      for (double b : {0.0, 5.0, 10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.53}) add(b * fc_math::pi / 180.0);
      break;
    default:
      fc_out_log::fail();
  }
  return bins;
}

// A linear scan, from the top in mode 0 and from the bottom otherwise. With the shape bins in mode
// 1, 0.15 passes 0, 0.01 and 0.1 and lands in bin 3 (bound 0.2); with the aspect bins in mode 0,
// 2.2 lands in bin 2 (bound 2.0).
int histogramBinOf(const std::vector<QualityHistogramBin>& bins, double value, int binMode) {
  const int n = static_cast<int>(bins.size());
  if (binMode == 0) {
    for (int k = n - 1; k >= 0; --k)
      if (bins[static_cast<std::size_t>(k)].bound <= value) return k;
  } else {
    for (int k = 0; k < n; ++k)
      if (bins[static_cast<std::size_t>(k)].bound >= value) return k;
  }
  // Reached when every comparison fails: a NaN, a value below the first bound in mode 0, or above
  // the last bound in the other mode.
  return -1;
}

namespace {

std::string valueText(double v) { return fc_daf::formatDouble(v, 0, 3); }
std::string boundText(double v, unsigned width) { return fc_daf::formatDouble(v, 1, 2, width); }

void say(const std::string& line) { fc_out_log::message(fc_out_log::MK_INFO, line, fc_out_log::TO_BOTH); }

// One count column of a histogram: the dash placeholder stands for every bin
// before the first bin with a count.
struct CountColumn {
  const std::vector<int>* counts;
  std::size_t firstCounted;
};

// Example: counts {0, 0, 5, 1} give firstCounted 2, so rows 0 and 1 print a dash instead of 0; an
// all-zero column dashes every row.
CountColumn countColumn(const std::vector<int>& counts) {
  std::size_t first = 0;
  while (first < counts.size() && counts[first] == 0) ++first;
  return CountColumn{&counts, first};
}

// Both branches aim at width characters: a leading space, then either width - 2 blanks and a dash
// or the count formatted with width - 1.
std::string countCell(const CountColumn& column, std::size_t bin, int width) {
  std::string text = " ";
  if (bin < column.firstCounted)
    text += std::string(static_cast<std::size_t>(width - 2), ' ') + "-";
  else
    text += fc_daf::formatInt((*column.counts)[bin], 0, static_cast<unsigned>(width - 1));
  return text;
}

std::string rightAligned(const std::string& text, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  // Text already as wide as width is returned whole, never cut.
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

// W = max(floor(log10 M) + 2, 9), M the largest bin count.
int countWidth(const std::vector<QualityHistogramBin>& bins) {
  int largest = 0;
  for (const QualityHistogramBin& bin : bins)
    if (bin.count > largest) largest = bin.count;
  // No positive count keeps the minimum width and avoids log10 of 0. Example: largest 1234567890
  // gives floor(9.09) + 2 = 11.
  if (largest <= 0) return 9;
  const int w = static_cast<int>(std::floor(std::log10(static_cast<double>(largest)))) + 2;
  return w > 9 ? w : 9;
}

using fc_supercell_tables::kindPluralNames;

// Level 1 prints only the minimum; levels 2 and 3 print rows for bins 0..10, row 0 as at most
// bound 0 and row k as bound k - 1 to bound k, matching the at-most binning; any other level
// prints nothing.
void printShape(const std::vector<QualityHistogramBin>& bins, const QualityKindCounts& kinds, int level,
                double mn, double mx) {
  if (level == 1) {
    say("Mesh quality. Shape measure (min:  " + valueText(mn) + ")");
    return;
  }
  if (level != 2 && level != 3) return;
  say("Mesh quality. Shape measure histogram (min:  " + valueText(mn) + ")");
  const int w = countWidth(bins);
  std::vector<int> all(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k) all[k] = bins[k].count;
  std::vector<CountColumn> columns{countColumn(all)};
  if (level == 3) {
    // Sixteen blanks line the header up with each row's label, which is 8 + 5 + 3 or 5 + 3 + 5 + 3
    // characters when boundText fills width 5.
    std::string header(16, ' ');
    header += rightAligned("all", w);
    // Columns follow the QualityKindCounts order 0..3, so kindPluralNames[kind] heads the counts
    // of that same kind.
    for (int kind = 0; kind < 4; ++kind) {
      header += rightAligned(kindPluralNames[kind], w);
      columns.push_back(countColumn(kinds[static_cast<std::size_t>(kind)]));
    }
    say(header);
  }
  for (std::size_t k = 0; k <= 10; ++k) {
    std::string row = k == 0 ? "     <= " + boundText(bins[0].bound, 5)
                             : boundText(bins[k - 1].bound, 5) + " - " + boundText(bins[k].bound, 5);
    row += "  :";
    for (const CountColumn& column : columns) row += countCell(column, k, w);
    say(row);
  }
  // Bin 11 (bound DBL_MAX) gets no row: values above 1 only raise this alert, which quotes the
  // largest value.
  if (bins[11].count > 0)
    fc_out_log::message(fc_out_log::MK_ALERT,
                        "shape quality measure for pyramids is out of range (max=" + valueText(mx) + ")",
                        fc_out_log::TO_BOTH);
}

// Rows run from the highest bin down: bin 11 as above its bound, bins 10..1 as bound k to bound k
// + 1 (at-least binning), and bin 0, whose bound is -DBL_MAX, as below bound 1. Only levels 1 and
// 2 print.
void printAspectGamma(const std::vector<QualityHistogramBin>& bins, int level, double mx) {
  if (level == 1) {
    say("Mesh quality. Aspect gamma (max:  " + valueText(mx) + ")");
    return;
  }
  if (level != 2) return;
  say("Mesh quality. Aspect gamma histogram (max:  " + valueText(mx) + ")");
  say("      > " + boundText(bins[11].bound, 5) + " :   " + fc_daf::formatInt(bins[11].count));
  // k is unsigned and the loop stops at 1, so it never wraps below zero.
  for (std::size_t k = 10; k >= 1; --k)
    say(boundText(bins[k].bound, 5) + " - " + boundText(bins[k + 1].bound, 5) + " :   " +
        fc_daf::formatInt(bins[k].count));
  say("      < " + boundText(bins[1].bound, 5) + " :   " + fc_daf::formatInt(bins[0].count));
}

// Rows cover bins 0..8, each from bound k to bound k + 1 in degrees; a minimum of 0.3 radians
// prints as about 17.19 degrees.
void printDihedral(const std::vector<QualityHistogramBin>& bins, int level, double mn) {
  if (level == 1) {
    say("Mesh quality. Minimal dihedral angle (min:  " + valueText(degrees(mn)) + " degrees)");
    return;
  }
  if (level != 2) return;
  say("Mesh quality. Minimal dihedral angle histogram (min:  " + valueText(degrees(mn)) + " degrees)");
  const int w = countWidth(bins);
  std::vector<int> all(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k) all[k] = bins[k].count;
  const CountColumn column = countColumn(all);
  for (std::size_t k = 0; k <= 8; ++k)
    say(boundText(degrees(bins[k].bound), 5) + " - " + boundText(degrees(bins[k + 1].bound), 6) + " :" +
        countCell(column, k, w));
}

// ---------------------------------------------------------------------------
// Conformity of supercell faces.

// The other half of the quadrilateral face j of S that face i of the cell
// belongs to: a member whose face runs an edge of face i backwards and lies
// on the same supercell face.
bool otherQuadHalf(const Cell& cell, int i, const supercell& group, int j, CellFace& other) {
  // Each of the three edges of face i is tried in turn, walking the edge's circular hub ring until
  // it comes back to the hub; the first matching member wins, and false means no edge produced
  // one.
  for (int k = 0; k < 3; ++k) {
    const Node<R3>* from = cell.node(fc_tet::faceNode[i][k]);
    const Node<R3>* to = cell.node(fc_tet::faceNode[i][(k + 1) % 3]);
    const Edge* edge = cell.edge(fc_tet::faceEdge[i][k]);
    // A missing edge object is skipped, leaving the other edges to find the half.
    if (edge == nullptr) continue;
    for (const circular_connector* link = edge->hub.next; link != &edge->hub; link = link->next) {
      Cell* c2 = de::toCell(link->owner);
      // Owners that are not cells, and cells of other supercells, are passed over.
      if (c2 == nullptr || c2->supercell != &group) continue;
      const int f2 = fc_mesh_search3::faceRunning(*c2, to, from);
      if (f2 >= 0 && group.faceOfTetFace(c2, f2) == j) {
        other = CellFace{c2, f2};
        return true;
      }
    }
  }
  return false;
}

void markBothSides(Cell& cell, int face, std::uint64_t bits) { cell.setFaceMark(face, bits, true, true); }

}  // namespace

// ---------------------------------------------------------------------------
// Element shapes.

double tetShape(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  // The determinant and the summed squared edges are tested before the power: a flat tetrahedron
  // scores 0, and coincident points never divide by zero.
  try {
    const double d = fc_geom::tetraDeterminant(p0, p1, p2, p3);
    if (d == 0.0) return 0.0;
    const double s = squaredDistance(p0, p1) + squaredDistance(p0, p2) + squaredDistance(p0, p3) +
                     squaredDistance(p1, p2) + squaredDistance(p1, p3) + squaredDistance(p2, p3);
    if (s == 0.0) return 0.0;
    // The sign follows the determinant, so swapping two points negates the score.
    double q = 6.0 * std::pow(std::fabs(d) * kSqrt2, kTwoThirds) / s;
    if (d < 0.0) q = -q;
    return snapToOne(q);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122235");
  }
}

double hexShape(Node<R3>* const nodes[8]) {
  try {
    R3 p[8];
    // The points are copied once so the corner table can index them by position.
    for (int i = 0; i < 8; ++i) p[i] = nodes[i]->point;
    double m = smallestCorner(p, hexCornerNeighbours);
    // The centre frame: the summed edges of each of the three directions.
    using fc_math::add;
    using fc_math::sub;
    // Each axis sums the four edges parallel to it in one direction: for the unit cube with p0 at
    // the origin and p1 on the x axis, ax = (4, 0, 0), ay = (0, 4, 0), az = (0, 0, 4) and s = 48.
    const R3 ax = add(add(sub(p[1], p[0]), sub(p[2], p[3])), add(sub(p[5], p[4]), sub(p[6], p[7])));
    const R3 ay = add(add(sub(p[3], p[0]), sub(p[2], p[1])), add(sub(p[7], p[4]), sub(p[6], p[5])));
    const R3 az = add(add(sub(p[4], p[0]), sub(p[5], p[1])), add(sub(p[6], p[2]), sub(p[7], p[3])));
    const double d = fc_geom::tetraDeterminant(p[0], add(p[0], ax), add(p[0], ay), add(p[0], az));
    const double s = squaredLength(ax) + squaredLength(ay) + squaredLength(az);
    // A flat centre frame: the element has collapsed whatever its corners say.
    if (d == 0.0 || s == 0.0) return m < 0.0 ? m : 0.0;
    // The frame's signed ratio joins the corner values as one more candidate for the minimum.
    const double v = signedRatio(d, s);
    if (v < m) m = v;
    return scaledMeasure(m, 3.0);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122336");
  }
}

double prismShape(Node<R3>* const nodes[6]) {
  try {
    R3 p[6];
    for (int i = 0; i < 6; ++i) p[i] = nodes[i]->point;
    return scaledMeasure(smallestCorner(p, prismCornerNeighbours), kPrismFactor);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122336");
  }
}

double pyramidShape(Node<R3>* const nodes[5]) {
  try {
    R3 p[5];
    for (int i = 0; i < 5; ++i) p[i] = nodes[i]->point;
    return pyramidShapeOfPoints(p);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.123135");
  }
}

double pyramidShapeOfPoints(const R3 points[5]) {
  try {
    return scaledMeasure(smallestCorner(points, pyramidCornerNeighbours), kPyramidFactor);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122336");
  }
}

double tetShapeMeasure(const Node<R3>& n0, const Node<R3>& n1, const Node<R3>& n2, const Node<R3>& n3) {
  try {
    return tetShape(n0.point, n1.point, n2.point, n3.point);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122135");
  }
}

double aspectGamma(const Cell& cell) {
  try {
    const R3 p[4] = {cell.node(0)->point, cell.node(1)->point, cell.node(2)->point, cell.node(3)->point};
    double s = 0.0;
    for (const auto& e : fc_tet::edgeNode) s += squaredDistance(p[e[0]], p[e[1]]);
    // Six edges feed the sum, so s / 6 is the mean squared edge length; volume6 keeps its sign, so
    // the result's sign follows the cell's orientation.
    return std::pow(s / 6.0, 1.5) / (cell.volume6() * kSqrt2);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122331");
  }
}

bool shapeMeasure(const Cell& cell, bool perSupercell, double& value, int* kind) {
  try {
    const supercell* group = cell.supercell;
    // Without perSupercell, or for a cell in no supercell, the cell is measured below as a lone
    // tetrahedron.
    if (perSupercell && group != nullptr) {
      // The head test comes before the kind, so in any supercell, tetrahedral ones included, only
      // members[0] answers; the other members return false and add no counts.
      if (!isHead(*group, cell)) return false;
      switch (group->kind) {
        case SUPERCELL_TET:
          // A tetrahedral supercell leaves value unset here and falls through to the tetrahedron
          // measure of this cell.
          break;
        case SUPERCELL_HEX:
          value = hexShape(group->nodes);
          break;
        case SUPERCELL_PRISM:
          value = prismShape(group->nodes);
          break;
        case SUPERCELL_PYRAMID:
          value = pyramidShape(group->nodes);
          break;
        default:
          fc_out_log::fail();
      }
      if (group->kind != SUPERCELL_TET) {
        if (kind != nullptr) *kind = group->kind;
        return true;
      }
    }
    value = tetShapeMeasure(*cell.node(0), *cell.node(1), *cell.node(2), *cell.node(3));
    // kind is written only with perSupercell; otherwise the caller's value stays, which
    // accumulateHistogram presets to SUPERCELL_TET.
    if (perSupercell && kind != nullptr) *kind = SUPERCELL_TET;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122335");
  }
}

bool elementQuality(const Cell& cell, bool perSupercell, QualityMeasure measure, double& value, int* kind) {
  try {
    switch (measure) {
      case QM_ASPECT_GAMMA:
      case QM_MIN_DIHEDRAL_ANGLE:
        // With perSupercell, every member of a hex, prism or pyramid supercell is skipped; free
        // cells and tet supercell members are measured as tetrahedra, and kind is left untouched.
        if (perSupercell && cell.supercell != nullptr && cell.supercell->kind != SUPERCELL_TET) return false;
        value = measure == QM_ASPECT_GAMMA ? aspectGamma(cell) : fc_geom_measure::cellMinDihedralAngle(cell);
        return true;
      case QM_SHAPE:
        return shapeMeasure(cell, perSupercell, value, kind);
      default:
        // An unknown measure counts as not measured instead of failing.
        return false;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.122521");
  }
}

// ---------------------------------------------------------------------------
// Histograms and the report.

int accumulateHistogram(const Mesh& mesh, bool perSupercell, QualityMeasure measure,
                        std::vector<QualityHistogramBin>* bins, QualityKindCounts* kindCounts, int binMode,
                        double* minOut, double* maxOut) {
  try {
    if (bins == nullptr) fc_out_log::fail();
    // Kind columns are filled per cell only with perSupercell; otherwise the tet column is copied
    // from the totals after the loop.
    const bool collectKinds = perSupercell && kindCounts != nullptr;
    for (QualityHistogramBin& bin : *bins) bin.count = 0;
    const int binCount = static_cast<int>(bins->size());
    double mn = DBL_MAX;
    double mx = -DBL_MAX;
    int measured = 0;
    const de_list* cells = mesh.cells != nullptr ? mesh.cells->children() : nullptr;
    if (cells != nullptr) {
      for (DE* child : *cells) {
        const Cell& cell = *static_cast<const Cell*>(child);
        double v = 0.0;
        int kind = SUPERCELL_TET;
        if (!elementQuality(cell, perSupercell, measure, v, &kind)) continue;
        ++measured;
        if (v < mn) mn = v;
        if (v > mx) mx = v;
        // An inverted cell's aspect gamma is negative: it is as bad as a flat
        // one (infinite), not the best row.
        const int bin = measure == QM_ASPECT_GAMMA && v < 0.0 ? binCount - 1 : histogramBinOf(*bins, v, binMode);
        // A NaN finds no bin and adds no count, though it is still counted as measured.
        if (bin < 0) continue;
        ++(*bins)[static_cast<std::size_t>(bin)].count;
        if (collectKinds) {
          // kind indexes the four arrays of QualityKindCounts, so a value outside 0..3 stops the
          // run.
          if (kind < 0 || kind > 3) fc_out_log::fail();
          ++(*kindCounts)[static_cast<std::size_t>(kind)][static_cast<std::size_t>(bin)];
        }
      }
    }
    // Without supercells every measured cell is taken as a tetrahedron: column 0 is overwritten,
    // not added to, with the total counts.
    if (!perSupercell && kindCounts != nullptr) {
      std::vector<int>& tets = (*kindCounts)[0];
      tets.assign(static_cast<std::size_t>(binCount), 0);
      for (int k = 0; k < binCount; ++k) tets[static_cast<std::size_t>(k)] = (*bins)[static_cast<std::size_t>(k)].count;
    }
    // With no cell measured, min stays DBL_MAX and max -DBL_MAX.
    if (minOut != nullptr) *minOut = mn;
    if (maxOut != nullptr) *maxOut = mx;
    return measured;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.1225321");
  }
}

void reportMeshQuality(int method, const Mesh& mesh) {
  try {
    const Config& config = fc_sys::sysEnv().configuration;
    // Method 2 measures each tetrahedron on its own with all three measures; method 3 measures
    // shape per supercell; other methods print nothing. A missing key defaults to level 1, the
    // summary line.
    if (method == 2) {
      printQualityMeasure(mesh, false, QM_SHAPE, config.getInt("output_tet_quality_measure_shape", 1));
      printQualityMeasure(mesh, false, QM_ASPECT_GAMMA, config.getInt("output_tet_quality_measure_aspect_gamma", 1));
      printQualityMeasure(mesh, false, QM_MIN_DIHEDRAL_ANGLE,
                          config.getInt("output_tet_quality_measure_dihedral_angle", 1));
    } else if (method == 3) {
      printQualityMeasure(mesh, true, QM_SHAPE, config.getInt("output_hex_quality_measure_shape", 1));
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.1225321");
  }
}

void printQualityMeasure(const Mesh& mesh, bool perSupercell, QualityMeasure measure, int level) {
  try {
    if (level == 0) return;
    std::vector<QualityHistogramBin> bins = histogramBins(measure);
    QualityKindCounts kinds;
    // Only the shape report has kind columns; the other measures pass no kind counts, so
    // accumulateHistogram skips them.
    const bool withKinds = measure == QM_SHAPE;
    if (withKinds)
      for (std::vector<int>& counts : kinds) counts.assign(bins.size(), 0);
    // The shape bins are "at most", the others "at least".
    const int mode = measure == QM_SHAPE ? 1 : 0;
    double mn = 0.0, mx = 0.0;
    // A mesh with no measured cell prints nothing, so the DBL_MAX and -DBL_MAX start values of an
    // empty run never reach the report.
    if (accumulateHistogram(mesh, perSupercell, measure, &bins, withKinds ? &kinds : nullptr, mode, &mn, &mx) == 0)
      return;
    switch (measure) {
      case QM_SHAPE:
        printShape(bins, kinds, level, mn, mx);
        break;
      case QM_ASPECT_GAMMA:
        printAspectGamma(bins, level, mx);
        break;
      // The default branch serves the dihedral angle, because histogramBins has already failed for
      // any other measure.
      default:
        printDihedral(bins, level, mn);
        break;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.1235321");
  }
}

// ---------------------------------------------------------------------------
// Faces conformity.

bool checkFacesConformity(Mesh& mesh, int* mismatches, int* nonConformingQuads) {
  try {
    int bad = 0;
    int nonConforming = 0;
    bool stopped = false;
    const de_list* cells = mesh.cells != nullptr ? mesh.cells->children() : nullptr;
    const double total = cells != nullptr ? static_cast<double>(cells->count) : 0.0;
    std::uint64_t k = 0;
    if (cells != nullptr) {
      for (DE* child : *cells) {
        // Progress and the interrupt flag are polled at cells 0, 1000, 2000 and so on, before k is
        // incremented, so the first fraction reported is 0.
        if (k % 1000 == 0) {
          fc_run_control::setStageFraction(static_cast<double>(k) / total);
          if (fc_run_control::isInterrupted()) {
            stopped = true;
            break;
          }
        }
        ++k;
        Cell& cell = *static_cast<Cell*>(child);
        const supercell* group = cell.supercell;
        // A cell in no supercell owns no supercell face and is not checked from its own side.
        if (group == nullptr) continue;
        for (int i = 0; i < 4; ++i) {
          const int j = group->faceOfTetFace(&cell, i);
          // A negative j means face i lies inside its supercell and needs no match.
          if (j < 0) continue;
          const int n = supercell::faceSize(group->kind, j);
          // A triangular face is fine on the boundary, against a free tetrahedron, or against a
          // triangular face of another supercell.
          if (n == 3) {
            const CellFace across = cell.neighbours[i];
            if (across.cell == nullptr || across.cell->supercell == nullptr) continue;
            const supercell& other = *across.cell->supercell;
            const int j2 = other.faceOfTetFace(across.cell, across.face);
            const int n2 = j2 < 0 ? 0 : supercell::faceSize(other.kind, j2);
            // A neighbour whose supercell places the shared face inside itself stops the run.
            if (n2 == 0) fc_out_log::fail();
            if (n2 == 3) continue;
            ++bad;
            markBothSides(cell, i, MARK_ERROR_1);
          } else if (n == 4) {
            CellFace half;
            // A quadrilateral face is made of two tetrahedron faces; without the matching half in
            // the same supercell, the face counts as a mismatch.
            if (!otherQuadHalf(cell, i, *group, j, half)) {
              ++bad;
              markBothSides(cell, i, MARK_ERROR_1);
              continue;
            }
            // Each quadrilateral once, at its half with the greater id.
            if (cell.id <= half.cell->id) continue;
            const CellFace nb1 = cell.neighbours[i];
            const CellFace nb2 = half.cell->neighbours[half.face];
            // Both halves on the boundary: the quadrilateral is an outer face and is fine.
            if (nb1.cell == nullptr && nb2.cell == nullptr) continue;
            bool fine = false;
            if (nb1.cell != nullptr && nb2.cell != nullptr) {
              const supercell* t1 = nb1.cell->supercell;
              const supercell* t2 = nb2.cell->supercell;
              // Both halves facing free tetrahedra is counted apart as non-conforming, not as a
              // mismatch.
              if (t1 == nullptr && t2 == nullptr) {
                ++nonConforming;
                markBothSides(cell, i, MARK_SFACE_NONCONF);
                markBothSides(*half.cell, half.face, MARK_SFACE_NONCONF);
                continue;
              }
              // Fine only when both halves face the same supercell and their neighbour faces lie
              // on one quadrilateral face of it; one boundary half, two different supercells or a
              // single free tetrahedron are mismatches.
              if (t1 == t2) {
                const int q1 = t1->faceOfTetFace(nb1.cell, nb1.face);
                const int q2 = t1->faceOfTetFace(nb2.cell, nb2.face);
                fine = q1 >= 0 && q1 == q2 && supercell::faceSize(t1->kind, q1) == 4;
              }
            }
            if (fine) continue;
            ++bad;
            markBothSides(cell, i, MARK_ERROR_1);
            markBothSides(*half.cell, half.face, MARK_ERROR_1);
          } else {
            fc_out_log::fail();
          }
        }
      }
    }
    if (mismatches != nullptr) *mismatches = bad;
    if (nonConformingQuads != nullptr) *nonConformingQuads = nonConforming;
    // An interrupted check has not seen every face: it can't vouch for them.
    return !stopped && bad == 0 && nonConforming == 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_quality.1294321");
  }
}

}  // namespace fc_mesh_quality
