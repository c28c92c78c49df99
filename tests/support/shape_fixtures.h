#pragma once
// Generated surfaces and hex-dominant volume pieces for the geometry tests and
// benchmarks: spheres, cylinders, node fans, a cube surface, rows of cubes
// and hand-made supercells. Surfaces face outward (or up), cells are
// positively oriented.

#include <array>
#include <initializer_list>
#include <vector>

#include "support/fixtures.h"
#include "volume/hex/supercell.h"

namespace fixtures {

// A surface of the points (kind 2 nodes, in order) and the triangles (node
// indices in corner order); throws when a triangle can't be connected.
SurfaceMesh surfaceFrom(const std::vector<R3>& points, const std::vector<std::array<int, 3>>& triangles);

// A sphere about the origin: the icosahedron with every face split into four
// levels times, 20 * 4^levels faces. inward reverses every face.
SurfaceMesh icosphere(double radius, int levels, bool inward = false);

// An open cylinder about the z axis from z = 0 to z = height: `around` nodes
// per circle and `along` bands of two triangles per quad. Node (i, j), i
// around and j along, is nodes[j * around + i].
SurfaceMesh cylinder(double radius, double height, int around, int along);

// A closed torus about the z axis: `along` rings around the axis, each of
// `around` nodes on the tube's circle, two triangles per quad, faces outward.
SurfaceMesh torus(double majorRadius, double minorRadius, int around, int along);

// A fan of `count` triangles around node 0 at (0, 0, apex) whose other nodes
// 1..count lie on the unit circle in z = 0; face k is (0, k+1, k+2), the last
// closing back to node 1. apex 0 is flat.
SurfaceMesh nodeFan(int count, double apex);

// The closed unit cube surface, two triangles per side; node i at
// (i & 1, (i >> 1) & 1, (i >> 2) & 1).
SurfaceMesh cubeSurface();

// The closed box [0, size.x] x [0, size.y] x [0, size.z], each side split into
// a grid of cells (nx, ny, nz along x, y, z), two triangles per cell, faces
// outward. With markRidges its 12 edges and 8 corners are marked as the ridge
// stage marks them: MARK_RIDGE on the edge words (both sides) and on their
// nodes, and MARK_RIDGECORNER as well on the corners. A cube of 289 cells a
// side has 1,002,252 faces.
SurfaceMesh box(const R3& size, int nx, int ny, int nz, bool markRidges);

// A genus-2 block: the slab [0, 5] x [0, 3] x [0, 1] with the two square
// through-holes [1, 2] x [1, 2] and [3, 4] x [1, 2] along z, built of unit
// cubes each split into n x n x n cells; every cell side on the surface is
// two triangles. Closed, facing outward, Euler characteristic -2.
SurfaceMesh genus2Block(int n);

// The unit square grid of nx by ny cells in z = 0, facing up and open: node
// (i, j) at (i, j, 0) is nodes[j * (nx + 1) + i]; cell (i, j) is faces
// 2c = (i j, i+1 j, i+1 j+1) and 2c+1 = (i j, i+1 j+1, i j+1) for c = j nx + i,
// which share the cell's diagonal (edge 2 of the first, edge 0 of the second).
SurfaceMesh flatGrid(int nx, int ny);

// The closed cylinder about the z axis from z = 0 to z = height: the sides of
// cylinder (nodes and faces first, in its numbering), then a flat cap at
// each end, a fan around a centre node: the bottom centre is node
// around * (along + 1), the top centre the node after it.
SurfaceMesh cappedCylinder(double radius, double height, int around, int along);

// The closed cone with its apex (node 0) at (0, 0, height) over the circle
// of `around` nodes 1..around of the radius in z = 0, closed by a flat base
// fanned around its centre (the last node). The apex opens by
// 2 atan(radius / height).
SurfaceMesh cone(double radius, double height, int around);

// A flat ring between the radii inner and outer, `thickness` high from z = 0,
// of `sides` sides: the square profile (inner, 0), (outer, 0), (outer,
// thickness), (inner, thickness) swept about the z axis, each quad of the
// sweep split along the same diagonal, outward. With inner 0 a coin, the
// profile's points on the axis one pole node each. Numbered as
// scripts/thin_shapes.py numbers its ring and coin, so a shape found by the
// sweep is rebuilt node for node.
SurfaceMesh flatRing(double inner, double outer, double thickness, int sides);

// The closed L-shaped block of three unit cubes at (0, 0, 0), (1, 0, 0) and
// (0, 1, 0), each side square split into two triangles. Its inner edge, the
// concave one, runs from (1, 1, 0) to (1, 1, 1).
SurfaceMesh lBlock();

// flatGrid with the nodes (i, row) for i = from..to sunk to z = -depth: a
// groove whose sides meet at its bottom edges at 2 atan(depth) and the flat
// grid at atan(depth) (a negative depth raises a ridge). Ending inside the
// grid, it dangles at both ends. With |depth| 0.4 and a feature angle of 36
// degrees its bottom edges are the only feature edges inside the grid.
SurfaceMesh groovedGrid(int nx, int ny, int row, int from, int to, double depth);

// The closed surface of the tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1),
// facing outward: every node is joined to every other.
SurfaceMesh tetraSurface();

// The cube [0, 3]^3 with the cube [1, 2]^3 taken out: the outer surface
// faces outward, the inner one inward (into the cavity), two triangles per side.
SurfaceMesh cubeWithCavity();

// The twisted triangular prism that has no tetrahedralisation on its own
// nodes: the unit-circle triangle in z = 0 and the same turned by 30 degrees
// in z = 1, each side quad split along its reflex diagonal (bottom node i to
// top node i + 1). Nodes 0..2 bottom, 3..5 top.
SurfaceMesh twistedPrism();

// A row of `cubes` unit cubes along x, six cells each as in tetBlock; cube c
// holds cells 6c .. 6c+5. Node of (x, y, z): x + (cubes + 1) * (y + 2 z).
VolumeMesh cubeRow(int cubes);

// The eight corners of cube c of a cubeRow in hexahedron order.
void rowCubeCorners(const VolumeMesh& row, int cube, Node<R3>* corners[8]);

// A supercell of the kind over the corners and member cells (the first the
// head), linked from its members; the first member destroyed frees it.
supercell* makeSupercell(int kind, std::initializer_list<Node<R3>*> corners, std::initializer_list<Cell*> members);

// Cube c of a cubeRow as a hexahedral supercell.
supercell* groupRowCubeAsHex(VolumeMesh& row, int cube);

// The candidate of an element of the kind over the corners (hexahedron,
// prism or pyramid order) whose boundary triangles are the faces of the
// given cells that lie on the element's faces and have no given cell across
// them, face by face, cells in the given order.
SupercellCandidate candidateOf(int kind, const std::vector<Node<R3>*>& corners, const std::vector<Cell*>& cells);

// Two unit cubes along x (node x + 3 (y + 2 z)) meeting on the square 1, 4,
// 10, 7, whose corner 10 is pushed 0.02 towards the right cube. The left
// cube splits the square along 4-7, the right one along 1-10, and a flat
// cell on the four square corners fills the gap. Each cube is a fan of six
// cells from its far corner (node 0, node 2); no right cube unless asked.
struct SliverPair {
  VolumeMesh m;
  Cell* flat = nullptr;
  std::vector<Cell*> left, right;
};
SliverPair sliverPair(bool withRight);

// Joins each of the first `count` free triangles (in face order) with the
// free one across its longest edge: the squares of a box, the cells of a grid.
void joinAcrossLongestEdges(SurfaceMesh& m, int count);

}  // namespace fixtures
