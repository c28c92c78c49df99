/*
 * Computes unit normals for a surface mesh and for the caller's parametric surface. Edge and node
 * normals are built from the faces' own unit normals. An edge takes its single face's normal or
 * the normalised sum of two. A node takes the corner-angle-weighted mean gathered by NormalSum,
 * either over a given face list or over the faces linked into the node's ring. nodeNormal chooses
 * by frame type between a normal stored in the frame, a parametric normal and that face mean, and
 * stores what it computes for surface and feature frames. Parametric normals are the cross product
 * of two difference tangents taken through the caller's point function.
 */
#include "geometry/geom_normal.h"

#include <cmath>

#include "core/elements.h"
#include "core/ring.h"
#include "services/out_log.h"
#include "services/run_control.h"

namespace {

// Running sums for the angle-weighted mean. s adds angle times unit normal, w adds the angles, and
// count counts only the faces that had a normal. A face whose unitNormal fails adds nothing, so
// count can stay 0 even after faces were visited.
struct NormalSum {
  R3 s{};
  double w = 0.0;
  int count = 0;
  void add(const Face<R3>& face, int corner) {
    R3 n;
    if (!face.unitNormal(n)) return;
    const double a = face.cornerAngle(corner);
    s = fc_math::add(s, fc_math::scale(a, n));
    w += a;
    ++count;
  }
};

// Asks the caller's point function for the point at (u, v) on the patch. On failure it returns
// false and leaves out unchanged.
bool queryPoint(int patch, double u, double v, R3& out) {
  double x = 0.0, y = 0.0, z = 0.0;
  if (!fc_run_control::callerFunction_PS_GetPoint(patch, u, v, &x, &y, &z)) return false;
  out = R3{x, y, z};
  return true;
}

inline bool inUnitRange(double t) { return t >= 0.0 && t <= 1.0; }

}  // namespace

namespace fc_geom_normal {

bool edgeNormal(const Node<R3>& a, const Node<R3>& b, R3& out) {
  try {
    const EdgeFaces sides(const_cast<Node<R3>*>(&a), const_cast<Node<R3>*>(&b), 0);
    if (!sides.hasFace()) return false;
    R3 n[2];
    int count = 0;
    for (const FaceEdge& side : sides.side) {
      if (side.face == nullptr) continue;
      // A face beside the edge that has no unit normal fails the whole edge; it is not skipped.
      if (!side.face->unitNormal(n[count])) return false;
      ++count;
    }
    // One face: its unit normal as it is (scaling it again may move it by an ulp).
    if (count == 1) {
      out = n[0];
      return true;
    }
    // Two opposite normals sum to zero, so setLength fails and the edge gets no normal.
    R3 sum = fc_math::add(n[0], n[1]);
    if (!fc_math::setLength(sum, 1.0)) return false;
    out = sum;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_normal.1532487");
  }
}

bool nodeNormalFromFaces(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces) {
  try {
    return nodeNormalAngleWeighted(node, out, faces);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_normal.1582487");
  }
}

bool nodeNormalAngleWeighted(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces) {
  try {
    return accumulateFaceNormals(node, out, faces);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_normal.1582482");
  }
}

bool accumulateFaceNormals(const Node<R3>& node, R3& out, const std::vector<Face<R3>*>* faces) {
  try {
    NormalSum sum;
    if (faces != nullptr) {
      // Each listed face must have the node as a corner, because cornerOf supplies the corner
      // whose angle weights that face's normal.
      for (const Face<R3>* f : *faces) sum.add(*f, f->cornerOf(&node));
    } else {
      const circular_connector* hub = &node.hub;
      // Each link after the hub is one use of the node. Only links owned by faces count, and
      // link->slot is the node's corner in that face.
      for (const circular_connector* link = hub->next; link != hub; link = link->next) {
        const DE* owner = link->owner;
        if (owner == nullptr || owner->typeId() != Face<R3>::kTypeId) continue;
        sum.add(*static_cast<const Face<R3>*>(owner), link->slot);
      }
    }
    if (sum.count == 0) return false;
    // Dividing by the angle sum leaves the direction unchanged. If every corner angle is 0, the
    // division gives non-finite values, which the next check turns into false.
    R3 s = fc_math::divScalar(sum.s, sum.w);
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return false;
    if (!fc_math::setLength(s, 1.0)) return false;
    out = s;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_normal.1582482");
  }
}

bool nodeNormal(Node<R3>& node, R3& out) {
  const int type = node.frame.type;
  // Surface and feature frames cache the normal. A stored normal is returned at once. Otherwise
  // the parametric normal is tried, but only when the node has a non-zero patch. If that is
  // skipped or fails, the face mean is used, and the result is stored.
  if (type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE) {
    if (node.frame.getNormal(out)) return true;
    R3 n;
    if (!(node.paramPos.patch != 0 && parametricNormal(node.paramPos, n)) &&
        !nodeNormalAngleWeighted(node, n))
      return false;
    node.frame.setNormal(n);
    out = n;
    return true;
  }
  if (type == TRIPOLE_VOLUME) return false;
  return nodeNormalAngleWeighted(node, out);
}

bool parametricTangent(const ParametricPosition& position, int i, R3& out) {
  if (i != 0 && i != 1) return false;
  ParametricPosition shifted = position;
  // t refers into the copy, so the step moves only the shifted position and never position itself.
  double& t = i == 0 ? shifted.u : shifted.v;
  double s = 1e-5;
  t += 1e-5;
  // Near the upper end the step goes backward. For example, u = 0.999995 plus 1e-5 passes 1, so u
  // becomes 0.999985 and s = -1e-5; dividing p1 - p0 by s keeps the tangent pointing toward
  // growing u.
  if (t > 1.0) {
    t -= 2e-5;
    s = -1e-5;
  }
  if (!inUnitRange(position.u) || !inUnitRange(position.v)) return false;
  R3 p0, p1;
  if (!queryPoint(position.patch, position.u, position.v, p0)) return false;
  if (!inUnitRange(shifted.u) || !inUnitRange(shifted.v)) return false;
  if (!queryPoint(shifted.patch, shifted.u, shifted.v, p1)) return false;
  // The difference quotient (p1 - p0) / s is not normalised, so its length follows the surface's
  // speed along the parameter.
  out = fc_math::scale(1.0 / s, fc_math::sub(p1, p0));
  return true;
}

bool parametricNormal(const ParametricPosition& position, R3& out) {
  if (position.patch == 0) return false;
  R3 tu, tv;
  if (!parametricTangent(position, 0, tu)) return false;
  if (!parametricTangent(position, 1, tv)) return false;
  // The order tu x tv decides which side of the surface the normal points to.
  R3 n = fc_math::cross(tu, tv);
  if (!fc_math::setLength(n, 1.0)) return false;
  out = n;
  return true;
}

}  // namespace fc_geom_normal
