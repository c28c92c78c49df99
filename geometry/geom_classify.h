#pragma once
// Where a point or a segment lies relative to the elementary shapes of a mesh:
// triangles, segments, lines, planes and tetrahedral cells. Every decision is
// the sign of fc_geom::tetraDeterminant (or an exactly zero doubled area):
// "on an edge" means the determinant came back exactly 0, with no tolerance
// added here. The answers are bit sets that callers test bit by bit.

#include <cmath>

#include "core/math.h"
#include "geometry/circumscribed.h"

class Cell;
class Edge;

// Result of fc_geom::classifyPointTriangle: a side bit OR a location group,
// or PT_DEGENERATE alone (the triangle has no normal; no output written).
using PointTriangleCode = int;
enum : int {
  PT_DEGENERATE = 0x001,
  PT_IN_PLANE = 0x002,   // orientation determinant exactly 0
  PT_POSITIVE = 0x004,   // on the side (b - a) x (c - a) points to
  PT_NEGATIVE = 0x008,
  PT_INSIDE = 0x110,     // projection strictly inside
  PT_ON_EDGE = 0x1A0,    // projection on an edge, strictly between its corners
  PT_AT_CORNER = 0x1C0,  // projection on a corner
  PT_OUTSIDE = 0x200,
  PT_IN_OR_ON = 0x100,   // set for inside, edge and corner
};

// Result of fc_geom_classify::pointToSegment. PS_AT_A and PS_AT_B have bit 4
// set as well: "strictly between" is code == PS_INSIDE, not a bit test.
using PointSegmentCode = int;
enum : int { PS_BEFORE_A = 1, PS_BEYOND_B = 2, PS_INSIDE = 4, PS_AT_A = 5, PS_AT_B = 6 };

// Result of fc_geom::classifySegmentSegment (segment p-q against line a-b).
using SegmentSegmentCode = int;
enum : int {
  SS_NO_LINE = 0x001,     // a and b coincide
  SS_PARALLEL = 0x002,
  SS_BOTH_ON = 0x004,
  SS_END_ON = 0x008,      // an end touches the line
  SS_P_ON = 0x010,
  SS_Q_ON = 0x020,
  SS_AT_P = 0x080,        // closest approach at p
  SS_AT_Q = 0x100,
  SS_BETWEEN = 0x200,     // closest approach strictly inside the segment
};

// Result of fc_geom::classifySegmentPlane.
using SegmentPlaneFlags = int;
enum : int {
  SP_DEGENERATE = 0x001,  // alone: an end in the plane of a triangle without normal
  SP_RISING = 0x002,
  SP_FALLING = 0x004,
  SP_PARALLEL = 0x008,    // also: the crossing is not finite
  SP_MEETS = 0x010,
  SP_NOT_PARALLEL = 0x020,
  SP_IN_PLANE = 0x040,
  SP_AT_END = 0x080,
  SP_AT_P = 0x180,
  SP_AT_Q = 0x280,
  SP_LIES_IN = 0x370,     // added when the segment lies in the plane (total 0x3F8)
};

// Result of fc_geom_classify::classifyPointVsSphere.
enum SphereClass : int { SPHERE_INSIDE = 1, SPHERE_ON = 2, SPHERE_OUTSIDE = 3 };

// Result of fc_geom_classify::classifySegmentCellFace: 0, or a kind OR a group.
using SegmentFaceCode = int;
enum : int {
  SF_INTERIOR = 0x001,  // through the interior of the face
  SF_CORNER = 0x002,    // through a corner; index = cell-local node
  SF_EDGE = 0x004,      // through an edge; index = cell-local edge
  SF_BEFORE_Q = 0x100,  // contact nearer to p than q is
  SF_AT_Q = 0x200,
  SF_BEYOND_Q = 0x400,
};

