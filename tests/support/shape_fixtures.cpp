/*
 * Builds the test meshes declared in the header from plain point lists and corner-ordered index
 * triples. Most generators compute coordinates, deduplicate shared grid points through a keyed
 * map, and hand both lists to surfaceFrom, which creates nodes and faces and keeps pointers to
 * them in input order. The volume helpers instead create tetrahedra directly with addNode and
 * addTet. The supercell helpers group those cells and link each member back to its group. box can
 * also mark ridge nodes and edges from the grid coordinates it remembers, and
 * joinAcrossLongestEdges pairs existing faces into quads.
 */
#include "support/shape_fixtures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"

namespace fixtures {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

SurfaceMesh surfaceFrom(const std::vector<R3>& points, const std::vector<std::array<int, 3>>& triangles) {
  SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  m.nodes.reserve(points.size());
  m.faces.reserve(triangles.size());
  // All nodes are created before any face because each triangle looks up its corners by index in
  // m.nodes; node k is points[k].
  for (const R3& p : points) m.nodes.push_back(addNode(*m.facet->nodes, p, 2));
  for (const auto& t : triangles) {
    Face<R3>* face = m.facet->addFace(m.nodes[t[0]], m.nodes[t[1]], m.nodes[t[2]]);
    // A null face aborts the whole fixture instead of returning a surface with a hole in it.
    if (face == nullptr) throw std::runtime_error("fixture: could not create face");
    m.faces.push_back(face);
  }
  return m;
}

SurfaceMesh icosphere(double radius, int levels, bool inward) {
  // t is the golden ratio; the twelve points (±1, ±t, 0) and their cyclic permutations are the
  // icosahedron's vertices.
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<R3> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<int, 3>> triangles = {
      {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  // Scales a point along its ray from the origin so it ends up at distance radius.
  const auto onSphere = [radius](R3 p) {
    const double s = radius / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return R3{p.x * s, p.y * s, p.z * s};
  };
  for (R3& p : points) p = onSphere(p);
  for (int level = 0; level < levels; ++level) {
    // Maps an edge to its midpoint node, so the two faces sharing an edge reuse one new point and
    // the finer mesh stays connected.
    std::unordered_map<std::uint64_t, int> middle;
    middle.reserve(triangles.size() * 2);
    const auto midpoint = [&](int a, int b) {
      // The smaller index goes in the high 32 bits and the larger in the low, so edge (5, 0) and
      // edge (0, 5) both give key 5.
      const std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::uint32_t(std::max(a, b));
      // The value offered is the index the push_back below will fill, used only when the edge is
      // new.
      auto [it, added] = middle.try_emplace(key, int(points.size()));
      if (added) {
        const R3& p = points[a];
        const R3& q = points[b];
        points.push_back(onSphere(R3{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2}));
      }
      return it->second;
    };
    std::vector<std::array<int, 3>> finer;
    finer.reserve(triangles.size() * 4);
    // Each triangle becomes three corner triangles and a centre one, all keeping the parent's
    // winding; one level turns 20 faces into 80.
    for (const auto& f : triangles) {
      const int ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
      finer.push_back({f[0], ab, ca});
      finer.push_back({f[1], bc, ab});
      finer.push_back({f[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    triangles.swap(finer);
  }
  if (inward)
    for (auto& f : triangles) std::swap(f[1], f[2]);
  return surfaceFrom(points, triangles);
}

SurfaceMesh cylinder(double radius, double height, int around, int along) {
  std::vector<R3> points;
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i) {
      const double a = 2.0 * kPi * i / around;
      points.push_back(R3{radius * std::cos(a), radius * std::sin(a), height * j / along});
    }
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      // a and b are the lower corners of quad (i, j), with b wrapping to i = 0 on the last quad; c
      // and d lie one circle up. With around 4, i = 3, j = 0: a = 3, b = 0, c = 4, d = 7.
      const int a = j * around + i, b = j * around + (i + 1) % around;
      const int c = b + around, d = a + around;
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
  return surfaceFrom(points, triangles);
}

SurfaceMesh torus(double majorRadius, double minorRadius, int around, int along) {
  std::vector<R3> points;
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      // u places ring j around the z axis and v places node i around the tube.
      const double u = 2.0 * kPi * j / along, v = 2.0 * kPi * i / around;
      const double r = majorRadius + minorRadius * std::cos(v);
      points.push_back(R3{r * std::cos(u), r * std::sin(u), minorRadius * std::sin(v)});
    }
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      const int a = j * around + i, b = j * around + (i + 1) % around;
      // Both indices wrap, so the last ring and the last node of each ring join back to the first
      // ones, with no duplicate seam nodes: along * around nodes in all.
      const int c = ((j + 1) % along) * around + (i + 1) % around, d = ((j + 1) % along) * around + i;
      triangles.push_back({a, d, c});
      triangles.push_back({a, c, b});
    }
  return surfaceFrom(points, triangles);
}

SurfaceMesh nodeFan(int count, double apex) {
  std::vector<R3> points{R3{0, 0, apex}};
  for (int k = 0; k < count; ++k) {
    const double a = 2.0 * kPi * k / count;
    points.push_back(R3{std::cos(a), std::sin(a), 0.0});
  }
  std::vector<std::array<int, 3>> triangles;
  // The modulo closes the fan. With count 4, face 3 is (0, 4, 1).
  for (int k = 0; k < count; ++k) triangles.push_back({0, k + 1, (k + 1) % count + 1});
  return surfaceFrom(points, triangles);
}

SurfaceMesh cubeSurface() {
  std::vector<R3> points;
  // Bits 0, 1 and 2 of i give x, y and z, so node 6 is (0, 1, 1).
  for (int i = 0; i < 8; ++i) points.push_back(R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  return surfaceFrom(points, {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                            {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}});
}

SurfaceMesh cubeWithCavity() {
  std::vector<R3> points;
  // Nodes 0..7 are the outer cube scaled by 3, and nodes 8..15 below are the unit cube shifted by
  // 1.
  for (int i = 0; i < 8; ++i) points.push_back(R3{3.0 * (i & 1), 3.0 * ((i >> 1) & 1), 3.0 * ((i >> 2) & 1)});
  for (int i = 0; i < 8; ++i) points.push_back(R3{1.0 + (i & 1), 1.0 + ((i >> 1) & 1), 1.0 + ((i >> 2) & 1)});
  const std::array<int, 3> sides[12] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  std::vector<std::array<int, 3>> triangles;
  for (const auto& t : sides) triangles.push_back(t);
  // The inner sides reuse the outer pattern with the last two corners swapped, which reverses them
  // so they face into the cavity.
  for (const auto& t : sides) triangles.push_back({t[0] + 8, t[2] + 8, t[1] + 8});
  return surfaceFrom(points, triangles);
}

SurfaceMesh twistedPrism() {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<R3> points;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < 3; ++i) {
      // The top triangle is turned by pi / 6, which is 30 degrees.
      const double angle = 2.0 * kPi * i / 3.0 + (level == 1 ? kPi / 6.0 : 0.0);
      points.push_back(R3{std::cos(angle), std::sin(angle), double(level)});
    }
  std::vector<std::array<int, 3>> triangles = {{0, 2, 1}, {3, 4, 5}};
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // Side quad i is split along the diagonal from bottom node i to top node j + 3.
    triangles.push_back({i, j, j + 3});
    triangles.push_back({i, j + 3, i + 3});
  }
  return surfaceFrom(points, triangles);
}

SurfaceMesh box(const R3& size, int nx, int ny, int nz, bool markRidges) {
  if (nx < 1 || ny < 1 || nz < 1) throw std::invalid_argument("fixture: a box side needs cells");
  const int cells[3] = {nx, ny, nz};
  const double extent[3] = {size.x, size.y, size.z};
  // Grid points are shared between sides: one node per (i, j, k) on the surface.
  std::unordered_map<std::uint64_t, int> index;
  std::vector<std::array<int, 3>> gridOf;
  std::vector<R3> points;
  const auto node = [&](int i, int j, int k) {
    // Packs i, j and k into 21-bit fields, so each cell count must stay below 2^21 for keys to
    // stay distinct.
    const std::uint64_t key = (std::uint64_t(i) << 42) | (std::uint64_t(j) << 21) | std::uint64_t(k);
    auto [it, added] = index.try_emplace(key, int(points.size()));
    if (added) {
      points.push_back(R3{extent[0] * i / nx, extent[1] * j / ny, extent[2] * k / nz});
      gridOf.push_back({i, j, k});
    }
    return it->second;
  };
  // Each side: the axis across it, the two axes along it in the order whose
  // cross product points out, and which end of the across axis it lies at.
  struct Side {
    int across, u, v, at;
  };
  const Side sides[6] = {{0, 2, 1, 0}, {0, 1, 2, 1}, {1, 0, 2, 0}, {1, 2, 0, 1}, {2, 1, 0, 0}, {2, 0, 1, 1}};
  std::vector<std::array<int, 3>> triangles;
  for (const Side& side : sides) {
    const auto at = [&](int a, int b) {
      int g[3];
      // The across coordinate is pinned to 0 or to its full cell count depending on side.at, and
      // the other two run over the side's grid.
      g[side.across] = side.at * cells[side.across];
      g[side.u] = a;
      g[side.v] = b;
      return node(g[0], g[1], g[2]);
    };
    for (int b = 0; b < cells[side.v]; ++b)
      for (int a = 0; a < cells[side.u]; ++a) {
        const int p00 = at(a, b), p10 = at(a + 1, b), p11 = at(a + 1, b + 1), p01 = at(a, b + 1);
        triangles.push_back({p00, p10, p11});
        triangles.push_back({p00, p11, p01});
      }
  }
  // Node n of m matches gridOf[n], because node() appends to points and gridOf together; face f of
  // m matches triangles[f].
  SurfaceMesh m = surfaceFrom(points, triangles);
  if (!markRidges) return m;
  // The box edge lines a grid point lies on: bit 2 * axis + end for every
  // coordinate at an end of its axis. An edge of the mesh runs along a box
  // edge when its two ends share two such coordinates.
  const auto ends = [&](int n) {
    unsigned bits = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int g = gridOf[n][axis];
      if (g == 0) bits |= 1u << (2 * axis);
      if (g == cells[axis]) bits |= 1u << (2 * axis + 1);
    }
    return bits;
  };
  for (std::size_t n = 0; n < m.nodes.size(); ++n) {
    // Two end bits put a node on a box edge and three on a corner. With nz above 5, grid point (0,
    // 0, 5) sets bits 0 and 2, so it is a ridge node but not a corner.
    const int count = std::popcount(ends(int(n)));
    if (count >= 2) m.nodes[n]->setMark(MARK_RIDGE, true);
    if (count == 3) m.nodes[n]->setMark(MARK_RIDGECORNER, true);
  }
  for (std::size_t f = 0; f < m.faces.size(); ++f)
    for (int e = 0; e < 3; ++e) {
      const int a = triangles[f][e], b = triangles[f][(e + 1) % 3];
      // The AND keeps the box edge lines both ends share. (0, 0, 1) to (0, 0, 2) share bits 0 and
      // 2 and are marked; (0, 0, 1) to (0, 1, 2) share only bit 0 and are not.
      if (std::popcount(ends(a) & ends(b)) >= 2) m.faces[f]->setEdgeMark(e, MARK_RIDGE, true, true);
    }
  return m;
}

SurfaceMesh genus2Block(int n) {
  if (n < 1) throw std::invalid_argument("fixture: a genus-2 block needs cells");
  // The slab is 5 by 3 by 1 unit blocks of n cells each way.
  const int cells[3] = {5 * n, 3 * n, n};
  const auto solid = [&](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= cells[0] || y >= cells[1] || z >= cells[2]) return false;
    const int ux = x / n, uy = y / n;
    // Unit blocks (1, 1) and (3, 1) are the holes. With n 2, cell (2, 2, 0) lies in block (1, 1)
    // and is empty.
    return !(uy == 1 && (ux == 1 || ux == 3));
  };
  std::unordered_map<std::uint64_t, int> index;
  std::vector<R3> points;
  const auto node = [&](const int g[3]) {
    // The same 21-bit packing as box; dividing by n in the next line brings grid points back to
    // unit scale.
    const std::uint64_t key = (std::uint64_t(g[0]) << 42) | (std::uint64_t(g[1]) << 21) | std::uint64_t(g[2]);
    auto [it, added] = index.try_emplace(key, int(points.size()));
    if (added) points.push_back(R3{double(g[0]) / n, double(g[1]) / n, double(g[2]) / n});
    return it->second;
  };
  // The side of a cell facing the neighbour along `across` at `at` (0 below,
  // 1 above), with the two axes along it in the order whose cross product
  // points out of the cell.
  struct Side {
    int across, u, v, at;
  };
  const Side sides[6] = {{0, 2, 1, 0}, {0, 1, 2, 1}, {1, 0, 2, 0}, {1, 2, 0, 1}, {2, 1, 0, 0}, {2, 0, 1, 1}};
  std::vector<std::array<int, 3>> triangles;
  for (int z = 0; z < cells[2]; ++z)
    for (int y = 0; y < cells[1]; ++y)
      for (int x = 0; x < cells[0]; ++x) {
        if (!solid(x, y, z)) continue;
        const int c[3] = {x, y, z};
        for (const Side& side : sides) {
          int across[3] = {x, y, z};
          across[side.across] += side.at == 1 ? 1 : -1;
          // Only sides facing an empty or out-of-range cell lie on the surface, so the faces
          // between solid cells are never created.
          if (solid(across[0], across[1], across[2])) continue;
          const auto at = [&](int a, int b) {
            int g[3] = {c[0], c[1], c[2]};
            // side.at 1 moves to the cell's far face along the across axis.
            g[side.across] += side.at;
            g[side.u] += a;
            g[side.v] += b;
            return node(g);
          };
          const int p00 = at(0, 0), p10 = at(1, 0), p11 = at(1, 1), p01 = at(0, 1);
          triangles.push_back({p00, p10, p11});
          triangles.push_back({p00, p11, p01});
        }
      }
  return surfaceFrom(points, triangles);
}

SurfaceMesh flatGrid(int nx, int ny) {
  if (nx < 1 || ny < 1) throw std::invalid_argument("fixture: a grid needs squares");
  std::vector<R3> points;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) points.push_back(R3{double(i), double(j), 0.0});
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = j * (nx + 1) + i;
      // c is node (i + 1, j + 1). With nx 3, square (0, 0) has a = 0 and c = 5.
      const int c = a + nx + 2;
      triangles.push_back({a, a + 1, c});
      triangles.push_back({a, c, c - 1});
    }
  return surfaceFrom(points, triangles);
}

