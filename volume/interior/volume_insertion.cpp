#include "volume/interior/volume_insertion.h"

#include <algorithm>
#include <string>

#include "core/mark.h"
#include "core/math.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/atom.h"
#include "volume/interior/tripole_grid.h"
#include "volume/stage_report.h"
#include "volume/tet/point_insertion.h"
#include "volume/tet/tpl3_flips.h"

namespace {

TripoleOrtoMesh<R3>* frameGridOf(Mesh* mesh) {
  TripoleOrtoMesh<R3>* const grid = mesh ? OrtoMesh<R3, OrtoCell_TripoleUnit>::toTripoleOrtoMesh(mesh->tripoleGrid)
                                         : nullptr;
  if (!grid) fc_out_log::fail();
  return grid;
}

bool isMultipleOf(const Ijk& ijk, const Ijk& step) {
  for (int d = 0; d < 3; ++d)
    if (ijk[d] % step[d] != 0) return false;
  return true;
}

}  // namespace

namespace fc_mesh3 {

std::vector<Ijk> coarseSweepSteps(const irect& cells) {
  Ijk step{};
  if (cells.isDefined())
    for (int d = 0; d < 3; ++d) step[d] = cells.hi[d] - cells.lo[d];
  std::vector<Ijk> steps;
  for (;;) {
    for (int d = 0; d < 3; ++d) step[d] = std::max(step[d] / 2, 1);
    steps.push_back(step);
    if (step == Ijk{1, 1, 1}) return steps;
  }
}

int insertVolumeNodes(Mesh* mesh, const MarkFilter* snapFilter) {
  try {
    TripoleOrtoMesh<R3>* const grid = frameGridOf(mesh);
    const int t0 = requestClockMs();
    grid->markAtoms(false);
    // The scratch latch of failed atoms goes on every way out.
    struct ClearLatch {
      TripoleOrtoMesh<R3>* grid;
      ~ClearLatch() {
        try {
          grid->markAtoms(false);
        } catch (...) {
        }
      }
    } clearLatch{grid};
    const double total = double(fc_mesh_measure::countMarkedGridAtoms(grid));
    const std::vector<Ijk> coarseSteps = coarseSweepSteps(grid->cells);

    PointInsertionCounters n;
    int attempted = 0;
    bool interrupted = false;
    // Tries the atoms of the cell in list order until one goes in (true) or
    // none is left; a coarse sweep leaves the cell at an atom already in.
    const auto visit = [&](tripoleocell<R3>& cell, bool coarse) {
      // By index: the list is not changed by an insertion, but nothing here
      // relies on that.
      for (std::size_t k = 0; k < cell.unit.atoms.size(); ++k) {
        atom<R3>* const a = cell.unit.atoms[k];
        if ((a->flags & ATOM_LOCAL1) != 0 || (a->flags & ATOM_NODE_PROTOTYPE_INTERNAL) == 0) continue;
        if ((a->flags & ATOM_INSERTED) != 0) {
          if (coarse) return false;
          continue;
        }
        ++attempted;
        if ((attempted - 1) % 100 == 0) {
          fc_run_control::setStageFraction(total > 0.0 ? double(attempted - 1) / total : 0.0);
          if (fc_run_control::isInterrupted()) {
            interrupted = true;
            return false;
          }
        }
        Node<R3>* node = nullptr;
        if (!insertPointInMesh(mesh, a->position.point, nullptr, nullptr, nullptr, snapFilter, true, &node, nullptr,
                               INSERT_VOLUME_NODE, &n.insertedInCell, &n.insertedOnEdgeOrFace, &n.insertedByEdgeSplit,
                               &n.insertedAtNode, &n.flips23, &n.edgeTransformations)) {
          a->flags |= ATOM_LOCAL1;
          continue;
        }
        a->flags |= ATOM_INSERTED;
        node->frame.size = float(a->size());
        if (a->node) fc_out_log::fail();
        a->bindNode(node);  // drops the node's earlier atom, if it had one
        return true;
      }
      return false;
    };

    // The coarse sweeps visit the cells on their steps and leave a cell at an
    // atom already inserted. The sweep whose halved steps reached (1, 1, 1)
    // visits every cell and goes on past inserted atoms, and so do the sweeps
    // after it, until one inserts nothing; those after it walk only the cells
    // where the sweep before inserted an atom, the others having nothing left
    // to try (same order, same result, but no walk over the whole grid per
    // atom of the fullest cell).
    std::vector<tripoleocell<R3>*> pending, next;
    for (std::size_t sweep = 0;; ++sweep) {
      const bool coarse = sweep + 1 < coarseSteps.size();
      int insertedInSweep = 0;
      next.clear();
      if (sweep < coarseSteps.size()) {
        const Ijk step = coarseSteps[sweep];
        for (tripoleocell<R3>& cell : grid->cellStore) {
          if (cell.cellIndex < 0 || !isMultipleOf(grid->cellIjk(cell.cellIndex), step)) continue;
          if (visit(cell, coarse)) {
            ++insertedInSweep;
            if (!coarse) next.push_back(&cell);
          }
          if (interrupted) return 0;
        }
      } else {
        for (tripoleocell<R3>* cell : pending) {
          if (visit(*cell, false)) {
            ++insertedInSweep;
            next.push_back(cell);
          }
          if (interrupted) return 0;
        }
      }
      pending.swap(next);
      if (insertedInSweep == 0 && !coarse) break;
    }

    const int inserted = n.insertedInCell + n.insertedOnEdgeOrFace + n.insertedAtNode;
    reportInsertions("volume", t0, n, inserted);
    if (reportLevel() >= 1 && attempted != inserted)
      reportInfo("    !!! number of NOT INSERTED nodes =     " + std::to_string(attempted - inserted));
    return attempted - inserted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4091353");
  }
}

int doMeshInsertingAtoms_Delaunay(Mesh* mesh, int traceLevel, const std::string* tracePath) {
  try {
    if (!mesh) fc_out_log::fail();
    const MarkFilter keepFixed{MARK_FIXED, true};
    const int notInserted = insertVolumeNodes(mesh, &keepFixed);
    if (fc_run_control::isInterrupted()) return 0;

    mesh->nodes->clearMarkOnChildren(MARK_LOCAL1);
    int cells = 0;
    const int marked =
        fc_mark::markNodesOfCellsAbove(*mesh, fc_math::cosExact(fc_math::pi / 6.0), MarkAction{MARK_LOCAL1, true}, &cells);
    if (marked > 0) {
      if (reportLevel() >= 1)
        reportInfo("Number of cells for topological optimization (acute angle criterion) = " + std::to_string(cells));
      fc_mark::spreadNodeMarkOverEdges(*mesh, MarkFilter{MARK_LOCAL1, true}, MarkAction{MARK_LOCAL1, true});
      fc_tpl3::optimizeTopology23(mesh);
      mesh->nodes->clearMarkOnChildren(MARK_LOCAL1);
    }
    mesh->nodes->clearMarkOnChildren(MARK_MESH1);

    fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh, "08.00(mesh,  tet-full)_m.vtk",
                           fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    fc_mesh::writeTetTrace(traceLevel, 2, tracePath, mesh, "08.01(mesh,  tet-full)ff.vtk", fc_io_de::SAVE_BOUNDARY);
    return notInserted;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh3.4098253");
  }
}

}  // namespace fc_mesh3

