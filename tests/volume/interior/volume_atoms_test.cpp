#include "volume/interior/volume_atoms.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mark_bits.h"
#include "core/math.h"
#include "core/tet_numbering.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/frame_fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"
#include "volume/mesh_volume.h"

namespace {

using namespace fc_math;

using GridPtr = std::unique_ptr<TripoleOrtoMesh<R3>>;

std::vector<atom<R3>*> gridAtoms(TripoleOrtoMesh<R3>& grid) {
  std::vector<atom<R3>*> atoms;
  for (tripoleocell<R3>& cell : grid.cellStore)
    for (atom<R3>* a : cell.unit.atoms) atoms.push_back(a);
  return atoms;
}

std::vector<atom<R3>*> withFlags(TripoleOrtoMesh<R3>& grid, std::uint16_t flags) {
  std::vector<atom<R3>*> atoms;
  for (atom<R3>* a : gridAtoms(grid))
    if (a->flags == flags) atoms.push_back(a);
  return atoms;
}

// True when the atoms stand exactly at the points (each point once, in any order).
bool samePoints(const std::vector<atom<R3>*>& atoms, std::vector<R3> points) {
  if (atoms.size() != points.size()) return false;
  for (const atom<R3>* a : atoms) {
    bool found = false;
    for (std::size_t i = 0; i < points.size() && !found; ++i)
      if (length(sub(points[i], a->position.point)) < 1e-12) {
        points.erase(points.begin() + std::ptrdiff_t(i));
        found = true;
      }
    if (!found) return false;
  }
  return true;
}

R3 midpoint(const R3& a, const R3& b) { return scale(0.5, add(a, b)); }

int lineCount(const ScopedLog& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log.captured())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// A tetrahedron of the four points whose nodes have the size, under a frame
// grid of cells of edge h over its box widened by h, where the cells the
// filter keeps are stored. The grid goes before the mesh (its atoms are bound
// to the mesh's nodes).
struct TetUnderGrid {
  fixtures::VolumeMesh tet;
  GridPtr grid;

  using Filter = std::function<bool(const TripoleOrtoMesh<R3>&, const Ijk&)>;
  TetUnderGrid(const R3 (&p)[4], double size, double h,
               const Filter& stored = [](const TripoleOrtoMesh<R3>&, const Ijk&) { return true; }) {
    tet.mesh = std::make_unique<Mesh>();
    for (const R3& point : p) {
      Node<R3>* node = fixtures::addNode(*tet.mesh->nodes, point, 4);
      node->frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, float(size));
      tet.nodes.push_back(node);
    }
    tet.cells.push_back(fixtures::addTet(*tet.mesh, tet.nodes[0], tet.nodes[1], tet.nodes[2], tet.nodes[3]));
    rect<R3> box = tet.mesh->box3();
    box.inflate(h);
    grid.reset(TripoleOrtoMesh<R3>::create(box, h));
    std::vector<std::int32_t> kept;
    for (std::int32_t index = 0; index < grid->cellCount; ++index)
      if (stored(*grid, grid->cellIjk(index))) kept.push_back(index);
    grid->allocateRecords(std::int32_t(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k)
      grid->placeRecord(std::int32_t(k), kept[k], TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED);
  }
  ~TetUnderGrid() { grid.reset(); }