SurfaceMesh tetraSurface() {
  return surfaceFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

VolumeMesh cubeRow(int cubes) {
  VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  const int side = cubes + 1;
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < side; ++x) m.nodes.push_back(addNode(*m.mesh->nodes, R3{double(x), double(y), double(z)}, 4));
  // Corner indices use bit 0 for x, bit 1 for y and bit 2 for z. ring walks the six corners other
  // than 0 and 7 so that consecutive ones are adjacent, giving six tets around the diagonal from
  // corner 0 to corner 7.
  const int ring[6] = {1, 3, 2, 6, 4, 5};
  for (int c = 0; c < cubes; ++c) {
    int corner[8];
    // With cubes 2, side is 3, and corner 7 of cube 1 is 2 + 3 * (1 + 2) = 11.
    for (int i = 0; i < 8; ++i) corner[i] = (c + (i & 1)) + side * (((i >> 1) & 1) + 2 * ((i >> 2) & 1));
    for (int k = 0; k < 6; ++k)
      m.cells.push_back(addTet(*m.mesh, m.nodes[corner[0]], m.nodes[corner[ring[k]]],
                               m.nodes[corner[ring[(k + 1) % 6]]], m.nodes[corner[7]]));
  }
  return m;
}

void rowCubeCorners(const VolumeMesh& row, int cube, Node<R3>* corners[8]) {
  // cubeRow creates four rows of side nodes, one for each (y, z) pair.
  const int side = static_cast<int>(row.nodes.size()) / 4;
  // Hexahedron order: the bottom counter-clockwise seen from above, then the top.
  const int bits[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  for (int i = 0; i < 8; ++i) {
    const int b = bits[i];
    corners[i] = row.nodes[(cube + (b & 1)) + side * (((b >> 1) & 1) + 2 * ((b >> 2) & 1))];
  }
}

supercell* makeSupercell(int kind, std::initializer_list<Node<R3>*> corners, std::initializer_list<Cell*> members) {
  auto* group = new supercell();
  group->kind = kind;
  int i = 0;
  for (Node<R3>* corner : corners) group->nodes[i++] = corner;
  // Only more than supercell::inlineMemberCount members get a newly allocated array.
  if (members.size() > supercell::inlineMemberCount) group->members = new Cell*[members.size()];
  int m = 0;
  for (Cell* cell : members) {
    group->members[m++] = cell;
    // Each member points back at the group.
    cell->supercell = group;
  }
  // The count is stored in a byte.
  group->count = static_cast<std::uint8_t>(m);
  return group;
}

supercell* groupRowCubeAsHex(VolumeMesh& row, int cube) {
  Node<R3>* c[8];
  rowCubeCorners(row, cube, c);
  // Cube c's six tets start at cell 6 * cube, in cubeRow's order.
  Cell* const* cells = &row.cells[static_cast<std::size_t>(6 * cube)];
  return makeSupercell(SUPERCELL_HEX, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]},
                       {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
}

SurfaceMesh cappedCylinder(double radius, double height, int around, int along) {
  std::vector<R3> points;
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i) {
      const double a = 2.0 * kPi * i / around;
      points.push_back(R3{radius * std::cos(a), radius * std::sin(a), height * j / along});
    }
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      const int a = j * around + i, b = j * around + (i + 1) % around;
      triangles.push_back({a, b, b + around});
      triangles.push_back({a, b + around, a + around});
    }
  // The two cap centres follow the side nodes, so the bottom one is around * (along + 1).
  const int bottom = int(points.size());
  points.push_back(R3{0, 0, 0});
  points.push_back(R3{0, 0, height});
  // topRing is the index of the first node of the last circle.
  const int top = bottom + 1, topRing = along * around;
  for (int i = 0; i < around; ++i) {
    const int next = (i + 1) % around;
    // The bottom and top fans run in opposite directions around their centres.
    triangles.push_back({bottom, next, i});
    triangles.push_back({top, topRing + i, topRing + next});
  }
  return surfaceFrom(points, triangles);
}