namespace fc_geom {

// Point p against triangle (a, b, c); distance (when given) receives the
// distance of p from the plane. (0.2, 0.2, 1) over the unit right triangle in
// z = 0 gives PT_POSITIVE | PT_INSIDE.
PointTriangleCode classifyPointTriangle(const R3& p, const R3& a, const R3& b, const R3& c,
                                        double* distance = nullptr);

// Distance of p from the line through a and b; foot (when given) receives the
// foot of the perpendicular. a == b gives |p - a| with foot a.
double distancePointLine(const R3& p, const R3& a, const R3& b, R3* foot = nullptr);

// Segment p-q against the line through a and b: where the segment comes
// closest to the line, with that distance and point.
SegmentSegmentCode classifySegmentSegment(const R3& p, const R3& q, const R3& a, const R3& b,
                                          double* distance = nullptr, R3* point = nullptr);

// Segment p-q against the plane of (a, b, c); crossing (X = p + t (q - p)) and
// t are written unless the segment is parallel off the plane or the answer is
// SP_DEGENERATE.
SegmentPlaneFlags classifySegmentPlane(const R3& p, const R3& q, const R3& a, const R3& b,
                                       const R3& c, R3* crossing = nullptr, double* t = nullptr);

// P - ((P - O) . n) n; n must be of unit length (not checked). Returns out.
R3& projectOntoPlane(R3& out, const R3& P, const R3& O, const R3& n);

// Projection of P onto the plane of (A, B, C); false (out unspecified) when
// the triangle has no normal.
bool projectOntoTrianglePlane(const R3& P, const R3& A, const R3& B, const R3& C, R3& out);

}  // namespace fc_geom

namespace fc_geom_classify {

// Point p against segment [a, b]; distance and nearest point of the segment
// are written when given.
PointSegmentCode pointToSegment(const R3& p, const R3& a, const R3& b, double* distance = nullptr,
                                R3* nearest = nullptr);

// True when p lies outside the positively oriented cell. Inside or on it, the
// given outputs tell whether it is on the boundary and which node, edge or
// face (cell-local indices; -1 none) it lies on. Without outputs it stops at
// the first negative face determinant and does no bookkeeping.
bool classifyPointTet(const Cell& cell, const R3& p, bool* onBoundary = nullptr, int* node = nullptr,
                      int* edge = nullptr, int* face = nullptr);

// Whether segment p-q crosses triangle (a, b, c): its ends strictly on both
// sides and its line through the closed triangle. With a point output, mode 1
// gives the crossing on the segment, mode 2 the same point from the
// triangle's side; another mode then fails.
bool segmentCrossesTriangle(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c, int mode,
                            R3* point = nullptr);

// False only when segment p-q and the closed triangle (a, b, c) lie more than
// slack apart: some direction separates them by more than that (the axes, the
// triangle's normal, and the directions across the segment and each edge, in
// and out of the triangle's plane). True for every triangle the segment meets
// or passes within slack of, and for some a little farther; a triangle or a
// segment without extent leaves out the directions it can't give. For slacks
// far above the rounding of the coordinates, such as the point tolerance.
bool segmentNearTriangle(const R3& p, const R3& q, const R3& a, const R3& b, const R3& c, double slack);

// Where segment p-q leaves the cell through its face (0..3), in the direction
// of the face's outward normal: 0 for no such contact.
SegmentFaceCode classifySegmentCellFace(const R3& p, const R3& q, const Cell& cell, int face,
                                        int* index = nullptr, R3* point = nullptr);

// Point p against the sphere, within a relative tolerance: x = |(d2 / r2 -
// 1) / 2|, d2 the squared distance of p from the centre (x is (d - r) / r to
// first order), is "on" below 5e-13 (tolIndex 0) or 5e-9 (tolIndex 1).
SphereClass classifyPointVsSphere(const R3& p, const Sphere& s, int tolIndex);

// Whether p lies strictly inside the cell: the orientation determinant of p
// with each face (rows in table order) positive.
bool pointInCell(const Cell& cell, const R3& p);

// Whether p lies strictly inside the pair of the cell and its neighbour across
// face f, seen from their other six faces (each determinant positive); false
// without a neighbour, and in constrained mode when either cell or the face
// is protected (MARK_PROTECTION_MASK).
bool pointInFacePair(const R3& p, const Cell& cell, int f, bool constrained);

// Whether p lies strictly inside the star of the edge, seen from the faces
// of its cells opposite its ends. False when the edge lies on the mesh
// boundary, and in constrained mode when the edge, a cell around it or one
// of their faces at the edge is protected; with checkSpheres also when p is
// outside a cell's circumsphere (tolerance index 0).
bool pointInEdgeStar(const R3& p, const Edge& edge, bool constrained, bool checkSpheres);

// Whether triangles t and u have a point in common that is not a corner
// they share. shared[i] is the corner of u that is corner i of t (the same
// node), or -1. Without a shared corner any common point counts, a touch
// too; with one, any other common point; with two (an edge), a common
// point off that edge: the two folded flat onto each other. A triangle
// without area meets nothing. Decided by the signs of tetraDeterminant and,
// where those are 0 (the parts lie in one plane), of doubled areas in the
// coordinate plane the triangle there is most nearly parallel to.
//   Two faces of one surface that meet so cross each other (or fold flat).
bool trianglesMeet(const R3 (&t)[3], const R3 (&u)[3], const int (&shared)[3]);

// Whether the points x lie clearly on one side of the plane through o with
// normal n of length nn (any norm of it; unit or not): each distance, in
// rounding, beyond share of nn times the sum of the point's offsets from o,
// far beyond its error. A quick answer for faces of a curved surface, which
// mostly meet their neighbours at a corner or an edge and otherwise stand
// apart. Inline, as the crossing guard asks it of every face near an edit.
inline bool clearlyOneSide(const R3& o, const R3& n, double nn, const R3* const* x, int count,
                           double share = 1e-12) {
  int side = 0;
  for (int k = 0; k < count; ++k) {
    const R3 d = fc_math::sub(*x[k], o);
    const double h = fc_math::dot(d, n);
    // |d| at most its three components' sum.
    if (!(std::fabs(h) > share * nn * (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z)))) return false;
    const int s = h > 0.0 ? 1 : -1;
    if (side != 0 && s != side) return false;
    side = s;
  }
  return side != 0;
}