  // The corners of face f in the order the cell lists them.
  std::array<R3, 3> face(int f) const {
    std::array<R3, 3> p;
    for (int c = 0; c < 3; ++c) p[std::size_t(c)] = tet.cells[0]->node(fc_tet::faceNode[f][c])->point;
    return p;
  }
};

const R3 kUnitTet[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(SignalBoundaryAtoms, NodesOnceAndEdgeLatticesOnceByTheSpacing) {
  // Edges of the unit tetrahedron: three of length 1, three of sqrt 2. The
  // spacing is a third of the corners' size; the right faces stand 0.71 over
  // their longest edge, the slanted one 1.22.
  const R3 o = kUnitTet[0], x = kUnitTet[1], y = kUnitTet[2], z = kUnitTet[3];
  struct Row {
    const char* name;
    double size;
    std::vector<R3> signal;
  };
  const Row rows[] = {
      {"every edge shorter than s: no lattice", 4.5, {}},
      {"only the long edges reach s", 3.3, {midpoint(x, y), midpoint(y, z), midpoint(x, z)}},
      {"every edge between s and 2 s: its midpoint, once",
       2.7,
       {midpoint(o, x), midpoint(o, y), midpoint(o, z), midpoint(x, y), midpoint(y, z), midpoint(x, z)}},
      {"no spacing: no lattice", 0.0, {}},
      {"a spacing that is no number: no lattice", std::nan(""), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TetUnderGrid t(kUnitTet, row.size, 0.25);
    t.tet.nodes[2]->mark |= MARK_LOCAL1;  // stale: cleared before the run
    const int created = fc_orto_mesh::insertSignalBoundaryAtoms(t.tet.mesh.get(), t.grid.get());
    EXPECT_EQ(created, int(gridAtoms(*t.grid).size()));
    const std::vector<atom<R3>*> nodeAtoms = withFlags(*t.grid, ATOM_SIGNAL_BOUNDARY | ATOM_NODE_PROTOTYPE_BOUNDARY);
    ASSERT_EQ(nodeAtoms.size(), 4u);
    for (atom<R3>* a : nodeAtoms) {
      ASSERT_NE(a->node, nullptr);
      EXPECT_EQ(a->node->atom, a);
      EXPECT_EQ(a->position.point.x, a->node->point.x);
      EXPECT_EQ(a->position.point.y, a->node->point.y);
      EXPECT_EQ(a->position.point.z, a->node->point.z);
      EXPECT_EQ(a->position.owner, t.grid->cellAtPoint(a->node->point));
      EXPECT_EQ(a->position.spaceKind, SPACE_VOLUME);
      EXPECT_EQ(a->position.ownerKind, OWNER_GRID_CELL);
      EXPECT_EQ(a->position.locationKind(), LOCATION_IN_GRID_CELL);
      if (row.size > 0.0) {
        EXPECT_EQ(a->frame.size, float(row.size)) << "the node's frame";
      }
    }
    EXPECT_TRUE(samePoints(withFlags(*t.grid, ATOM_SIGNAL_BOUNDARY), row.signal));
    EXPECT_EQ(created, 4 + int(row.signal.size()));
    EXPECT_FALSE(t.tet.mesh->nodes->anyChildHasMark(MARK_LOCAL1));
    EXPECT_FALSE(t.tet.mesh->edges->anyChildHasMark(MARK_LOCAL1));
  }
}

TEST(SignalBoundaryAtoms, FaceRowsRunUnderTheApexOppositeTheFirstLongestEdge) {
  // The base's two legs (length sqrt 20) tie as its longest edges; which of
  // them comes first depends on where the cell's face row starts. The base
  // stands 3.58 over a leg: with s = 1 three rows of 1, 2 and 3 points.
  const R3 p[4] = {{0, 0, 0}, {4, 0, 0}, {2, 4, 0}, {2, 1.5, 3}};
  TetUnderGrid t(p, 3.0, 0.5);
  fc_orto_mesh::insertSignalBoundaryAtoms(t.tet.mesh.get(), t.grid.get());
  int base = -1;
  for (int f = 0; f < 4; ++f) {
    const std::array<R3, 3> q = t.face(f);
    if (q[0].z == 0.0 && q[1].z == 0.0 && q[2].z == 0.0) base = f;
  }
  ASSERT_GE(base, 0);
  const std::array<R3, 3> q = t.face(base);
  // The rows of apex a, under the edge from corner a + 1 to a + 2.
  const auto rowsUnder = [&](int a) {
    const R3 A = q[std::size_t(a)], B = q[std::size_t((a + 1) % 3)], C = q[std::size_t((a + 2) % 3)];
    std::vector<R3> points;
    for (int m = 1; m <= 3; ++m) {
      const double s = m / 4.0;
      const R3 P = add(A, scale(s, sub(B, A))), Q = add(A, scale(s, sub(C, A)));
      for (int j = 1; j <= m; ++j) points.push_back(add(P, scale(j / (m + 1.0), sub(Q, P))));
    }
    return points;
  };
  std::vector<int> legs;
  for (int e = 0; e < 3; ++e)
    if (std::abs(length(sub(q[std::size_t((e + 1) % 3)], q[std::size_t(e)])) - std::sqrt(20.0)) < 1e-12)
      legs.push_back(e);
  ASSERT_EQ(legs.size(), 2u);
  // Face-lattice atoms of the base: in its plane, off its edges.
  std::vector<atom<R3>*> inBase;
  for (atom<R3>* a : withFlags(*t.grid, ATOM_SIGNAL_BOUNDARY)) {
    const R3& r = a->position.point;
    const bool onEdge = std::abs(r.y) < 1e-12 || std::abs(r.y - 2.0 * r.x) < 1e-9 || std::abs(r.y + 2.0 * r.x - 8.0) < 1e-9;
    if (r.z == 0.0 && !onEdge) inBase.push_back(a);
  }
  EXPECT_TRUE(samePoints(inBase, rowsUnder((legs[0] + 2) % 3)));
  EXPECT_FALSE(samePoints(inBase, rowsUnder((legs[1] + 2) % 3))) << "the other leg would give other rows";
}

TEST(SignalBoundaryAtoms, PointsInNoStoredCellAreReportedAndSkipped) {
  // s = 0.9: the four nodes and the six edge midpoints. With the cells of
  // centres below x = 0.5 stored, the node (1, 0, 0) and the three midpoints
  // at x = 0.5 have no cell; with none stored, no point has.
  struct Row {
    const char* name;
    TetUnderGrid::Filter stored;
    int created;
    int alerts;
  };
  const Row rows[] = {
      {"half", [](const TripoleOrtoMesh<R3>& g, const Ijk& ijk) { return g.cellCentre(ijk).x < 0.5; }, 3 + 3, 4},
      {"none", [](const TripoleOrtoMesh<R3>&, const Ijk&) { return false; }, 0, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TetUnderGrid t(kUnitTet, 2.7, 0.25, row.stored);
    ScopedLog log;
    const int created = fc_orto_mesh::insertSignalBoundaryAtoms(t.tet.mesh.get(), t.grid.get());
    EXPECT_EQ(created, row.created);
    EXPECT_EQ(int(gridAtoms(*t.grid).size()), row.created);
    EXPECT_EQ(lineCount(log, "[ALERT: !!! unable to insert signal boundary atom."), row.alerts);
    EXPECT_EQ(t.tet.nodes[1]->atom, nullptr);
  }
}

TEST(SignalBoundaryAtoms, AnInterruptReturnsTheCountSoFarWithTheMarksCleared) {
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return 1; };
  control.apply();
  TetUnderGrid t(kUnitTet, 2.7, 0.25);
  EXPECT_EQ(fc_orto_mesh::insertSignalBoundaryAtoms(t.tet.mesh.get(), t.grid.get()), 0);
  EXPECT_TRUE(gridAtoms(*t.grid).empty());
  EXPECT_FALSE(t.tet.mesh->nodes->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(t.tet.mesh->edges->anyChildHasMark(MARK_LOCAL1));
}

// A bare frame grid of n x n x n cells of edge 1 from the origin whose cells
// the filter keeps are stored (cells are laid with two spare layers on each
// side of an empty box, so the box is chosen to give n).
GridPtr cubeGrid(const std::function<bool(const Ijk&)>& stored = [](const Ijk&) { return true; }) {
  GridPtr grid(TripoleOrtoMesh<R3>::create(rect<R3>(R3{0, 0, 0}, R3{0, 0, 0}), 1.0));
  std::vector<std::int32_t> kept;
  for (std::int32_t index = 0; index < grid->cellCount; ++index)
    if (stored(grid->cellIjk(index))) kept.push_back(index);
  grid->allocateRecords(std::int32_t(kept.size()));
  for (std::size_t k = 0; k < kept.size(); ++k)
    grid->placeRecord(std::int32_t(k), kept[k], TOC_VOLUME_INTERSECTED | TOC_VOLUME_WITHOUT_SURFACE_INTERSECTED);
  return grid;
}

bool atomAt(TripoleOrtoMesh<R3>& grid, const R3& p) {
  for (atom<R3>* a : gridAtoms(grid))
    if (length(sub(a->position.point, p)) < 1e-12) return true;
  return false;
}

TEST(CartesianSowing, GridNodesInsideTheStoredRegionAndEveryCellCentre) {
  // 4 x 4 x 4 cells, all stored but one inner cell: its eight corners are
  // inner nodes that lose their atoms; the other inner nodes keep theirs.
  GridPtr full = cubeGrid();
  ASSERT_EQ(full->cellCount, 64);
  const Ijk hole{full->cells.lo[0] + 1, full->cells.lo[1] + 1, full->cells.lo[2] + 1};
  GridPtr grid = cubeGrid([&](const Ijk& ijk) { return ijk != hole; });
  const double size = 0.5;
  const int created = fc_orto_mesh::sowAtomsInCells(grid.get(), size);
  // 27 inner nodes, less the 8 corners of the hole; 63 centres.
  EXPECT_EQ(created, 27 - 8 + 63);
  const std::vector<atom<R3>*> atoms = gridAtoms(*grid);
  ASSERT_EQ(int(atoms.size()), created);
  for (atom<R3>* a : atoms) {
    EXPECT_EQ(a->flags, ATOM_NODE_PROTOTYPE_INTERNAL);
    EXPECT_EQ(a->size(), size) << "the cell's frame, sized";
    tripoleocell<R3>* const owner = static_cast<tripoleocell<R3>*>(a->position.owner);
    rect<R3> box = TripoleOrtoMesh<R3>::unitCellBox(*owner);
    EXPECT_TRUE(box.lo.x <= a->position.point.x && a->position.point.x < box.hi.x);
  }
  EXPECT_FALSE(atomAt(*grid, grid->gridPoint(grid->cells.lo))) << "a rim node";
  EXPECT_FALSE(atomAt(*grid, grid->gridPoint(hole))) << "a corner of the hole";
  EXPECT_TRUE(atomAt(*grid, grid->gridPoint(Ijk{hole[0] + 2, hole[1] + 1, hole[2] + 1})));
  EXPECT_FALSE(atomAt(*grid, grid->cellCentre(hole)));
  EXPECT_TRUE(atomAt(*grid, grid->cellCentre(grid->cells.lo))) << "a rim cell's centre";
}

TEST(CartesianSowing, SignalAtomsKeepItClearStrictlyUnder04TimesTheSize) {
  // size 1.25: the clearance 0.4 x size is 0.5. A signal atom exactly that
  // far from a centre lets it have its atom; one nearer does not.
  struct Row {
    double offset;
    bool centreSown;
  };
  for (const Row row : {Row{0.5, true}, Row{0.49, false}}) {
    SCOPED_TRACE(row.offset);
    GridPtr grid = cubeGrid();
    const Ijk ijk{grid->cells.lo[0] + 1, grid->cells.lo[1] + 1, grid->cells.lo[2] + 1};
    const R3 centre = grid->cellCentre(ijk);
    const R3 at = add(centre, R3{row.offset, 0, 0});
    fixtures::volumeAtom(*grid->cellAtPoint(at), at)->flags = ATOM_SIGNAL_BOUNDARY;
    const int created = fc_orto_mesh::sowAtomsInCells(grid.get(), 1.25);
    EXPECT_EQ(atomAt(*grid, centre), row.centreSown);
    EXPECT_EQ(created, 27 + 64 - (row.centreSown ? 0 : 1)) << "the nodes are farther away";
  }
}

TEST(CartesianSowing, AnInterruptReturnsTheCountSoFar) {
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return 1; };
  control.apply();
  GridPtr grid = cubeGrid();
  EXPECT_EQ(fc_orto_mesh::sowAtomsInCells(grid.get(), 1.0), 0);
  EXPECT_TRUE(gridAtoms(*grid).empty());
}

TEST(AtomWithinDistance, LayersFromTheSurfaceAndTheStrictTest) {
  GridPtr grid = cubeGrid();
  const Ijk ijk{grid->cells.lo[0] + 1, grid->cells.lo[1] + 1, grid->cells.lo[2] + 1};
  tripoleocell<R3>* const cell = grid->cellAtIjk(ijk);
  const R3 centre = grid->cellCentre(ijk);
  fixtures::volumeAtom(*cell, add(centre, R3{0.25, 0, 0}))->flags = ATOM_SIGNAL_BOUNDARY;
  // Not an obstacle: a prototype without the signal flag.
  fixtures::volumeAtom(*cell, add(centre, R3{0, 0.1, 0}))->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
  struct Row {
    const char* name;
    std::int16_t layers;
    double distance;
    bool given;
    bool expected;
  };
  const Row rows[] = {
      {"near, the cell given", 0, 0.3, true, true},
      {"near, the cell found", 0, 0.3, false, true},
      {"exactly at the distance", 0, 0.25, true, false},
      {"5 layers in, 2 h: no search", 5, 2.0, true, false},
      {"2 layers in, h: searched", 2, 1.0, false, true},
      {"no layers measured", -1, 0.3, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cell->distanceToSurface = row.layers;
    EXPECT_EQ(fc_orto_mesh::isAtomWithinDistance(centre, row.given ? nullptr : grid.get(), row.given ? cell : nullptr,
                                                 row.distance),
              row.expected);
  }
  EXPECT_FALSE(fc_orto_mesh::isAtomWithinDistance(R3{-50, 0, 0}, grid.get(), nullptr, 100.0)) << "in no cell";
  // A signal atom in a neighbouring cell within the box counts too.
  cell->distanceToSurface = 0;
  const R3 next = grid->cellCentre(Ijk{ijk[0] + 1, ijk[1], ijk[2]});
  EXPECT_TRUE(fc_orto_mesh::isAtomWithinDistance(next, grid.get(), nullptr, 1.0));
  EXPECT_FALSE(fc_orto_mesh::isAtomWithinDistance(next, grid.get(), nullptr, 0.7));
}

// The unit sphere, node frames on its normals at the mean edge length.
fixtures::SurfaceMesh framedSphere(double& h) {
  fixtures::SurfaceMesh sphere = fixtures::icosphere(1.0, 2);
  double sum = 0.0;
  int n = 0;
  for (Face<R3>* f : sphere.faces)
    for (int k = 0; k < 3; ++k, ++n) sum += f->edgeLength(k);
  h = sum / n;
  for (Node<R3>* node : sphere.nodes) {
    const R3 nrm = scale(1.0 / length(node->point), node->point);
    const R3 t = cross(nrm, std::abs(nrm.z) < 0.9 ? R3{0, 0, 1} : R3{1, 0, 0});
    node->frame = fixtures::surfaceFrame(nrm, scale(1.0 / length(t), t), float(h));
    node->frame.weight = 1.0;
  }
  return sphere;
}

TEST(CartesianTetMeshing, ASphereIsFilledWithInteriorNodesEndToEnd) {
  double h = 0.0;
  fixtures::SurfaceMesh sphere = framedSphere(h);
  SizingResult sizing;
  sizing.h = h;
  int atEdges = -1, atFaces = -1;
  std::unique_ptr<Mesh> mesh(
      fc_mesh3::meshVolume(2, sphere.facet.get(), 0, 0, &sizing, nullptr, &atEdges, &atFaces, 0, nullptr));
  ASSERT_TRUE(mesh);
  const volume_check::Report r = volume_check::check(*mesh, *sphere.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(consistency::isConsistent(*mesh));
  EXPECT_EQ(mesh->tripoleGrid, nullptr);
  EXPECT_EQ(mesh->grid, nullptr);
  // The interior of a ball of radius 0.95 on a lattice of two nodes per h^3.
  const int interior = r.steinerNodes - atEdges - atFaces;
  EXPECT_GT(interior, int(0.5 * 2.0 * 4.0 / 3.0 * 3.14159 * std::pow(0.95 - h, 3) / (h * h * h)));
  EXPECT_GT(r.minDihedralDegrees, 1.0);
  EXPECT_FALSE(mesh->nodes->anyChildHasMark(MARK_LOCAL1));
  EXPECT_FALSE(mesh->edges->anyChildHasMark(MARK_LOCAL1));
}

TEST(CartesianTetMeshing, EveryShapeConformsAndTheLargerOnesGetInteriorNodes) {
  struct Row {
    const char* name;
    fixtures::SurfaceMesh (*make)();
    bool interior;  // h from the mean edge leaves room for interior nodes
  };
  const Row rows[] = {
      {"box with ridges", [] { return fixtures::box(R3{1, 1, 1}, 4, 4, 4, true); }, true},
      {"torus", [] { return fixtures::torus(1.0, 0.4, 12, 24); }, true},
      {"capped cylinder", [] { return fixtures::cappedCylinder(0.5, 1.5, 16, 6); }, true},
      {"L block", fixtures::lBlock, false},
      {"cube with a cavity", fixtures::cubeWithCavity, false},
      {"twisted prism (Steiner points)", fixtures::twistedPrism, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fixtures::SurfaceMesh m = row.make();
    double sum = 0.0;
    int n = 0;
    for (Face<R3>* f : m.faces)
      for (int k = 0; k < 3; ++k, ++n) sum += f->edgeLength(k);
    SizingResult sizing;
    sizing.h = sum / n;
    for (Node<R3>* node : m.nodes) {
      node->frame = fixtures::surfaceFrame(R3{0, 0, 1}, R3{1, 0, 0}, float(sizing.h));
      node->frame.weight = 1.0;
    }
    int atEdges = -1, atFaces = -1;
    std::unique_ptr<Mesh> mesh(
        fc_mesh3::meshVolume(2, m.facet.get(), 0, 0, &sizing, nullptr, &atEdges, &atFaces, 0, nullptr));
    ASSERT_TRUE(mesh);
    const volume_check::Report r = volume_check::check(*mesh, *m.facet);
    for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(consistency::isConsistent(*mesh));
    if (row.interior) {
      EXPECT_GT(r.steinerNodes - atEdges - atFaces, 10) << "interior nodes";
    }
  }
}

}  // namespace
