#pragma once
// Quality of volume elements and of finished volume meshes: shape measures of
// tetrahedra, hexahedra, prisms and pyramids (1 for the ideal shape, 0 flat,
// negative inverted), the aspect gamma of a tetrahedron, histograms of a
// measure over a mesh, the quality report printed after volume meshing, and
// the check that the faces of a hex-dominant mesh meet conformingly.

#include <array>
#include <vector>

#include "core/math.h"
#include "core/type_id.h"

enum QualityMeasure : int {
  QM_ASPECT_GAMMA = 0,
  QM_SHAPE = 1,
  QM_MIN_DIHEDRAL_ANGLE = 2,
};

// One histogram bin; a histogram is an array of bins with rising bounds.
struct QualityHistogramBin {
  double bound = 0.0;
  int count = 0;
};

// Counts per supercell kind (0 tet, 1 hex, 2 prism, 3 pyramid), each array as
// long as the bin array: [kind][bin].
using QualityKindCounts = std::array<std::vector<int>, 4>;

namespace fc_mesh_quality {

// Shape of the tetrahedron p0..p3 (1 regular; right-handed order positive).
double tetShape(const R3& p0, const R3& p1, const R3& p2, const R3& p3);
// Shape of a hexahedron: 0..3 bottom counter-clockwise seen from the top,
// node i + 4 above node i. The cube scores 1.
double hexShape(Node<R3>* const nodes[8]);
// Shape of a prism: 0..2 bottom counter-clockwise seen from the top, node
// i + 3 above node i. The right prism on an equilateral triangle with its
// height equal to its side scores 1.
double prismShape(Node<R3>* const nodes[6]);
// pyramidShapeOfPoints of the nodes' points.
double pyramidShape(Node<R3>* const nodes[5]);
// Shape of a pyramid: 0..3 the base counter-clockwise seen from the apex 4.
// The square pyramid with its apex sqrt(5)/2 sides above the base scores 1.
double pyramidShapeOfPoints(const R3 points[5]);
// tetShape of the nodes' points.
double tetShapeMeasure(const Node<R3>& n0, const Node<R3>& n1, const Node<R3>& n2, const Node<R3>& n3);

// (S / 6)^1.5 / (6 V sqrt 2), S the sum of the squared edge lengths: 1 for
// the regular tetrahedron; negative inverted, infinite flat.
double aspectGamma(const Cell& cell);

// The shape of the cell, or with perSupercell of its whole supercell, answered
// at the supercell's head only (other members answer false). kind (when
// given) receives the kind measured when perSupercell is set.
bool shapeMeasure(const Cell& cell, bool perSupercell, double& value, int* kind);

// The measure of the cell. Aspect gamma and dihedral angle (radians) answer
// false, with perSupercell, for cells of hexahedra, prisms and pyramids.
bool elementQuality(const Cell& cell, bool perSupercell, QualityMeasure measure, double& value, int* kind);

// The bins of the measure's histogram with zero counts: shape (at most)
// 0, 0.01, 0.1 .. 0.8, 1, DBL_MAX; aspect gamma (at least) -DBL_MAX, 1.5, 2,
// 2.5, 3, 4, 6, 10, 15, 25, 50, 100; dihedral angle (at least) 0, 5, 10, 15,
// 20, 30 .. 60, 70.53 degrees in radians. Fails for another measure.
std::vector<QualityHistogramBin> histogramBins(QualityMeasure measure);
// The bin of the value: binMode 0 the last bin whose bound is at most the
// value, another mode the first whose bound is at least it; -1 when no bound
// admits it (a NaN).
int histogramBinOf(const std::vector<QualityHistogramBin>& bins, double value, int binMode);

// Measures every cell into the bins (counts reset first): binMode 0 puts a
// value into the last bin whose bound is at most the value, another mode into
// the first bin whose bound is at least it. Kind counts (when given) are added
// to, not reset. Answers the number of cells measured; min and max skip NaN.
int accumulateHistogram(const Mesh& mesh, bool perSupercell, QualityMeasure measure,
                        std::vector<QualityHistogramBin>* bins, QualityKindCounts* kindCounts, int binMode,
                        double* minOut, double* maxOut);

// The report after volume meshing: method 2 (tet_orto) prints shape, aspect
// gamma and dihedral angle, method 3 (hex) the shape per element, each at the
// level of its configuration key.
void reportMeshQuality(int method, const Mesh& mesh);

// Prints one measure: level 1 a summary line, 2 a histogram, 3 (shape only)
// a histogram with a column per element kind.
void printQualityMeasure(const Mesh& mesh, bool perSupercell, QualityMeasure measure, int level);

// Checks that every triangular supercell face meets a triangle and every
// quadrilateral one the quadrilateral of one other supercell (or the
// boundary), marking offenders with MARK_ERROR_1 and quadrilaterals facing two
// free tetrahedra with MARK_SFACE_NONCONF. True when both counts are 0; an
// interrupted check answers false.
bool checkFacesConformity(Mesh& mesh, int* mismatches, int* nonConformingQuads);

}  // namespace fc_mesh_quality
