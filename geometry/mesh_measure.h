#pragma once
// Measures over whole meshes and small element groups: counts of elements,
// faces, edges, nodes and atoms; volumes by element kind; edge-length
// statistics; the check of a surface restored inside a tetrahedral mesh; the
// smallest dihedral angle of a tetrahedron; the spread of face normals; the
// peak test of a surface node; and the curvature-jump test between frames.
// The quad shape test (isQuadAcceptable) is in geometry/quad_shape.h.
// countMarkedGridAtoms, which counts the atoms of the volume frame grid,
// lives beside that grid in volume/interior/tripole_grid.h.
//
// A shared face edge or cell face is counted at the element whose id is not
// smaller than its neighbour's; one without a neighbour always counts.

#include <cstdint>

#include "core/math.h"
#include "core/type_id.h"

class HandleIntMap;    // geometry/mesh_search2.h
class FaceRegionWalk;  // geometry/mesh_search2.h
template <class P> class tripole;
template <class P> class atom;

// Elements of a volume mesh, indexed by supercell kind: a tetrahedron counts
// when it belongs to no supercell; a supercell counts once, under its kind.
struct ElementCounts {
  std::uint32_t tetrahedra = 0;
  std::uint32_t hexahedra = 0;
  std::uint32_t prisms = 0;
  std::uint32_t pyramids = 0;
};

// Volumes of the same four groups.
struct ElementVolumes {
  double tetrahedra = 0.0;
  double hexahedra = 0.0;
  double prisms = 0.0;
  double pyramids = 0.0;
};

// Edge-length statistics of a surface; the caller sets the flags it wants.
struct EdgeLengthStats {
  bool meanRequested = false;
  double mean = 0.0;
  bool minRequested = false;
  double min = 0.0;
  bool maxRequested = false;
  double max = 0.0;
};

namespace fc_mesh_measure {

// ---- Counts

// Distinct face edges (a shared edge once).
int countEdges(const Facet<R3>& facet);
int countEdgesR2(const Facet<R2>& facet);
// Face edges without a neighbouring face.
int countBorderEdges(const Facet<R3>& facet);
// Faces without a triangle normal (zero area).
std::uint64_t countDegenerateFaces(const Facet<R3>& facet);
// Pairs of faces with exactly one node in common that meet away from it
// (fc_geom_classify::trianglesMeet): the surface folded over itself at
// the node. Each pair once.
std::uint64_t countCrossingsAtNodes(const Facet<R3>& facet);
// Faces that lead their quad; faces outside quads do not count.
std::uint64_t countQuads(const Facet<R3>& facet);
// The atoms on the faces; with a non-zero mask only on faces whose mark word
// has a bit of it.
std::uint64_t countFaceAtoms(const Facet<R3>& facet, std::uint64_t mask);
// The same over the faces of the walk's current region only (the faces that
// carry MARK_LOCAL1 during a region walk), so that counting region after
// region stays linear; deleted faces are skipped.
std::uint64_t countFaceAtoms(const FaceRegionWalk& region, std::uint64_t mask);
// Distinct cell faces (a shared face once).
int countCellFaces(const Mesh& mesh);
// Cell faces without a neighbouring cell.
std::uint32_t countFreeCellFaces(const Mesh& mesh);
// Boundary faces of a hex-dominant mesh (triangles plus quads); out (when
// given) receives {triangles, quads}. A boundary cell face that lies on a
// quadrilateral supercell face, or on none, is half a quad. Fails on an odd
// number of halves (a broken supercell face).
int countBoundaryFaces(const Mesh& mesh, int* out);
// Nodes that remain once the centre nodes inside supercells are left out.
std::uint64_t countOutputNodes(const Mesh& mesh);
// The sum of the four counts; counts (when given) receives them.
std::uint64_t countElementsByKind(const Mesh& mesh, ElementCounts* counts);

// ---- Geometry

// The total volume, signed (an inverted cell reduces it); volumes (when
// given) receives the volumes by kind.
double volumesByKind(const Mesh& mesh, ElementVolumes* volumes);
// Fills the requested items over the distinct face edges; true when the
// facet has an edge and an item was requested. Without edges the requested
// flags are cleared and the items set to 0.
bool edgeLengthStats(const Facet<R3>& facet, EdgeLengthStats& stats);
// Largest angle (radians) between a face's unit normal and the mean normal
// of the map's faces; faces without a normal are skipped; 0 for fewer than two.
double normalSpreadAngle(const HandleIntMap& faces);
// normalSpreadAngle of the faces sharing a node with f or g.
double neighbourNormalSpread(const Face<R3>* f, const Face<R3>* g);

// ---- Tests

// Checks that every edge of the faces whose word has a bit of the mask is
// met by exactly two such faces; other edges get MARK_CHARMED, with the
// faces at them (both sides). True when none did.
bool checkRestoredSurface(Mesh& mesh, std::uint64_t faceMask);
// True when every edge leaving the node fits into a cone whose opening angle
// (radians) is at most openingAngle.
bool definePeakOfNode(Node<R3>* node, double openingAngle);

// ---- Curvature jump

// True when T2 is much flatter than T1 (radius r2 > r1, |r1 - r2| above
// factor x size) and T1's radius is within five sizes. False when T1 has no
// curvatures; T2 without them counts as flat.
bool isCurvatureJump(double factor, double size, const tripole<R3>& t1, const tripole<R3>& t2);
// isCurvatureJump with the atom's size and frame as the first.
bool curvatureJumpAtAtom(double factor, const atom<R3>& a, const tripole<R3>& t2);

}  // namespace fc_mesh_measure

namespace fc_geom_measure {

// Smallest dihedral angle of the tetrahedron p0..p3, radians in [0, pi]; 0
// when a face is degenerate. The regular tetrahedron gives acos(1/3).
double tetMinDihedralAngle(const R3& p0, const R3& p1, const R3& p2, const R3& p3);
// tetMinDihedralAngle of the cell's node points 0..3.
double cellMinDihedralAngle(const Cell& cell);

}  // namespace fc_geom_measure