SurfaceMesh cone(double radius, double height, int around) {
  std::vector<R3> points{R3{0, 0, height}};
  for (int i = 0; i < around; ++i) {
    const double a = 2.0 * kPi * i / around;
    points.push_back(R3{radius * std::cos(a), radius * std::sin(a), 0.0});
  }
  // The base centre comes after the apex and the circle.
  const int centre = around + 1;
  points.push_back(R3{0, 0, 0});
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < around; ++i) {
    // q wraps back to node 1 on the last step.
    const int p = i + 1, q = (i + 1) % around + 1;
    triangles.push_back({p, q, 0});
    // The base triangle uses the side triangle's rim edge in reverse order.
    triangles.push_back({centre, q, p});
  }
  return surfaceFrom(points, triangles);
}

SurfaceMesh flatRing(double inner, double outer, double thickness, int sides) {
  const R3 profile[4] = {{inner, 0, 0}, {outer, 0, 0}, {outer, 0, thickness}, {inner, 0, thickness}};
  std::vector<R3> points;
  std::map<std::pair<int, int>, int> index;  // (profile point, step; 0 on the axis) -> node, in order of first use
  const auto node = [&](int i, int k) {
    // A profile point on the axis collapses to step 0, so it becomes one pole node; the modulo
    // makes step sides reuse step 0.
    k = profile[i].x == 0.0 ? 0 : k % sides;
    auto [it, added] = index.try_emplace({i, k}, int(points.size()));
    if (added) {
      const double a = 2.0 * kPi * k / sides;
      points.push_back(R3{profile[i].x * std::cos(a), profile[i].x * std::sin(a), profile[i].z});
    }
    return it->second;
  };
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < sides; ++k) {
      const int a = node(i, k), b = node((i + 1) % 4, k), c = node((i + 1) % 4, k + 1), d = node(i, k + 1);
      // A triangle with two equal corners is dropped. With inner 0, the band from profile point 0
      // keeps only (b, c, d) on the bottom pole, and the band from point 3 to point 0 lies on the
      // axis and adds nothing.
      if (a != d) triangles.push_back({a, b, d});
      if (b != c) triangles.push_back({b, c, d});
    }
  // The sweep turns the triangles inward; outward is the reverse.
  for (auto& t : triangles) std::swap(t[0], t[2]);
  return surfaceFrom(points, triangles);
}