namespace fc_tpl3 {

namespace {

// Enough passes over the marked nodes for any mesh that settles (ordinary
// ones take five at most).
constexpr int kOptimizationPasses = 1000;

}  // namespace

int optimizeTopology23(Mesh* mesh) {
  try {
    if (!mesh) fc_out_log::fail();
    const int t0 = fc_mesh3::requestClockMs();
    int flips = 0, transformations = 0;
    // Each sweep is called again while it changes something, unless it
    // stopped at its own limit; every pass over the nodes performs an
    // operation or ends the optimisation, and the passes are bounded too.
    const auto repeat = [](int (*sweep)(Node<R3>*, bool, std::uint64_t), Node<R3>* node, int& sum) {
      for (;;) {
        const std::uint64_t stopped = stoppedSweepCount();
        const int k = sweep(node, true, MARK_LOCAL1);
        sum += k;
        if (k == 0 || stoppedSweepCount() != stopped) return;
      }
    };
    int pass = 0;
    for (int previous = -1; flips + transformations > previous; ++pass) {
      if (pass == kOptimizationPasses) {
        fc_mesh3::reportAlert("optimizeTopology23 stopped after " + std::to_string(kOptimizationPasses) +
                              " passes without settling");
        break;
      }
      previous = flips + transformations;
      const de_list* nodes = mesh->nodes->children();
      if (!nodes) break;
      // Flips create and delete cells and edges only: the node list stays.
      for (DE* child : *nodes) {
        if (!child->hasMark(MARK_LOCAL1)) continue;
        Node<R3>* const node = static_cast<Node<R3>*>(child);
        repeat(&flipFacesAroundNode, node, flips);
        repeat(&flipEdgesTowardNode, node, transformations);
        node->mark &= ~MARK_LOCAL1;
      }
    }
    if (fc_mesh3::reportLevel() >= 1)
      fc_mesh3::reportInfo("topological optimization 1 (operations 2-3, edge_t)   = " + std::to_string(flips) + ", " +
                           std::to_string(transformations) + "\t\t\t(" + fc_mesh3::secondsSince(t0) + " sec.)");
    return flips + transformations;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl3.1252712");
  }
}

}  // namespace fc_tpl3
