// The volume atoms becoming nodes: every atom of a sphere's interior inserted
// and bound, the mesh still conforming; the coarse sweeps first (their steps,
// and the order the nodes come in); an atom at a free node moves it, at a
// fixed one fails; the optimisation of cells under 30 degrees and its
// convergence; messages, traces, interrupts.

#include "volume/interior/tripole_grid.h"
#include "volume/interior/volume_insertion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mark_bits.h"
#include "core/mesh.h"
#include "support/consistency.h"
#include "support/fixtures.h"
#include "support/grid_fixtures.h"
#include "support/run_control_double.h"
#include "support/scoped_config.h"
#include "support/scoped_log.h"
#include "support/shape_fixtures.h"
#include "support/volume_check.h"
#include "volume/mesh_volume.h"
#include "volume/tet/point_insertion.h"

namespace {

using namespace fc_math;

// Builds a volume frame whose only changed field is its size. The size is stored as a float, so
// the tests compare node frame sizes against float(h) or 0.5f rather than against the double.
tripole<R3> frameOfSize(double size) {
  tripole<R3> frame(TRIPOLE_VOLUME);
  frame.size = float(size);
  return frame;
}

// An interior atom at p, owned by the grid cell holding it.
atom<R3>* interiorAtom(TripoleOrtoMesh<R3>& grid, const R3& p, double size) {
  // cellAtPoint gives null for a point outside the grid. Throwing makes a misplaced fixture point
  // fail the test instead of being dereferenced.
  tripoleocell<R3>* const cell = grid.cellAtPoint(p);
  if (!cell) throw std::runtime_error("atom outside the grid");
  const tripole<R3> frame = frameOfSize(size);
  atom<R3>* const a = fixtures::volumeAtom(*cell, p, &frame);
  // The flags are assigned, not OR-ed, so each atom starts with only the internal-prototype bit.
  // ATOM_INSERTED and ATOM_LOCAL1 are therefore clear before any insertion run.
  a->flags = ATOM_NODE_PROTOTYPE_INTERNAL;
  return a;
}

// A frame grid of edge h over the box, every cell recorded, hung on the mesh.
TripoleOrtoMesh<R3>& hangFrameGrid(Mesh& mesh, const rect<R3>& box, double h) {
  // Every cell is recorded as volume-intersected so the whole grid takes part in insertion. The
  // mesh keeps the pointer and the caller gets a reference to the same grid.
  TripoleOrtoMesh<R3>* grid = TripoleOrtoMesh<R3>::create(box, h);
  fixtures::recordEveryCell(*grid, TOC_VOLUME_INTERSECTED);
  mesh.tripoleGrid = grid;
  return *grid;
}

// Collects atoms cell by cell in cellStore order, then in each cell's own atom order.
std::vector<atom<R3>*> gridAtoms(TripoleOrtoMesh<R3>& grid) {
  std::vector<atom<R3>*> atoms;
  for (tripoleocell<R3>& cell : grid.cellStore)
    for (atom<R3>* a : cell.unit.atoms) atoms.push_back(a);
  return atoms;
}

// True as soon as one atom has any of the given bits. Used to check that a temporary flag such as
// ATOM_LOCAL1 was cleared by the end of a run.
bool anyAtomFlag(TripoleOrtoMesh<R3>& grid, std::uint16_t bits) {
  for (atom<R3>* a : gridAtoms(grid))
    if (a->flags & bits) return true;
  return false;
}

// The constrained mesh of a unit sphere with both grids, its interior sown
// with atoms on a body-centred cubic lattice of spacing h kept half a
// spacing inside the surface.
struct SphereInterior {
  fixtures::SurfaceMesh surface = fixtures::icosphere(1.0, 2);
  std::unique_ptr<Mesh> mesh;
  TripoleOrtoMesh<R3>* grid = nullptr;
  double h = 0.0;
  int atoms = 0;

