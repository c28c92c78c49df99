#pragma once
// Small meshes that tests of every subsystem build on. Each fixture owns its
// container and lists its elements in creation order; all cells are
// positively oriented and all closed surfaces face outward.

#include <memory>
#include <vector>

#include "core/elements.h"
#include "core/mesh.h"

namespace fixtures {

struct VolumeMesh {
  std::unique_ptr<Mesh> mesh;
  std::vector<Node<R3>*> nodes;
  std::vector<Cell*> cells;
};

struct SurfaceMesh {
  std::unique_ptr<Facet<R3>> facet;
  std::vector<Node<R3>*> nodes;
  std::vector<Face<R3>*> faces;
};

struct PlanarMesh {
  std::unique_ptr<Facet<R2>> facet;
  std::vector<Node<R2>*> nodes;
  std::vector<Face<R2>*> faces;
};

struct WireMesh {
  std::unique_ptr<Wire<R3>> wire;
  std::vector<Node<R3>*> nodes;
  std::vector<EdgeWire<R3>*> edges;
};

// Element creation for tests: fail the test (by exception) instead of
// returning null.
Node<R3>* addNode(ContTyped<Node<R3>>& pool, R3 point, int kind);
// A cell on the four nodes, swapping the last two when that is needed for a
// positive orientation.
Cell* addTet(Mesh& mesh, Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d);

// Four points of one plane that rounding puts on the positive side of each
// other: the corners of a planar quad of a torus, in the order a, b, d, c
// around it (its diagonals a-d and b-c cross). tetraDeterminant(a, b, c, d),
// and so that of every even reordering, is about +8.7e-19 instead of 0. off
// lies above the plane, tetraDeterminant(off, b, c, d) > 0.
struct FlatQuad {
  R3 a, b, c, d, off;
};
FlatQuad flatQuad();

// The unit tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1).
VolumeMesh singleTet();
// Two cells on the two sides of the triangle (1,0,0), (0,1,0), (0,0,1); nodes
// 0..4, the apexes are nodes 0 and 4.
VolumeMesh twoTetsSharingFace();
// The unit cube; node i at (i & 1, (i >> 1) & 1, (i >> 2) & 1).
// Five cells: the inner cell on nodes 1, 2, 4, 7 (cell 0) and four corners.
VolumeMesh cubeFiveTets();
// Six cells around the diagonal from node 0 to node 7.
VolumeMesh cubeSixTets();
// A structured block of n x n x n unit cubes of six cells each: the nodes
// first, then the cells cube by cube. Built into the given mesh when there
// is one (so that a grid hung on it hears every insertion).
VolumeMesh tetBlock(int n, std::unique_ptr<Mesh> into = nullptr);
// tetBlock(n) with its inner nodes shaken by up to a third of the spacing,
// the same on every call: many poor cells, side by side.
VolumeMesh shakenBlock(int n);
// The unit cube of cubeFiveTets' numbering with a centre node 8 at
// (0.5, 0.5, 0.5): two cells on each cube face, twelve around the centre.
VolumeMesh cubeTwelveTets();
// A prism of three cells over the bottom triangle (0,0,0), (1,0,0), b, where
// b makes the angle at (1,0,0) the given number of degrees; the top is the
// bottom moved up by 1. Nodes: bottom 0..2, top 3..5 above them.
VolumeMesh prismThreeTets(double degreesAtSecond);
// Marks MARK_DIRECTIVE_EDGE on every edge between two nodes that differ in
// one coordinate only: the grid lines of a block of unit cubes, not their
// diagonals.
void markGridEdges(Mesh& mesh);
// Groups every cell of a unit-cube fixture into one hexahedral supercell
// whose corners are the cube nodes 0, 1, 3, 2 (bottom) and 4, 5, 7, 6 (top);
// the first cell destroyed frees the record.
supercell* groupCubeAsHex(VolumeMesh& cube);
// The mesh's cells in list order.
std::vector<Cell*> cellsOf(const Mesh& mesh);

// The closed octahedron with nodes +x, +y, +z, -x, -y, -z (in that order).
SurfaceMesh octahedron();
// The unit square in z = 0 as two triangles (0,1,2) and (0,2,3); open.
SurfaceMesh openSquare();
// A strip of quads along x, each made of two triangles joined across its
// diagonal: bottom nodes 0..quads, top nodes quads+1..2*quads+1.
SurfaceMesh quadStrip(int quads);

// The planar unit square as four triangles around its centre (node 4).
PlanarMesh planarSquare();

// An open polyline of four wire nodes and three edges.
WireMesh smallWire();

}  // namespace fixtures