// A triangle made ready for many trianglesMeet tests: its corners, its
// (rounded) normal and whether it has an area, worked out once.
struct MeetingTriangle {
  R3 p[3];
  R3 normal;
  double normalLength = 0.0;
  bool hasArea = false;
  explicit MeetingTriangle(const R3 (&corners)[3]);
};
bool trianglesMeet(const MeetingTriangle& t, const MeetingTriangle& u, const int (&shared)[3]);

// The first question trianglesMeet(t, u, shared) asks, of t alone and u's
// corners: whether u's corners other than the shared ones lie clearly on one
// side of t's plane (clearlyOneSide). When they do, trianglesMeet answers
// false, so a caller can ask this before it makes u ready.
// The corner after corner i of a triangle: (i + 1) % 3.
inline constexpr int kNextCorner[3] = {1, 2, 0};

[[gnu::always_inline]] inline bool clearOfPlane(const MeetingTriangle& t, const R3 (&u)[3], const int (&shared)[3]) {
  const int count = (shared[0] >= 0) + (shared[1] >= 0) + (shared[2] >= 0);
  if (count == 3) return false;
  if (count == 2) {
    // The corner of u off the shared edge (the corners' indices sum to 3)
    // against the plane at the edge.
    const int i = shared[0] < 0 ? 0 : (shared[1] < 0 ? 1 : 2);
    const R3* const off[1] = {&u[3 - shared[kNextCorner[i]] - shared[kNextCorner[kNextCorner[i]]]]};
    return clearlyOneSide(t.p[kNextCorner[i]], t.normal, t.normalLength, off, 1);
  }
  if (count == 1) {
    // The corners of u other than the shared one against the plane at it.
    const int i = shared[0] >= 0 ? 0 : (shared[1] >= 0 ? 1 : 2);
    const int j = shared[i];
    const R3* const uo[2] = {&u[kNextCorner[j]], &u[kNextCorner[kNextCorner[j]]]};
    return clearlyOneSide(t.p[i], t.normal, t.normalLength, uo, 2);
  }
  const R3* const ua[3] = {&u[0], &u[1], &u[2]};
  return clearlyOneSide(t.p[0], t.normal, t.normalLength, ua, 3);
}

// trianglesMeet for a pair that clearOfPlane(t, u's corners, shared) did
// not clear: the same answer, without asking that again.
bool trianglesMeetOffPlane(const MeetingTriangle& t, const MeetingTriangle& u, const int (&shared)[3]);

}  // namespace fc_geom_classify
