/*
 * Turns sizing parameters into a global size h and spreads sizes over the mesh. The two
 * predictions derive h from the surface area or enclosed volume and a requested size or cell
 * count, clamped by system and user cell bounds. Further functions set node, grid-cell or boundary
 * atom sizes to h times the caller's ratio at each point, or scale existing sizes. Curvature
 * limits then shrink node sizes toward a chord length per circle, and grading caps each node's
 * neighbours at 1.2 times its size. All of them write sizes as float into the frames.
 */
#include "surface/pipeline/sizing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "core/elements.h"
#include "core/math.h"
#include "core/mesh.h"
#include "core/ring.h"
#include "geometry/geom_measure.h"
#include "services/argument.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/method_names.h"
#include "surface/pipeline/model_frame.h"
#include "surface/topology/atom.h"

namespace fc_lsize {

namespace {

const Config& config() { return fc_sys::sysEnv().configuration; }

// Zero when the surface has no face list or the list is empty; callers treat zero as a degenerate
// surface.
std::uint64_t faceCount(const Facet<R3>& surface) {
  const de_list* list = surface.faces != nullptr ? surface.faces->children() : nullptr;
  return list != nullptr ? list->count : 0;
}

// The doubled area may come back signed, so it is halved and taken as a magnitude.
double surfaceArea(const Facet<R3>& surface) { return std::fabs(fc_geom::facetDoubledArea(surface) / 2.0); }

// The edge of an equilateral triangle of the mean face area.
double meanTriangleEdge(double area, std::uint64_t faces) {
  // An equilateral triangle of edge s has area s²·√3/4, solved for s. For example, area √3 over 4
  // faces gives s² = 4√3/(√3·4) = 1, so s = 1.
  return std::sqrt(4.0 * area / (std::sqrt(3.0) * static_cast<double>(faces)));
}

double minRatio(const SizingParameters& params, double h) {
  double ratio = -1.0;
  if (params.hMin)
    ratio = *params.hMin / h;
  else if (params.hRatio)
    ratio = *params.hRatio;
  return ratio > 1.0 ? 1.0 : ratio;
}

// The bounds cap the count at the configured maximum (at most 1e9), so the
// rounded count fits an int; the caller widens it before multiplying.
std::int64_t roundedCount(double cells) { return fc_math::roundToInt(cells); }

// surface.nodes is dereferenced unchecked; only a missing child list is tolerated.
template <class Visit> void forEachNode(Facet<R3>& surface, Visit&& visit) {
  if (const de_list* list = surface.nodes->children())
    for (DE* child : *list) visit(*static_cast<Node<R3>*>(child));
}

// The size after one curvature limit s: s when it is smaller, but never
// below the factor L of the size the node had before the limits (when
// L > 0). The floor is that of the size before both limits: a second limit
// measured from a size the first one floored would go on to L times L.
double limitedSize(double size, double s, double before, double L) {
  // A limit s at or above the current size leaves it unchanged, and so does a NaN s. For example,
  // size 1, s 0.3, before 1 and L 0.5: 0.3 lies below the floor 0.5, so the result is 0.5.
  if (!(s / size < 1.0)) return size;
  return (L > 0.0 && L > s / before) ? before * L : s;
}

}  // namespace

// Checks stop at the first broken rule and return false; the refusal message is only issued when
// report is set.
bool checkSizingParameters(const SizingParameters& p, bool report) {
  try {
    using fc_argument::outOfRange;
    using fc_argument::subject;
    const auto broken = [report](const std::string& what, const std::string& problem) {
      if (report) fc_argument::refuse(what, problem);
      return false;
    };
    // A size is a finite value above 0; h_ratio a finite value of 1 or less.
    const auto sizeProblem = [](double v) { return std::isfinite(v) ? outOfRange("above 0") : "not a finite number"; };
    // Single values are checked first, then the pairwise order cells_min ≤ cells ≤ cells_max, then
    // the exclusion of h with cells.
    if (p.cells && *p.cells <= 0) return broken(subject("cells", *p.cells), outOfRange(1, INT_MAX, true));
    if (p.cellsMin && *p.cellsMin < 0) return broken(subject("cells_min", *p.cellsMin), outOfRange(0, INT_MAX, true));
    if (p.cellsMax && *p.cellsMax <= 0) return broken(subject("cells_max", *p.cellsMax), outOfRange(1, INT_MAX, true));
    if (p.h && !(*p.h > 0.0 && std::isfinite(*p.h))) return broken(subject("h", *p.h), sizeProblem(*p.h));
    if (p.hMin && !(*p.hMin > 0.0 && std::isfinite(*p.hMin))) return broken(subject("h_min", *p.hMin), sizeProblem(*p.hMin));
    if (p.hRatio && !(*p.hRatio <= 1.0 && std::isfinite(*p.hRatio))) {
      return broken(subject("h_ratio", *p.hRatio),
                    std::isfinite(*p.hRatio) ? outOfRange(-INFINITY, 1.0, false) : "not a finite number");
    }
    if (p.cells && p.cellsMin && *p.cellsMin > *p.cells)
      return broken(subject("cells_min", *p.cellsMin), outOfRange(0, *p.cells, true));
    if (p.cells && p.cellsMax && *p.cellsMax < *p.cells)
      return broken(subject("cells_max", *p.cellsMax), outOfRange(*p.cells, INT_MAX, true));
    if (p.cellsMin && p.cellsMax && *p.cellsMin > *p.cellsMax)
      return broken(subject("cells_min", *p.cellsMin), outOfRange(0, *p.cellsMax, true));
    if (p.cells && p.h) return broken(subject("h", *p.h), "not to be given together with " + subject("cells", *p.cells));
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.120333254");
  }
}

int predictSurfaceSizing(int method, const Facet<R3>& surface, const SizingParameters* params, SizingResult& result,
                         std::int64_t* predicted) {
  try {
    // Only the two surface methods are accepted; any other is an internal failure.
    if (method != fc_mesh::MM_TRI_ORTO && method != fc_mesh::MM_QUAD) fc_out_log::fail();
    const double A = surfaceArea(surface);
    const std::uint64_t n = faceCount(surface);
    // Without parameters, h is the edge of an equilateral triangle of the mean face area, and no
    // minimum ratio applies.
    if (params == nullptr) {
      if (A == 0.0 || n == 0) return PREDICTION_ZERO_AREA;
      result.area = A;
      result.h = meanTriangleEdge(A, n);
      result.hMinRatio = -1.0;
      return PREDICTION_DONE;
    }
    if (!checkSizingParameters(*params)) return PREDICTION_NO_SIZE;
    if (!params->h && !params->cells) return PREDICTION_NO_SIZE;
    if (n == 0 || A == 0.0) return PREDICTION_ZERO_AREA;

    // A cell of size h covers 1.05 c h^2; the system bounds use the
    // tri_orto factor for both methods.
    const double c = method == fc_mesh::MM_TRI_ORTO ? 0.5 : 1.0;
    // The system bounds read limits from the configuration with default 1. The factor 0.525 equals
    // 1.05·0.5, so both methods are bounded with the triangle factor.
    double lo = std::sqrt(A / (0.525 * config().getInt("num_faces_max_sys", 1)));
    double hi = std::sqrt(A / (0.525 * config().getInt("num_faces_min_sys", 1)));
    if (params->cellsMax) lo = std::max(lo, std::sqrt(A / (1.05 * c * *params->cellsMax)));
    if (params->cellsMin && *params->cellsMin > 0) hi = std::min(hi, std::sqrt(A / (1.05 * c * *params->cellsMin)));
    // For example, area 100, triangle factor 0.5 and 200 cells give h = √(100/105) ≈ 0.976.
    double h = params->h ? *params->h : std::sqrt(A / (1.05 * c * *params->cells));
    h = std::min(h, hi);
    // Because lo is applied after hi, a lower bound above the upper one decides h.
    h = std::max(h, lo);  // when the bounds cross, the lower one wins

    result.h = h;
    result.hMinRatio = minRatio(*params, h);
    result.area = A;
    // The predicted count comes from the clamped h, so it can differ from the requested cells.
    if (predicted != nullptr) *predicted = roundedCount(A / (1.05 * c * h * h));
    if (!(h > 0.0)) fc_out_log::fail();
    return PREDICTION_DONE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1203197254");
  }
}

int predictVolumeSizing(int method, const Facet<R3>& surface, const SizingParameters* params, SizingResult& result,
                        std::int64_t* predicted) {
  try {
    if (method != fc_mesh::MM_TET_ORTO && method != fc_mesh::MM_HEX) fc_out_log::fail();
    const double A = surfaceArea(surface);
    const std::uint64_t n = faceCount(surface);
    if (params == nullptr) {
      if (A == 0.0 || n == 0) return PREDICTION_ZERO_AREA;
      result.area = A;
      result.h = meanTriangleEdge(A, n);
      result.hMinRatio = -1.0;
      const double V0 = std::fabs(fc_geom::facetVolume6(surface) / 6.0);
      if (V0 == 0.0) return PREDICTION_ZERO_VOLUME;
      result.volume = V0;
      return PREDICTION_DONE;
    }
    if (!checkSizingParameters(*params)) return PREDICTION_NO_SIZE;
    if (!params->h && !params->cells) return PREDICTION_NO_SIZE;
    if (n == 0 || A == 0.0) return PREDICTION_ZERO_AREA;
    const double V = std::fabs(fc_geom::facetVolume6(surface) / 6.0);
    if (V == 0.0) return PREDICTION_ZERO_VOLUME;

    // A cell of size h fills f h^3; the system bounds use the tet_orto factor.
    const double f = method == fc_mesh::MM_TET_ORTO ? 0.2 : 0.85;
    // These are the volume analogue of the surface bounds, using cube roots and the tet factor
    // 0.2.
    double lo = std::cbrt(V / (0.2 * config().getInt("num_cells_max_sys", 1)));
    double hi = std::cbrt(V / (0.2 * config().getInt("num_cells_min_sys", 1)));
    if (params->cellsMax) lo = std::max(lo, std::cbrt(V / (f * *params->cellsMax)));
    if (params->cellsMin && *params->cellsMin > 0) hi = std::min(hi, std::cbrt(V / (f * *params->cellsMin)));
    // For example, volume 1000, factor 0.2 and 1000 cells give h = ∛5 ≈ 1.71.
    double h = params->h ? *params->h : std::cbrt(V / (f * *params->cells));
    h = std::min(h, hi);
    h = std::max(h, lo);

    result.h = h;
    result.hMinRatio = minRatio(*params, h);
    result.area = A;
    result.volume = V;
    if (predicted != nullptr) *predicted = roundedCount(V / (f * h * h * h));
    if (!(h > 0.0)) fc_out_log::fail();
    return PREDICTION_DONE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1203197254");
  }
}

double userSizeRatio(const R3& point, double h) {
  const R3 at = fc_mesh::callerPoint(point);
  // A non-positive ratio from the caller function is replaced by 1, leaving the size at h.
  const double ratio = fc_run_control::callerFunction_USF_GetRatio(at.x, at.y, at.z, h);
  return ratio > 0.0 ? ratio : 1.0;
}

void setNodeSizes(Facet<R3>& surface, double h) {
  try {
    forEachNode(surface, [&](Node<R3>& node) {
      node.frame.size = static_cast<float>(h * userSizeRatio(node.point, h));
    });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1203197254");
  }
}

namespace {

// visit(cell) for each stored cell of the grid in ascending linear index.
template <class Visit> void forEachGridCell(const FrameGridView& grid, Visit&& visit) {
  const std::int64_t count = grid.linearCount();
  for (std::int64_t index = 0; index < count; ++index) {
    // A negative entry or one past the cell array marks an index with no stored cell, which is
    // skipped.
    const std::int32_t position = grid.indexMap[index];
    if (position >= 0 && std::size_t(position) < grid.cells.size()) visit(grid.cells[std::size_t(position)]);
  }
}

}  // namespace

void setGridCellSizes(const FrameGridView& grid, double h) {
  try {
    forEachGridCell(grid, [&](const FrameGridCell& cell) {
      cell.frame->size = static_cast<float>(h * userSizeRatio(cell.centre, h));
    });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1203193254");
  }
}

void setVolumeAtomSizes(const FrameGridView& grid, double h) {
  try {
    forEachGridCell(grid, [&](const FrameGridCell& cell) {
      for (atom<R3>* a : *cell.atoms)
        if ((a->flags & ATOM_NODE_PROTOTYPE_BOUNDARY) != 0 && !(a->frame.size > 0.0f))
          a->frame.size = static_cast<float>(h * userSizeRatio(a->position.point, h));
    });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1203197254");
  }
}

void scaleNodeSizes(Facet<R3>& surface, double factor) {
  try {
    forEachNode(surface, [&](Node<R3>& node) { node.frame.size = static_cast<float>(node.frame.size * factor); });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1203197254");
  }
}

void scaleFaceAtomSizes(Facet<R3>& surface, double factor) {
  try {
    if (const de_list* list = surface.faces->children())
      for (DE* child : *list)
        for (atom<R3>* a : static_cast<Face<R3>*>(child)->atoms)
          a->frame.size = static_cast<float>(a->frame.size * factor);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1203197254");
  }
}

double limitSizesByCurvature(Facet<R3>& surface) {
  try {
    const Config& cfg = config();
    const int N = cfg.chordsPerCircle;
    // A chord count below 1 disables the curvature limits and the returned minimum.
    if (N < 1) return 0.0;
    const double L = cfg.hRatioCurvatureMin;
    double smallest = std::numeric_limits<double>::infinity();
    double R = cfg.aspectRatio;
    // An aspect ratio at or near zero turns the second limit off. One below 1 is inverted, so 0.5
    // becomes 2.
    const bool secondLimit = R > 1e-100;
    if (secondLimit && R < 1.0) R = 1.0 / R;
    const double circle = 2.0 * fc_math::pi;
    forEachNode(surface, [&](Node<R3>& node) {
      const double before = node.frame.size;
      smallest = std::min(smallest, before);
      // A full surface frame with curvatures: the frames that have
      // principal curvatures.
      double largest = 0.0;
      // Nodes without principal curvatures keep their size but still count toward the smallest
      // size.
      if (!node.frame.getMaxAbsCurvature(largest)) return;
      const double a1 = std::fabs(node.frame.k1);
      const double a2 = std::fabs(node.frame.k2);
      double size = before;
      const double kmin = std::min(a1, a2);
      // The smaller curvature allows N chords per full circle of radius 1/k. For example, k = 0.1
      // and N = 20 give 2π·10/20 ≈ 3.14.
      if (kmin > 1e-100) size = limitedSize(size, (1.0 / kmin) * circle / N, before, L);
      if (secondLimit) {
        const double kmax = std::max(a1, a2);
        // Along the larger curvature the chord may be R times longer. The floor stays L times the
        // size from before both limits.
        if (kmax > 1e-100) size = limitedSize(size, (1.0 / kmax) * circle * R / N, before, L);
      }
      node.frame.size = static_cast<float>(size);
    });
    // Returns L times the smallest size before limiting, or 0 when L or that size gives no usable
    // floor.
    return L > 0.0 && smallest > 0.0 && std::isfinite(smallest) ? L * smallest : 0.0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1208454");
  }
}

// A single pass caps each neighbour at 1.2 times the node's size from before the pass. For
// example, adjacent sizes 1 and 3 become 1 and 1.2; chains are not propagated further.
void gradeNodeSizes(Facet<R3>& surface) {
  try {
    // The limits come from the sizes before the pass, so the order of the
    // walk does not matter.
    std::vector<float> before;
    before.reserve(surface.nodes->childCount());
    forEachNode(surface, [&](Node<R3>& node) { before.push_back(node.frame.size); });
    std::size_t i = 0;
    forEachNode(surface, [&](Node<R3>& node) {
      // The index into before relies on both walks visiting the nodes in the same order with no
      // node added between them.
      const double limit = 1.2 * before[i++];
      fc_ring::forEachNeighbour(&node, [&](Node<R3>* next) {
        if (next != nullptr && next->frame.size > limit) next->frame.size = static_cast<float>(limit);
      });
    });
  } catch (...) {
    fc_out_log::rethrowTagged("fc_lsize.1208454");
  }
}

}  // namespace fc_lsize
