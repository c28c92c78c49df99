#pragma once
// Sizing: the linear size h of a meshing run from the caller's wishes (a size
// or cell counts), bounded by the configuration's cell-count limits, with the
// predicted number of cells; and the size field of the surface pipeline: node
// sizes from h and the caller's size function, limited by curvature, graded
// between neighbours and scaled for subdivision. A node's size is its
// frame's float size, an atom's the size of its own frame; arithmetic is in
// double.
//
//   SizingParameters p;
//   p.h = 1.0;
//   SizingResult r;
//   std::int64_t cells = 0;
//   fc_lsize::predictSurfaceSizing(MM_TRI_ORTO, surface, &p, r, &cells);  // area 100: cells 190

#include <cstdint>
#include <optional>

#include "core/type_id.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/topology/frame_grid.h"

// The sizing wishes of a request; an empty member was not asked for.
struct SizingParameters {
  std::optional<double> h;       // linear size
  std::optional<double> hMin;    // smallest linear size
  std::optional<double> hRatio;  // smallest size as a ratio of h; -1 for none
  std::optional<int> cells;      // target cell count
  std::optional<int> cellsMin;   // lower bound of the cell count (0: none)
  std::optional<int> cellsMax;   // upper bound of the cell count
};

namespace fc_lsize {

// Result codes of the predictions.
enum PredictionResult : int {
  PREDICTION_DONE = 1,
  PREDICTION_NO_SIZE = -1,      // the parameters do not allow a size
  PREDICTION_ZERO_AREA = -2,    // no faces or zero area
  PREDICTION_ZERO_VOLUME = -3,  // zero enclosed volume (volume methods)
};

// False at the first rule the wishes break: cells <= 0, cells_min < 0,
// cells_max <= 0, h or h_min not a finite value > 0, h_ratio not a finite
// value <= 1, cells_min > cells, cells_max < cells, cells_min > cells_max,
// both cells and h. With report, the broken rule is told in a warning that
// names the parameter and its value.
bool checkSizingParameters(const SizingParameters& params, bool report = false);

// Fills result (h, hMinRatio, area) for a surface method (0 tri_orto, 1
// quad) and, when asked, the predicted number of cells. Without params the
// size is the edge of an equilateral triangle of the mean face area and no
// count is written. Answers a PredictionResult; fails for another method.
int predictSurfaceSizing(int method, const Facet<R3>& surface, const SizingParameters* params, SizingResult& result,
                         std::int64_t* predicted);
// The same for a volume method (2 tet_orto, 3 hex), which also fills the
// enclosed volume and predicts the number of volume cells.
int predictVolumeSizing(int method, const Facet<R3>& surface, const SizingParameters* params, SizingResult& result,
                        std::int64_t* predicted);

// The caller's size ratio at the point of the run (asked at the caller's
// coordinates of it, fc_mesh::callerPoint) for the size h; 1.0 where the
// caller gives none (no function, a ratio <= 0, or a failing function).
double userSizeRatio(const R3& point, double h);

// Every node's size := h x userSizeRatio at the node.
void setNodeSizes(Facet<R3>& surface, double h);
// The volume frame grid (surface/topology/frame_grid.h): every stored
// cell's frame size := h x userSizeRatio at the cell's centre, cells in
// ascending linear index.
void setGridCellSizes(const FrameGridView& grid, double h);
// The atoms of the grid's cells (cells in ascending linear index, atoms in
// list order) that carry ATOM_NODE_PROTOTYPE_BOUNDARY without a positive
// size get h x userSizeRatio at their position; the others keep theirs.
void setVolumeAtomSizes(const FrameGridView& grid, double h);

// Every node's size := size x factor.
void scaleNodeSizes(Facet<R3>& surface, double factor);
// The size of every atom on a face := size x factor.
void scaleFaceAtomSizes(Facet<R3>& surface, double factor);

// Lowers the sizes of nodes whose frames carry principal curvatures so that
// chords_per_circle chords span a circle of the larger curvature radius (and
// aspect_ratio times fewer the smaller one), never below
// h_ratio_curvature_min times the size before (both limits together).
// Nothing when chords_per_circle < 1. Returns the smallest size that floor
// lets a node reach: h_ratio_curvature_min times the smallest node size
// before the limits; 0 when the limits are off or set no floor.
double limitSizesByCurvature(Facet<R3>& surface);

// One pass: every neighbour of a node is lowered to 1.2 times the node's
// size as it was before the pass.
void gradeNodeSizes(Facet<R3>& surface);

}  // namespace fc_lsize