  // h is the mean face edge length of the icosphere. Each face contributes its three edges, so n
  // is three times the face count.
  SphereInterior() {
    double sum = 0.0;
    int n = 0;
    for (DE* child : *surface.facet->faces->children())
      for (int k = 0; k < 3; ++k, ++n) sum += static_cast<Face<R3>*>(child)->edgeLength(k);
    h = sum / n;
    SizingResult sizing;
    sizing.h = h;
    // Builds the constrained tetrahedral mesh of the sphere at size h. Without it there is nothing
    // to insert into, so a null result aborts the fixture.
    mesh.reset(fc_mesh3::meshVolume(2, surface.facet.get(), 1, 2, &sizing, nullptr, nullptr, nullptr, 0, nullptr));
    if (!mesh) throw std::runtime_error("no constrained mesh");
    rect<R3> box = surface.facet->box3();
    // The box is inflated by one spacing so both grids reach past the surface on every side.
    box.inflate(h);
    fixtures::hangSpatialHash(*mesh, box, h);
    grid = &hangFrameGrid(*mesh, box, h);
    // k is chosen so the lattice spans past radius 1. For example, with h = 0.3, ceil(3.33) + 1 =
    // 5, so coordinates run from -1.5 to 1.5, plus the half shift.
    const int k = int(std::ceil(1.0 / h)) + 1;
    for (int i = -k; i <= k; ++i)
      for (int j = -k; j <= k; ++j)
        for (int l = -k; l <= k; ++l)
          for (double shift : {0.0, 0.5}) {
            const R3 p{(i + shift) * h, (j + shift) * h, (l + shift) * h};
            // Points farther than 1 - h/2 from the origin are dropped. Every atom therefore keeps
            // at least half a spacing from the unit radius.
            if (length(p) > 1.0 - 0.5 * h) continue;
            interiorAtom(*grid, p, h);
            ++atoms;
          }
  }
};

// Counts captured lines that contain the text anywhere, not only at the start. A count of 1
// therefore also rules out the same message appearing elsewhere.
int lineCount(const ScopedLog& log, const std::string& start) {
  int n = 0;
  for (const std::string& line : log.captured())
    if (line.find(start) != std::string::npos) ++n;
  return n;
}

double smallestAngle(Mesh& mesh, Facet<R3>& surface) { return volume_check::check(mesh, surface).minDihedralDegrees; }

TEST(CoarseSweepSteps, HalvedFromTheExtentsDownToOne) {
  struct Row {
    Ijk hi;
    std::vector<Ijk> steps;
  };
  // Each step halves the previous one with integer division and never drops below 1, starting from
  // half the extents. Trace for 20,9,1: 10,4,1 then 5,2,1 then 2,1,1 then 1,1,1. For 3,0,2 the
  // first halving already yields 1,1,1, so one step suffices.
  for (const Row& row : {Row{{20, 9, 1}, {{10, 4, 1}, {5, 2, 1}, {2, 1, 1}, {1, 1, 1}}},
                         Row{{1, 1, 1}, {{1, 1, 1}}}, Row{{3, 0, 2}, {{1, 1, 1}}},
                         Row{{8, 8, 8}, {{4, 4, 4}, {2, 2, 2}, {1, 1, 1}}}}) {
    irect cells;
    cells.hi = row.hi;
    cells.flags = irect::DEFINED;
    EXPECT_EQ(fc_mesh3::coarseSweepSteps(cells), row.steps) << row.hi[0] << " " << row.hi[1] << " " << row.hi[2];
  }
  // A range without the DEFINED flag still gets a single full-resolution step.
  EXPECT_EQ(fc_mesh3::coarseSweepSteps(irect{}), (std::vector<Ijk>{{1, 1, 1}})) << "undefined range";
}

TEST(InsertVolumeNodes, EveryAtomOfTheSphereBecomesItsNode) {
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  SphereInterior s;
  ASSERT_GT(s.atoms, 100);
  // Every lattice point made by the fixture is counted as a marked grid atom before insertion
  // starts.
  EXPECT_EQ(fc_mesh_measure::countMarkedGridAtoms(s.grid), std::uint64_t(s.atoms));
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter keepFixed{MARK_FIXED, true};
  // The return counts atoms that could not be inserted: 0 here, and 1 in the fixed-node row
  // further down.
  EXPECT_EQ(fc_mesh3::insertVolumeNodes(s.mesh.get(), &keepFixed), 0);
  for (atom<R3>* a : gridAtoms(*s.grid)) {
    ASSERT_TRUE(a->flags & ATOM_INSERTED);
    ASSERT_NE(a->node, nullptr);
    EXPECT_EQ(a->node->atom, a);
    EXPECT_EQ(a->node->frame.size, float(s.h));
    // Each node lands on its atom's position and links back to it, and its frame size comes from
    // the atom's frame.
    EXPECT_LT(length(sub(a->node->point, a->position.point)), 1e-9);
  }
  // ATOM_LOCAL1 is only a working flag during insertion and must be cleared on every atom
  // afterwards.
  EXPECT_FALSE(anyAtomFlag(*s.grid, ATOM_LOCAL1));
  const volume_check::Report r = volume_check::check(*s.mesh, *s.surface.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(consistency::isConsistent(*s.mesh));
  EXPECT_EQ(lineCount(log, "Inserting volume nodes:\t\t\t("), 1);
  EXPECT_TRUE(log.contains("    number of inserted nodes                 = " + std::to_string(s.atoms)));
  EXPECT_TRUE(log.contains("    top.op. operations (2-3, inter_edge)     = "));
  EXPECT_EQ(lineCount(log, "NOT INSERTED"), 0);
}

TEST(InsertVolumeNodes, CoarseSweepsComeBeforeTheFullOnes) {
  // A grid of 20 x 9 x 4 cells (over 16 x 5 x 0 cell edges), an atom near
  // the centre of each cell and two more in the cell at the lowest corner,
  // in the box mesh of a larger box.
  const double h = 1.0;
  // The box mesh is much larger than the grid, so every grid atom lies inside the mesh.
  std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{-10, -10, -10}, R3{30, 20, 10}), 4.0);
  TripoleOrtoMesh<R3>& grid = hangFrameGrid(*mesh, rect<R3>(R3{0, 0, 0}, R3{16, 5, 0}), h);
  const Ijk extents{grid.cells.hi[0] - grid.cells.lo[0], grid.cells.hi[1] - grid.cells.lo[1],
                    grid.cells.hi[2] - grid.cells.lo[2]};
  // The grid built over 16 x 5 x 0 has 20 x 9 x 4 cells. Its coarse steps are then 10,4,2 / 5,2,1
  // / 2,1,1 / 1,1,1.
  ASSERT_EQ(extents, (Ijk{20, 9, 4}));
  const std::vector<Ijk> steps = fc_mesh3::coarseSweepSteps(grid.cells);
  // The sweep that must insert an atom: the first whose steps its cell is on;
  // the second atom of the corner cell waits for the first full sweep, the
  // third for the one after it.
  std::vector<std::pair<atom<R3>*, std::size_t>> expected;
  atom<R3>* second = nullptr;
  for (tripoleocell<R3>& cell : grid.cellStore) {
    const Ijk ijk = grid.cellIjk(cell.cellIndex);
    const rect<R3> box = grid.cellBox(ijk);
    // Off the centre, so that no four atoms share a sphere.
    const double jitter = 0.1 * std::sin(1.7 * cell.cellIndex);
    // The jitter grows with sin of the cell index, and the unequal factors on y and z keep the
    // offset off any diagonal.
    const R3 p = add(box.centre(), R3{jitter, 0.7 * jitter, -0.4 * jitter});
    std::size_t sweep = 0;
    // Picks the first step that divides the cell's indices, capped at the last step. For example,
    // ijk 10,4,2 gives sweep 0, 5,2,1 gives sweep 1, and 3,1,1 gives sweep 3.
    while (sweep + 1 < steps.size() && !(ijk[0] % steps[sweep][0] == 0 && ijk[1] % steps[sweep][1] == 0 &&
                                         ijk[2] % steps[sweep][2] == 0))
      ++sweep;
    expected.emplace_back(interiorAtom(grid, p, h), sweep);
    if (ijk == grid.cells.lo) {
      second = interiorAtom(grid, add(p, R3{0.25, 0.25, 0.25}), h);
      // The extra corner atoms are expected no earlier than the 1,1,1 step and the sweep after it,
      // even though their cell is already visited in sweep 0.
      expected.emplace_back(second, steps.size() - 1);
      expected.emplace_back(interiorAtom(grid, add(p, R3{-0.25, 0.2, 0.25}), h), steps.size());
    }
  }
  ASSERT_NE(second, nullptr);
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter keepFixed{MARK_FIXED, true};
  ASSERT_EQ(fc_mesh3::insertVolumeNodes(mesh.get(), &keepFixed), 0);
  // Nodes are numbered as they are made.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    // Sorting by node id puts the atoms in insertion order. The loop below then requires their
    // sweep numbers to never decrease.
    return a.first->node->id < b.first->node->id;
  });
  std::size_t previous = 0;
  for (const auto& [a, sweep] : expected) {
    ASSERT_GE(sweep, previous) << "an atom of sweep " << sweep << " came after one of sweep " << previous;
    previous = sweep;
  }
  // Sweep 0 takes only the cells whose indices are multiples of 10, 4 and 2 respectively, hence 2
  // * 3 * 2 = 12 atoms.
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](const auto& e) { return e.second == 0; }),
            2 * 3 * 2) << "i in {0, 10}, j in {0, 4, 8}, k in {0, 2}";
  EXPECT_TRUE(consistency::isConsistent(*mesh));
}

