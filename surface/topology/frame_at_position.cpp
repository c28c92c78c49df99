/*
 * Builds a frame at a face-owned mesh position by dispatching on where the point lies: a vertex
 * copies its node frame, a face interior blends the corner frames, and an edge either builds an
 * edge frame or averages the frames of the two faces. tripoleOnEdge calls tripoleInFace once for
 * each face beside an ordinary edge, so the face rule also decides every edge that is neither
 * marked nor open. Each builder resets the output to a type with its normal set before handing it
 * to the frame_averaging functions, which refuse targets without one. alignTripole and
 * normalCurvature read or turn a single existing frame.
 */
#include "surface/topology/frame_at_position.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/geom_normal.h"
#include "services/out_log.h"
#include "surface/topology/frame_averaging.h"
#include "surface/topology/node_frames.h"

namespace fc_tripole {

namespace {

using fc_math::add;
using fc_math::cross;
using fc_math::dot;
using fc_math::scale;
using fc_math::sub;

bool isFull(const tripole<R3>& f) { return (f.flags & TRIPOLE_FULL_FRAME) != 0; }
bool isFullType1(const tripole<R3>& f) { return isFull(f) && f.type == TRIPOLE_SURFACE; }

// Fails rather than returning null, so callers can hold the corner by reference.
Node<R3>& corner(const Face<R3>& face, int i) {
  Node<R3>* node = face.cornerNode(i);
  if (node == nullptr) fc_out_log::fail();
  return *node;
}

// Appends v to the frame's explicit directions when it can be made unit.
void addDirectionIfUnit(tripole<R3>& frame, R3 v) {
  if (fc_math::setLength(v, 1.0)) frame.addExplicitDirection(v);
}

}  // namespace

bool tripoleAtPosition(int mode, const meshposition& position, tripole<R3>& out) {
  try {
    // Only face-owned positions are read; the owner pointer is cast to a face without further
    // checks.
    if (position.ownerKind != OWNER_FACE || position.owner == nullptr) fc_out_log::fail();
    Face<R3>& face = *static_cast<Face<R3>*>(position.owner);
    const int i = position.localIndex();
    switch (position.locationKind()) {
      case LOCATION_AT_VERTEX:
        if (i > 2) fc_out_log::fail();
        out.assign(corner(face, i).frame);
        return true;
      case LOCATION_ON_EDGE:
        return tripoleOnEdge(position, face, i, out);
      case LOCATION_IN_FACE:
        return tripoleInFace(mode, position, face, out);
      default:
        fc_out_log::fail();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1250530");
  }
}

bool tripoleInFace(int mode, const meshposition& position, Face<R3>& face, tripole<R3>& out) {
  try {
    if (mode != 1 && mode != 2) fc_out_log::fail();
    Node<R3>* corners[3] = {&corner(face, 0), &corner(face, 1), &corner(face, 2)};
    std::array<double, 3> weights;
    fc_geom::barycentricCoordinates(position.point, corners[0]->point, corners[1]->point, corners[2]->point,
                                    weights.data());
    // The weights are computed first, but any corner that is not full ends the call before the
    // output is touched.
    for (const Node<R3>* c : corners)
      if (!isFull(c->frame)) return false;

    R3 n{};
    if (mode == 1) {
      if (!face.unitNormal(n)) return false;
    } else {
      // A corner on a ridge keeps no surface normal in its frame: the face's
      // own stands in for it.
      R3 faceNormal{};
      bool haveFaceNormal = false;
      for (int i = 0; i < 3; ++i) {
        R3 cornerNormal;
        const int type = corners[i]->frame.type;
        if (type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE) {
          if (!fc_geom_normal::nodeNormal(*corners[i], cornerNormal)) fc_out_log::fail();
        } else {
          if (!haveFaceNormal) {
            if (!face.unitNormal(faceNormal)) return false;
            haveFaceNormal = true;
          }
          cornerNormal = faceNormal;
        }
        // The weighted sum is not yet unit; for example, weights (0.5, 0.5, 0) on two opposite
        // corner normals cancel, and setLength below then refuses.
        n = add(n, scale(weights[i], cornerNormal));
      }
    }
    if (!fc_math::setLength(n, 1.0)) return false;

    // The reset and setNormal must come first, because averageSurfaceTripoles returns 0 for a
    // target that is not surface-typed or has no normal set.
    out.reset(TRIPOLE_SURFACE, false);
    out.setNormal(n);
    const std::array<const tripole<R3>*, 3> frames = {&corners[0]->frame, &corners[1]->frame, &corners[2]->frame};
    // With all three corners full and no per-frame weight in mode 1, every corner should take
    // part, so any other count is treated as an internal error.
    if (averageSurfaceTripoles(frames, 1, false, true, true, true, out, weights) != 3) fc_out_log::fail();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1175550");
  }
}

bool tripoleOnEdge(const meshposition& position, Face<R3>& face, int e, tripole<R3>& out) {
  try {
    if (e < 0 || e > 2) fc_out_log::fail();
    Node<R3>& a = corner(face, e);
    Node<R3>& b = corner(face, (e + 1) % 3);
    if (!isFull(a.frame) || !isFull(b.frame)) return false;
    const R3 A = a.point;
    const R3 B = b.point;
    // Distinct ends keep dA + dB above zero, since P cannot be at distance zero from both.
    if (A == B) return false;
    const FaceEdge across = face.neighbours[e];
    Face<R3>* G = across.face;
    R3 nF, nG;
    if (!face.unitNormal(nF)) return false;
    if (G != nullptr && !G->unitNormal(nG)) return false;

    const R3& P = position.point;
    const double dA = fc_math::length(sub(P, A));
    const double dB = fc_math::length(sub(P, B));
    // The weights are inverse to distance: with dA = 1 and dB = 3 they are (0.75, 0.25), and P at
    // A gives (1, 0).
    const std::array<double, 2> weights = {dB / (dA + dB), dA / (dA + dB)};
    const std::array<const tripole<R3>*, 2> ends = {&a.frame, &b.frame};
    const std::uint64_t marks = face.edgeMarks[e];

    // An open edge takes this branch even without a ridge mark, which guarantees that G is
    // non-null in both later branches.
    if ((marks & MARK_RIDGE) != 0 || G == nullptr) {
      // A ridge or border edge: the ridge frame of its ends, leaving the edge
      // into each face beside it.
      out.reset(TRIPOLE_RIDGE, false);
      if (averageTripoles(ends, 1, true, true, true, true, out, weights) != 2) fc_out_log::fail();
      addDirectionIfUnit(out, cross(nF, sub(B, A)));
      if (G != nullptr) {
        // The edge is taken reversed, so that this cross product leads into G rather than into F.
        addDirectionIfUnit(out, cross(nG, sub(A, B)));
        const R3 CF = corner(face, (e + 2) % 3).point;
        const R3 CG = corner(*G, (across.edge + 2) % 3).point;
        defineEdgeVolumeDirections(out, B, CF, A, CG);
      }
    } else if ((marks & (MARK_RIDGE_USER | MARK_FEATURE_USER)) != 0) {
      out.reset(TRIPOLE_FEATURE, false);
      R3 n = add(nF, nG);
      // If the faces are folded flat with opposite normals, the sum vanishes and F's normal is
      // used.
      if (!fc_math::setLength(n, 1.0)) n = nF;
      out.setNormal(n);
      if (averageSurfaceTripoles(ends, 1, true, true, true, true, out, weights) != 2) fc_out_log::fail();
      addDirectionIfUnit(out, cross(nF, sub(B, A)));
      addDirectionIfUnit(out, cross(nG, sub(A, B)));
    } else {
      tripole<R3> inF, inG;
      // Both neighbouring faces need full corner frames, or there is no frame on the edge.
      if (!tripoleInFace(2, position, face, inF) || !tripoleInFace(2, position, *G, inG)) return false;
      R3 n = add(nF, nG);
      if (!fc_math::setLength(n, 1.0)) {
        // The two faces fold onto each other: the normal points from the
        // edge towards the middle of their opposite corners.
        const R3 CF = corner(face, (e + 2) % 3).point;
        const R3 CG = corner(*G, (across.edge + 2) % 3).point;
        const R3 M = scale(0.5, add(CF, CG));
        const R3 E = sub(B, A);
        // The double cross product leaves the part of M - P perpendicular to E, scaled by |E|², so
        // n points across the edge towards M.
        n = cross(cross(E, sub(M, P)), E);
        if (!fc_math::setLength(n, 1.0))
          n = nF;
        else if (fc_geom::tetraDeterminant(A, CG, B, CF) > 0.0)
          n = fc_math::negate(n);
      }
      out.reset(TRIPOLE_SURFACE, false);
      out.setNormal(n);
      const std::array<const tripole<R3>*, 2> sides = {&inF, &inG};
      // No weights are passed, so the two side frames count equally wherever P lies along the
      // edge.
      if (averageSurfaceTripoles(sides, 1, false, true, true, true, out) != 2) fc_out_log::fail();
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11753150");
  }
}

bool alignTripole(const tripole<R3>& reference, tripole<R3>& frame) {
  try {
    if (!isFullType1(reference) || !isFullType1(frame)) return false;
    int i = 0;
    if (!frame.nearestSurfaceDirection(reference.axes[1], i, 0.0)) return false;
    // Tangent direction i becomes axis 1: 1 by a half turn, 2 and 3 by the
    // quarter turns of the same numbers.
    if (i > 0) frame.rotateTangents(i);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1353370");
  }
}

bool normalCurvature(const tripole<R3>& frame, const R3& direction, double& out) {
  try {
    double k1 = 0.0, k2 = 0.0;
    R3 n;
    if (!frame.principalCurvatures(k1, k2) || !frame.getNormal(n)) return false;
    R3 t;
    // The projection drops the normal component; a direction along n projects to zero and is
    // refused.
    fc_geom::projectOntoPlane(t, direction, R3{}, n);
    if (!fc_math::setLength(t, 1.0)) return false;
    const double c = dot(t, frame.surfaceDirection(0));
    // The clamp absorbs rounding above 1; for t at 60 degrees to the first direction, c² is 0.25
    // and out is 0.25·k1 + 0.75·k2.
    const double a = std::min(1.0, c * c);
    out = k1 * a + k2 * (1.0 - a);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11211855");
  }
}

}  // namespace fc_tripole
