#pragma once
// The caller's parametric surface: patches 1 .. n of points (u, v) in the
// unit square, asked through fc_run_control::callerFunction_PS_GetPoint.
// discretiseParametricSurface turns them into a triangle facet whose nodes
// remember their (patch, u, v); projectToPatch gives a new point between such
// nodes its patch position, and principalCurvatureDirections the frame
// direction of such a node. The last two reach the surface topology through
// surface/topology/parametric_seam.h, installed when the library loads.
//
// Patch sides, each run in increasing parameter t:
//   side 0: v = 0, (t, 0)   side 1: u = 1, (1, t)
//   side 2: v = 1, (t, 1)   side 3: u = 0, (0, t)

#include <cstdint>
#include <memory>

#include "core/elements.h"
#include "core/math.h"
#include "core/mesh.h"

namespace fc_parsurface {

// A sample of a side's arc-length table.
struct SideSample {
  double param = 0.0;
  double arcLength = 0.0;
  R3 point;
};

// The point of the patch at (u, v), in the frame of the run
// (fc_mesh::runPoint); false when u or v lies outside [0, 1] or the caller
// gives no point.
bool patchPoint(int patch, double u, double v, R3& out);

// The point of a patch side at t; a side outside 0..3 is an internal error.
bool patchSidePoint(int patch, int side, double t, R3& out);

// The length of the polyline of n chords (1 when n is 0) along the straight
// parameter line from -> to, the last point exactly at to; the shortest and
// the longest chord on request. False when a point is missing.
bool parameterLineLength(int patch, const R2& from, const R2& to, std::int64_t n, double& length,
                         double* shortest = nullptr, double* longest = nullptr);

// parameterLineLength along a side; a side outside 0..3 is an internal error.
bool patchSideLength(int patch, int side, std::int64_t n, double& length, double* shortest = nullptr,
                     double* longest = nullptr);

// A facet of all patches gridded at about h (positive, finite), each patch on
// its own (patch boundaries are not joined), every node with its (patch, u,
// v); null, after a message that says which, when the caller has no patch, a
// patch has no point at (0, 0) or at a grid point, or the grids would have
// more faces than num_faces_max_sys. The sides that the caller maps onto one
// point are collapsed (collapsePointSides).
std::unique_ptr<Facet<R3>> discretiseParametricSurface(double h);

// The two steps of discretiseParametricSurface, for a run that moves the grid
// into its own frame before the border edges are judged (fc_mesh::ModelFrame):
// the grid as it is, and the collapse of the border edges whose ends coincide
// (fc_mesh::correctSurface, mode 1) with its message when message_level > 0.
// *overBudget (when given) tells whether a null grid was refused for
// num_faces_max_sys.
std::unique_ptr<Facet<R3>> gridParametricSurface(double h, bool* overBudget = nullptr);
void collapsePointSides(Facet<R3>& facet);

// The patch position of target, a point that the face a b c (c null: the
// edge a b) will hold: interpolated from the corners' positions, on a face
// refined toward the patch point nearest the target. False when a lies on no
// patch, the corners lie on different patches, or the position leaves the
// unit square.
bool projectToPatch(const R3& target, const Node<R3>* a, const Node<R3>* b, const Node<R3>* c,
                    ParametricPosition& out);

// The gradient over (u, v) of the distance from the patch point to target,
// by one-sided differences of 0.001; false when a point is missing.
bool distanceGradient(const ParametricPosition& position, const R3& target, R2& gradient);

// The curvature vector of the patch along the parameter direction d at the
// position, by central differences 0.001 long (shifted inward at a side),
// and on request the unit tangent along d. False when a point is missing or
// two of the three coincide.
bool curvatureVectorAlong(const ParametricPosition& position, const R2& d, R3& curvature, R3* tangent = nullptr);

// The node's first principal direction (unit, tangent to the patch, x >= 0),
// the normal curvature along it (k1) and along the perpendicular parameter
// direction (k2, 0 when that can't be had). False when the node lies on no
// patch, has no normal, or no direction can be measured.
bool principalCurvatureDirections(Node<R3>* node, R3& direction, double& k1, double& k2);

// (u, v) of target from the corners' positions by its barycentric weights.
R2 interpolateTriangleUV(const R3& target, const Node<R3>& a, const Node<R3>& b, const Node<R3>& c);

// (u, v) of target from the ends' positions by inverse-distance weights.
R2 interpolateEdgeUV(const R3& target, const Node<R3>& a, const Node<R3>& b);

}  // namespace fc_parsurface
