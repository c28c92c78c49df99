#include "volume/interior/tripole_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/tet_numbering.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_intersection.h"
#include "geometry/geom_measure.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/string.h"
#include "surface/topology/frame_averaging.h"
#include "surface/topology/frame_grid.h"
#include "volume/grid/grid_fill.h"
#include "volume/stage_report.h"

namespace fc_orto_mesh {

namespace {

using grid_fill::kOutside;
using grid_fill::kSurface;
using grid_fill::kUnset;
using grid_fill::linear;
// The fill's own index map state after the flood.
constexpr std::int32_t kCandidate = -4;  // inside unless the interior faces deny it

// A boundary triangle's part in a cut cell.
struct Contribution {
  std::int32_t cellIndex = 0;
  Node<R3>* corners[3] = {nullptr, nullptr, nullptr};
  double area = 0.0;
  R3 centroid{};
};

// Pops the progress sub-ranges pushed, on every way out.
struct SubRanges {
  int pushed = 0;
  void push(double a, double b) {
    fc_run_control::pushSubRange(a, b);
    ++pushed;
  }
  void pop() {
    if (pushed == 0) return;
    fc_run_control::popSubRange();
    --pushed;
  }
  ~SubRanges() {
    while (pushed > 0) pop();
  }
};

// The cells of the widened box of the face's corners, each with its widened
// box: visit(index into indexMap, cell box). A box leaving the grid fails.
template <class Visit>
void forCellsOfFace(TripoleOrtoMesh<R3>& grid, const R3 (&p)[3], double margin, Visit&& visit) {
  rect<R3> box;
  box.setFromThreePoints(p[0], p[1], p[2]);
  box.inflate(margin);
  irect range;
  if (!grid.boxToCellRange(box, false, range)) fc_out_log::fail();  // the triangle leaves the grid
  const Ijk n = grid.cells.hi;
  // The range takes the cell beyond a box ending on a grid plane; no cell
  // beyond the grid.
  for (std::int32_t i = range.lo[0]; i < std::min(range.hi[0], n[0]); ++i)
    for (std::int32_t j = range.lo[1]; j < std::min(range.hi[1], n[1]); ++j)
      for (std::int32_t k = range.lo[2]; k < std::min(range.hi[2], n[2]); ++k)
        visit(linear(n, i, j, k), Ijk{i, j, k});
}

void cornerPoints(const Cell& cell, int face, Node<R3>* (&nodes)[3], R3 (&points)[3]) {
  for (int c = 0; c < 3; ++c) {
    nodes[c] = cell.node(fc_tet::faceNode[face][c]);
    if (nodes[c] == nullptr) fc_out_log::fail();
    points[c] = nodes[c]->point;
  }
}

// The cells the boundary faces cut, with one record per (face, cell). False
// when interrupted.
bool markCutCells(TripoleOrtoMesh<R3>& grid, Mesh& mesh, std::vector<Contribution>& records) {
  const double margin = 0.1 * grid.h;
  const de_list* cells = mesh.cells->children();
  if (cells == nullptr) return true;
  const double count = 1.1 * double(cells->count);
  std::uint64_t number = 0;
  for (DE* child : *cells) {
    if (number % 100 == 0) {
      fc_run_control::setStageFraction(double(number) / count);
      if (fc_run_control::isInterrupted()) return false;
    }
    ++number;
    const Cell& cell = *static_cast<const Cell*>(child);
    for (int f = 0; f < 4; ++f) {
      if (cell.neighbours[f].cell != nullptr) continue;
      Contribution record;
      R3 p[3];
      cornerPoints(cell, f, record.corners, p);
      forCellsOfFace(grid, p, margin, [&](std::int64_t index, const Ijk& ijk) {
        rect<R3> box;
        if (!grid.tryCellBox(ijk, box)) return;
        box.inflate(margin);
        double area = 0.0;
        R3 centroid;
        if (!fc_geom_intersection::clipTriangleByBox(true, box, p[0], p[1], p[2], &area, &centroid)) return;
        grid.indexMap[std::size_t(index)] = kSurface;
        record.cellIndex = std::int32_t(index);
        record.area = area;
        record.centroid = centroid;
        records.push_back(record);
      });
    }
  }
  return true;
}

// The cells the flood did not reach and that no cut cell claims are inside
// when an interior face of the mesh reaches into them; the others are outside.
void confirmInside(TripoleOrtoMesh<R3>& grid, Mesh& mesh) {
  bool any = false;
  for (std::int32_t& entry : grid.indexMap)
    if (entry == kUnset) {
      entry = kCandidate;
      any = true;
    }
  if (!any) return;
  const double margin = 0.01 * grid.h;
  if (const de_list* cells = mesh.cells->children())
    for (DE* child : *cells) {
      const Cell& cell = *static_cast<const Cell*>(child);
      for (int f = 0; f < 4; ++f) {
        if (cell.neighbours[f].cell == nullptr) continue;
        Node<R3>* nodes[3];
        R3 p[3];
        cornerPoints(cell, f, nodes, p);
        forCellsOfFace(grid, p, margin, [&](std::int64_t index, const Ijk& ijk) {
          std::int32_t& entry = grid.indexMap[std::size_t(index)];
          if (entry != kCandidate) return;
          rect<R3> box;
          if (!grid.tryCellBox(ijk, box)) return;
          box.inflate(margin);
          if (fc_geom_intersection::clipTriangleByBox(true, box, p[0], p[1], p[2]) ||
              !fc_geom_classify::classifyPointTet(cell, box.centre()))
            entry = kUnset;
        });
      }
    }
  for (std::int32_t& entry : grid.indexMap)
    if (entry == kCandidate) entry = kOutside;
}

// Each cut cell's frame: the corner frames of the triangles crossing it,
// each weighted by its barycentric coordinate at the part's centroid times
// the part's area, averaged into a fresh volume frame and locked. False when
// interrupted.
bool setCutCellFrames(TripoleOrtoMesh<R3>& grid, std::int32_t cut, const std::vector<Contribution>& records) {
  // The records grouped by the position of their cell.
  std::vector<std::int32_t> first(std::size_t(cut) + 1, 0);
  for (const Contribution& record : records) {
    const std::int32_t position = grid.indexMap[std::size_t(record.cellIndex)];
    if (position < 0 || position >= cut) fc_out_log::fail();
    ++first[std::size_t(position) + 1];
  }
  for (std::size_t p = 0; p < std::size_t(cut); ++p) first[p + 1] += first[p];
  std::vector<std::int32_t> order(records.size());
  {
    std::vector<std::int32_t> next(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < records.size(); ++r)
      order[std::size_t(next[std::size_t(grid.indexMap[std::size_t(records[r].cellIndex)])]++)] = std::int32_t(r);
  }
  std::vector<const tripole<R3>*> frames;
  std::vector<double> weights;
  tripole<R3> work;
  for (std::int32_t p = 0; p < cut; ++p) {
    if (p % 100 == 0) {
      fc_run_control::setStageFraction(double(p) / double(cut));
      if (fc_run_control::isInterrupted()) return false;
    }
    const std::int32_t begin = first[std::size_t(p)], end = first[std::size_t(p) + 1];
    if (begin == end) fc_out_log::fail();  // a cut cell without a triangle
    frames.clear();
    weights.clear();
    for (std::int32_t r = begin; r < end; ++r) {
      const Contribution& record = records[std::size_t(order[std::size_t(r)])];
      double b[3];
      fc_geom::barycentricCoordinates(record.centroid, record.corners[0]->point, record.corners[1]->point,
                                      record.corners[2]->point, b);
      for (int c = 0; c < 3; ++c) {
        frames.push_back(&record.corners[c]->frame);
        weights.push_back(b[c] * record.area);
      }
    }
    work.reset(TRIPOLE_VOLUME, false);
    fc_tripole::averageTripoles(frames, 2, true, true, false, false, work, weights);
    if (work.type < TRIPOLE_FEATURE || work.type > TRIPOLE_RIDGE_PEAK) work.flags |= TRIPOLE_LOCKED;
    grid.cellStore[std::size_t(p)].unit.frame.assign(work);
  }
  return true;
}

}  // namespace

std::int32_t fillTripoleOrtoMesh(TripoleOrtoMesh<R3>* grid, Mesh* mesh) {
  try {
    if (grid == nullptr || mesh == nullptr || mesh->cells == nullptr) fc_out_log::fail();
    if (grid->storedCellCount != 0 || !grid->cells.isDefined()) fc_out_log::fail();
    fc_run_control::setStageFraction(0.0);
    std::fill(grid->indexMap.begin(), grid->indexMap.end(), kUnset);

    // Classification.
    std::vector<Contribution> records;
    SubRanges ranges;
    ranges.push(0.0, 0.21);
    if (!markCutCells(*grid, *mesh, records)) return 0;
    grid_fill::floodOutside(*grid);
    confirmInside(*grid, *mesh);
    const std::int32_t cut =
        grid_fill::placeRecords(*grid, TOC_SURFACE_INTERSECTED | TOC_VOLUME_INTERSECTED, true).cut;
    for (std::int32_t& entry : grid->indexMap)
      if (entry < 0) entry = -1;
    grid_fill::measureLayers(*grid);
    ranges.pop();

    // Frames.
    const std::int32_t n = grid->storedCellCount;
    ranges.push(0.21, 1.0);
    ranges.push(0.0, 0.5);
    if (!setCutCellFrames(*grid, cut, records)) return n;
    std::vector<Contribution>().swap(records);
    ranges.pop();
    ranges.push(0.5, 1.0);
    defineGridTripoles(grid);
    ranges.pop();
    ranges.pop();
    fc_run_control::setStageFraction(1.0);
    return n;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.381155");
  }
}

std::int64_t defineGridTripoles(TripoleOrtoMesh<R3>* grid) {
  try {
    if (grid == nullptr) fc_out_log::fail();
    FrameGridView view = grid->frameView();
    return fc_tripole::defineOrtoMeshTripoles(view);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.3812315");
  }
}

TripoleOrtoMesh<R3>* defineVolumeTripoles(Mesh* mesh, double cellSize) {
  try {
    if (mesh == nullptr || mesh->nodes == nullptr) fc_out_log::fail();
    const rect<R3> box = mesh->nodes->box3();
    std::unique_ptr<TripoleOrtoMesh<R3>> grid(TripoleOrtoMesh<R3>::create(box, cellSize));
    if (!grid) {
      // The number of cells asked for, counted as the grid would lay them.
      double cells = 1.0;
      for (double e : {box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z})
        cells *= std::trunc(e / cellSize) + 4.0;
      std::string text;
      fc_string::format(text, "!!! Volume grid of %.0f cells exceeds what the grid supports.", cells);
      fc_mesh3::reportAlert(text);
      return nullptr;
    }
    fillTripoleOrtoMesh(grid.get(), mesh);
    if (fc_run_control::isInterrupted()) return nullptr;
    return grid.release();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_orto_mesh.3833305");
  }
}

}  // namespace fc_orto_mesh

namespace fc_mesh_measure {

std::uint64_t countMarkedGridAtoms(const TripoleOrtoMesh<R3>* grid) {
  try {
    std::uint64_t count = 0;
    if (grid == nullptr) return 0;
    for (const auto& record : grid->cellStore)
      for (const atom<R3>* a : record.unit.atoms)
        if ((a->flags & ATOM_NODE_PROTOTYPE_INTERNAL) != 0) ++count;
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_measure.1175720");
  }
}

}  // namespace fc_mesh_measure
