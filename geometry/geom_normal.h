#pragma once
// Normals of a surface mesh: of an edge from the faces beside it, of a node as
// the angle-weighted mean of the normals of its faces (cached in the frames
// that keep a normal), and of the caller's parametric surface by finite
// differences through its point function.

#include <vector>

#include "core/math.h"
#include "core/type_id.h"

struct ParametricPosition;

namespace fc_geom_normal {

// Unit normal of the edge a-b: of its one face, or the normalised sum of its
// two faces' normals. False without a face, with a degenerate face beside it,
// or when the two normals cancel.
bool edgeNormal(const Node<R3>& a, const Node<R3>& b, R3& out);

// The angle-weighted node normal (logged entry point of the next).
bool nodeNormalFromFaces(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces = nullptr);

// The angle-weighted node normal (logged call of accumulateFaceNormals).
bool nodeNormalAngleWeighted(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces = nullptr);

// Mean of the unit normals of the node's faces (the given list, each of which
// must have the node as a corner, or else its ring), each weighted by the
// face's corner angle at the node, scaled to unit length. Degenerate faces
// count for nothing; false when none is left.
bool accumulateFaceNormals(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces = nullptr);

// The node's normal. Frames of type 1 and 2 answer their stored normal, or
// compute it (from the parametric surface when the node lies on one, else from
// its faces) and store it, which drops the frame's tangents; a stored normal
// is answered even after the mesh has moved. Type 6 has none (false); other
// types compute it from the faces each time.
bool nodeNormal(Node<R3>& node, R3& out);

// Difference tangent of the caller's surface along u (i = 0) or v (i = 1),
// with a step of 1e-5 (backward at the upper end, still pointing toward
// growing parameter). False outside [0, 1] (without a query) or when the
// caller's point function fails.
bool parametricTangent(const ParametricPosition& position, int i, R3& out);

// Unit normal t_u x t_v of the caller's surface; false for patch 0.
bool parametricNormal(const ParametricPosition& position, R3& out);

}  // namespace fc_geom_normal
