#pragma once
// Hand-made ortho grids for the tests of the grids and of their dumps.
// Header-only: the grids sit above the layer the support library is built
// in, so each test program compiles these against its own layer's view.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mesh.h"
#include "surface/topology/atom.h"
#include "volume/grid/orto_mesh.h"
#include "volume/tet/box_mesh.h"

namespace fixtures {

// Gives every cell of a freshly built grid a record, in linear order, with
// the class bits.
template <class Unit> void recordEveryCell(OrtoMesh<R3, Unit>& grid, std::uint16_t classBits) {
  grid.allocateRecords(grid.cellCount);
  for (std::int32_t index = 0; index < grid.cellCount; ++index) grid.placeRecord(index, index, classBits);
}

// The volume position of p in the cell.
inline meshposition inCell(tripoleocell<R3>& cell, const R3& p) {
  meshposition position;
  position.initInGridCell(p, &cell);
  return position;
}

// A volume atom at p in the cell, with the frame given or the cell's.
inline atom<R3>* volumeAtom(tripoleocell<R3>& cell, const R3& p, const tripole<R3>* frame = nullptr) {
  return atom<R3>::createInVolume(inCell(cell, p), frame);
}

// Hangs on the mesh a spatial hash over the box (cells of edge h, every cell
// recorded) that takes cells and nodes and already holds the mesh's.
// Insertions reach it while forwarding is open.
inline void hangSpatialHash(Mesh& mesh, const rect<R3>& box, double h) {
  HashOrtoMesh<R3>* hash = HashOrtoMesh<R3>::create(box, h);
  recordEveryCell(*hash, TOC_VOLUME_INTERSECTED);
  hash->acceptedTypes = de::typeMaskOf(IDT_R3_CELL) | de::typeMaskOf(IDT_R3_NODE);
  hash->insertTree(&mesh);
  mesh.grid = hash;
}

// The box mesh of five cells carrying such a hash over the box.
inline std::unique_ptr<Mesh> hashedBoxMesh(const rect<R3>& box, double h) {
  std::unique_ptr<Mesh> mesh(fc_mesh3::createBoxTetMesh(&box));
  hangSpatialHash(*mesh, box, h);
  return mesh;
}

// Opens notification forwarding for the life of the object.
struct ForwardingOpen {
  ForwardingOpen() { de::notifyForwardingBlocked = false; }
  ~ForwardingOpen() { de::notifyForwardingBlocked = true; }
  ForwardingOpen(const ForwardingOpen&) = delete;
  ForwardingOpen& operator=(const ForwardingOpen&) = delete;
};

// The points of a thin-walled tube along z in the unit cube: rings of n
// points on two radii 1e-4 apart, n rings along, each ring in turn.
inline std::vector<R3> thinTubePoints(int n) {
  constexpr double kPi = 3.141592653589793;
  std::vector<R3> points;
  for (int k = 0; k < n; ++k) {
    const double z = 0.2 + 0.6 * k / (n - 1);
    for (const double r : {0.2, 0.2001})
      for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * (i + 0.5 * (k % 2)) / n;
        points.push_back(R3{0.5 + r * std::cos(a), 0.5 + r * std::sin(a), z});
      }
  }
  return points;
}

}  // namespace fixtures