SurfaceMesh lBlock() {
  const std::array<int, 3> cubes[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto filled = [&](int x, int y, int z) {
    for (const auto& c : cubes)
      if (c[0] == x && c[1] == y && c[2] == z) return true;
    return false;
  };
  std::vector<R3> points;
  std::unordered_map<int, int> index;  // grid point (x, y, z in 0..2) -> node
  const auto node = [&](const std::array<int, 3>& g) {
    // With coordinates 0..2, the base-3 key g0 * 9 + g1 * 3 + g2 is distinct for each grid point.
    auto [it, added] = index.try_emplace(g[0] * 9 + g[1] * 3 + g[2], int(points.size()));
    if (added) points.push_back(R3{double(g[0]), double(g[1]), double(g[2])});
    return it->second;
  };
  std::vector<std::array<int, 3>> triangles;
  // Each side of a cube that no other cube covers, its corners ordered so
  // that the normal e_u x e_v = e_axis points out (reversed on the - side).
  for (const auto& c : cubes)
    for (int axis = 0; axis < 3; ++axis)
      for (int side : {-1, 1}) {
        std::array<int, 3> n = c;
        n[axis] += side;
        // A side shared with another cube of the block is interior and is skipped.
        if (filled(n[0], n[1], n[2])) continue;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        std::array<int, 3> base = c;
        // The + side lies one step further along the axis.
        if (side > 0) base[axis] += 1;
        std::array<int, 3> q[4] = {base, base, base, base};
        q[1][u] += 1;
        q[2][u] += 1;
        q[2][v] += 1;
        q[3][v] += 1;
        int k[4] = {node(q[0]), node(q[1]), node(q[2]), node(q[3])};
        // Swapping corners 1 and 3 reverses the quad, so the - side faces out too.
        if (side < 0) std::swap(k[1], k[3]);
        triangles.push_back({k[0], k[1], k[2]});
        triangles.push_back({k[0], k[2], k[3]});
      }
  return surfaceFrom(points, triangles);
}

SurfaceMesh groovedGrid(int nx, int ny, int row, int from, int to, double depth) {
  SurfaceMesh m = flatGrid(nx, ny);
  // Node (i, row) is at row * (nx + 1) + i, so from..to must lie within 0..nx and row within
  // 0..ny.
  for (int i = from; i <= to; ++i) m.nodes[row * (nx + 1) + i]->point.z = -depth;
  return m;
}

SupercellCandidate candidateOf(int kind, const std::vector<Node<R3>*>& corners, const std::vector<Cell*>& cells) {
  SupercellCandidate c;
  c.kind = kind;
  for (std::size_t j = 0; j < corners.size(); ++j) c.nodes[j] = corners[j];
  // The given cells, used to tell inner faces from boundary ones.
  const std::set<const Cell*> inside(cells.begin(), cells.end());
  int t = 0;
  for (int f = 0; f < supercell::faceCount(kind); ++f) {
    std::set<const Node<R3>*> face;
    // The element face's corner nodes, taken through the kind's local topology.
    for (int p = 0; p < supercell::faceSize(kind, f); ++p) face.insert(corners[Cell::localTopology(kind, f, p)]);
    for (Cell* cell : cells)
      for (int g = 0; g < 4; ++g) {
        const Cell* across = cell->neighbours[g].cell;
        if (across && inside.count(across)) continue;
        bool onFace = true;
        for (int k = 0; k < 3; ++k) onFace = onFace && face.count(cell->node(fc_tet::faceNode[g][k])) > 0;
        // A tet face with no given cell across it and all three nodes on element face f becomes a
        // boundary triangle; only the first 12 are kept.
        if (onFace && t < 12) c.tri[t++] = CellFace{cell, g};
      }
  }
  return c;
}

SliverPair sliverPair(bool withRight) {
  SliverPair s;
  s.m.mesh = std::make_unique<Mesh>();
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        R3 p{double(x), double(y), double(z)};
        // Node 1 + 3 * (1 + 2) = 10 is the one moved, to x = 1.02.
        if (x == 1 && y == 1 && z == 1) p.x = 1.02;
        s.m.nodes.push_back(addNode(*s.m.mesh->nodes, p, 4));
      }
  auto tet = [&](std::vector<Cell*>& into, int a, int b, int c, int d) {
    into.push_back(addTet(*s.m.mesh, s.m.nodes[a], s.m.nodes[b], s.m.nodes[c], s.m.nodes[d]));
    s.m.cells.push_back(into.back());
  };
  // Left cube: a fan from node 0 over its faces x = 1, y = 1, z = 1.
  const int leftTris[6][3] = {{1, 4, 7}, {4, 10, 7}, {3, 4, 10}, {3, 10, 9}, {6, 7, 10}, {6, 10, 9}};
  for (const auto& t : leftTris) tet(s.left, 0, t[0], t[1], t[2]);
  std::vector<Cell*> flat;
  // The flat cell spans all four corners of the shared square.
  tet(flat, 1, 4, 7, 10);
  s.flat = flat[0];
  if (withRight) {
    // Right cube: a fan from node 2 over its faces x = 1, y = 1, z = 1.
    const int rightTris[6][3] = {{1, 4, 10}, {1, 10, 7}, {4, 5, 11}, {4, 11, 10}, {7, 10, 11}, {7, 11, 8}};
    for (const auto& t : rightTris) tet(s.right, 2, t[0], t[1], t[2]);
  }
  return s;
}

void joinAcrossLongestEdges(SurfaceMesh& m, int count) {
  for (Face<R3>* f : m.faces) {
    // A negative count never reaches zero, so every free face is tried.
    if (count == 0) return;
    // Faces whose quadEdge is 0 or more are skipped.
    if (f->quadEdge >= 0) continue;
    // Edge e runs from corner e to corner e + 1.
    const auto length = [f](int e) {
      return fc_math::length(fc_math::sub(f->cornerPoint((e + 1) % 3), f->cornerPoint(e)));
    };
    int longest = 0;
    for (int e = 1; e < 3; ++e)
      if (length(e) > length(longest)) longest = e;
    // count only drops when the join succeeds.
    if (f->joinQuad(longest, nullptr, 0, 0)) --count;
  }
}

}  // namespace fixtures