TEST(InsertVolumeNodes, AnAtomAtAFreeNodeMovesItAtAFixedOneFails) {
  struct Row {
    bool fixed;
    int messageLevel;
  };
  // Rows: a free node with messages, a fixed node with messages, and a fixed node silenced.
  for (const Row& row : {Row{false, 1}, Row{true, 1}, Row{true, 0}}) {
    SCOPED_TRACE(std::to_string(row.fixed) + " " + std::to_string(row.messageLevel));
    ScopedIntKey messages("message_level", row.messageLevel);
    ScopedLog log;
    std::unique_ptr<Mesh> mesh = fixtures::hashedBoxMesh(rect<R3>(R3{0, 0, 0}, R3{4, 4, 4}), 1.0);
    TripoleOrtoMesh<R3>& grid = hangFrameGrid(*mesh, rect<R3>(R3{0, 0, 0}, R3{4, 4, 4}), 1.0);
    const fixtures::ForwardingOpen forwarding;
    Node<R3>* node = nullptr;
    const R3 p{1.3, 1.9, 2.2};
    // Creates the node at p directly, before any atom exists, so the atom later finds an occupied
    // position.
    ASSERT_TRUE(fc_mesh3::insertPointInMesh(mesh.get(), p, nullptr, nullptr, nullptr, nullptr, false, &node, nullptr,
                                            fc_mesh3::INSERT_VOLUME_NODE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
    if (row.fixed) node->mark |= MARK_FIXED;
    const R3 q = add(p, R3{2e-9, 0, 0});  // within the point tolerance
    atom<R3>* const a = interiorAtom(grid, q, 0.5);
    // The node count must stay the same: the atom coincides with the existing node, so no new node
    // is created in either case.
    const std::size_t nodes = mesh->nodes->childCount();
    const MarkFilter keepFixed{MARK_FIXED, true};
    EXPECT_EQ(fc_mesh3::insertVolumeNodes(mesh.get(), &keepFixed), row.fixed ? 1 : 0);
    EXPECT_EQ(mesh->nodes->childCount(), nodes);
    EXPECT_FALSE(a->flags & ATOM_LOCAL1);
    if (row.fixed) {
      EXPECT_FALSE(a->flags & ATOM_INSERTED);
      // A fixed node is neither moved nor bound, and the failure is reported only at message level
      // 1 or above.
      EXPECT_EQ(node->point, p);
      EXPECT_EQ(lineCount(log, "    !!! number of NOT INSERTED nodes =     1"), row.messageLevel >= 1 ? 1 : 0);
    } else {
      EXPECT_TRUE(a->flags & ATOM_INSERTED);
      EXPECT_EQ(a->node, node);
      // A free node is moved exactly to the atom's position and takes the atom's frame size of
      // 0.5.
      EXPECT_EQ(node->point, q);
      EXPECT_EQ(node->frame.size, 0.5f);
      EXPECT_TRUE(log.contains("    number of inserted in node nodes         = 1"));
    }
    if (row.messageLevel == 0) {
      EXPECT_EQ(lineCount(log, "Inserting volume nodes"), 0);
    }
    EXPECT_TRUE(consistency::isConsistent(*mesh));
  }
}

// A latched interrupt from the n-th poll on.
int pollsBeforeInterrupt = 0;
int polls = 0;

TEST(DoMeshInsertingAtoms, AnInterruptStopsTheInsertionAndSkipsTheRest) {
  ScopedIntKey messages("message_level", 1);
  for (int at : {1, 2}) {
    ScopedLog log;
    SphereInterior s;
    ASSERT_GT(s.atoms, 100);
    ScopedRunControl control;
    // Returns 1 once polls reaches the threshold and keeps returning 1 afterwards. The interrupt
    // therefore stays latched for every later poll.
    control.hooks.isInterrupted = [] { return ++polls >= pollsBeforeInterrupt ? 1 : 0; };
    control.apply();
    polls = 0;
    pollsBeforeInterrupt = at;
    const fixtures::ForwardingOpen forwarding;
    EXPECT_EQ(fc_mesh3::doMeshInsertingAtoms_Delaunay(s.mesh.get(), 0, nullptr), 0);
    int inserted = 0;
    for (atom<R3>* a : gridAtoms(*s.grid)) inserted += (a->flags & ATOM_INSERTED) ? 1 : 0;
    // With at = 1 the first poll, before attempt 1, stops everything. With at = 2 that poll passes
    // and the second one, before attempt 101, stops after 100 insertions.
    EXPECT_EQ(inserted, at == 1 ? 0 : 100) << "polled before attempts 1, 101, ...";
    EXPECT_FALSE(anyAtomFlag(*s.grid, ATOM_LOCAL1));
    // After an interrupt neither the optimisation nor the insertion summary is logged, and the
    // call still returns 0.
    EXPECT_EQ(lineCount(log, "topological optimization"), 0);
    EXPECT_EQ(lineCount(log, "Inserting volume nodes"), 0);
    EXPECT_TRUE(consistency::isConsistent(*s.mesh));
  }
}

TEST(DoMeshInsertingAtoms, ImprovesTheCellsUnder30DegreesWithoutLosingAngle) {
  ScopedIntKey messages("message_level", 1);
  ScopedLog log;
  SphereInterior s;
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter keepFixed{MARK_FIXED, true};
  ASSERT_EQ(fc_mesh3::insertVolumeNodes(s.mesh.get(), &keepFixed), 0);
  const double before = smallestAngle(*s.mesh, *s.surface.facet);
  // The angle is measured and the log cleared after insertion, so the checks below see only the
  // optimisation pass.
  log.clear();
  // Every atom is in: only the optimisation is left to do.
  EXPECT_EQ(fc_mesh3::doMeshInsertingAtoms_Delaunay(s.mesh.get(), 0, nullptr), 0);
  EXPECT_EQ(lineCount(log, "Number of cells for topological optimization (acute angle criterion) = "), 1);
  EXPECT_EQ(lineCount(log, "topological optimization 1 (operations 2-3, edge_t)   = "), 1);
  for (const std::string& line : log.captured())
    if (line.find("topological optimization 1") != std::string::npos) {
      EXPECT_NE(line.find(", "), std::string::npos) << line;
      EXPECT_NE(line.find("\t\t\t("), std::string::npos) << line;
      EXPECT_NE(line.find(" sec.)"), std::string::npos) << line;
    }
  // The optimisation may keep the smallest dihedral angle, but must never lower it.
  EXPECT_GE(smallestAngle(*s.mesh, *s.surface.facet), before);
  // The working marks MARK_LOCAL1 and MARK_MESH1 must be gone from every node afterwards.
  EXPECT_FALSE(s.mesh->nodes->anyChildHasMark(MARK_LOCAL1 | MARK_MESH1));
  const volume_check::Report r = volume_check::check(*s.mesh, *s.surface.facet);
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(consistency::isConsistent(*s.mesh));
}

TEST(OptimizeTopology23, SettlesSoThatASecondRunFindsNothing) {
  ScopedIntKey messages("message_level", 0);
  SphereInterior s;
  const fixtures::ForwardingOpen forwarding;
  const MarkFilter keepFixed{MARK_FIXED, true};
  ASSERT_EQ(fc_mesh3::insertVolumeNodes(s.mesh.get(), &keepFixed), 0);
  // Only non-boundary nodes are marked as candidates for the 2-3 operations.
  const auto markInterior = [&] {
    for (DE* child : *s.mesh->nodes->children())
      if (!static_cast<Node<R3>*>(child)->isOnBoundary()) child->mark |= MARK_LOCAL1;
  };
  const double before = smallestAngle(*s.mesh, *s.surface.facet);
  markInterior();
  // The first run must change something and consume every candidate mark.
  EXPECT_GT(fc_tpl3::optimizeTopology23(s.mesh.get()), 0);
  EXPECT_FALSE(s.mesh->nodes->anyChildHasMark(MARK_LOCAL1));
  EXPECT_GE(smallestAngle(*s.mesh, *s.surface.facet), before);
  markInterior();
  // A second run over the same candidates changing nothing shows that the first run settled.
  EXPECT_EQ(fc_tpl3::optimizeTopology23(s.mesh.get()), 0);
  EXPECT_TRUE(consistency::isConsistent(*s.mesh));
}

// Holds the base names of the saved traces. It is a global for the same reason as polls: the
// saveTrace hook captures nothing.
std::vector<std::string> traced;

TEST(DoMeshInsertingAtoms, NoCellUnder30DegreesNoOptimisationAndTracesByLevel) {
  ScopedIntKey messages("message_level", 1);
  const std::string path = "/tmp/x/part.vtk";
  struct Row {
    int level;
    const std::string* path;
    std::vector<std::string> files;
  };
  // Level 0, or a missing path, saves no trace. Level 1 saves one file and level 2 saves two, each
  // named from the stem of the given path.
  for (const Row& row : {Row{0, &path, {}}, Row{1, nullptr, {}},
                         Row{1, &path, {"part-tet-trace_08.00(mesh,  tet-full)_m.vtk"}},
                         Row{2, &path,
                             {"part-tet-trace_08.00(mesh,  tet-full)_m.vtk",
                              "part-tet-trace_08.01(mesh,  tet-full)ff.vtk"}}}) {
    ScopedLog log;
    ScopedRunControl control;
    control.hooks.saveTrace = [](std::uint32_t, DE*, const char* p) {
      const std::string name = p;
      // Keeps only the part after the last slash, so the expected names do not depend on the
      // directory.
      traced.push_back(name.substr(name.find_last_of('/') + 1));
      return true;
    };
    control.apply();
    traced.clear();
    // One right-angled corner cell: no angle under 30 degrees, and no atom.
    fixtures::VolumeMesh m = fixtures::singleTet();
    hangFrameGrid(*m.mesh, rect<R3>(R3{0, 0, 0}, R3{1, 1, 1}), 0.5);
    EXPECT_EQ(fc_mesh3::doMeshInsertingAtoms_Delaunay(m.mesh.get(), row.level, row.path), 0);
    EXPECT_EQ(traced, row.files);
    // The insertion header is logged even when there are no atoms. The optimisation lines are
    // absent because no angle falls under 30 degrees.
    EXPECT_EQ(lineCount(log, "Inserting volume nodes:"), 1);
    EXPECT_EQ(lineCount(log, "Number of cells for topological optimization"), 0);
    EXPECT_EQ(lineCount(log, "topological optimization 1"), 0);
  }
}

TEST(DoMeshInsertingAtoms, AMeshWithoutFrameGridIsAnInternalError) {
  ScopedLog log;
  fixtures::VolumeMesh m = fixtures::singleTet();
  // Without a tripoleGrid hung on the mesh the call throws, and it logs the two errors checked
  // below.
  EXPECT_ANY_THROW(fc_mesh3::doMeshInsertingAtoms_Delaunay(m.mesh.get(), 0, nullptr));
  EXPECT_TRUE(log.contains("error fc_mesh3.4091353 code-blue"));
  EXPECT_TRUE(log.contains("error fc_mesh3.4098253 code-blue"));
}

}  // namespace
