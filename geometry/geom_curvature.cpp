#include "geometry/geom_curvature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "core/mark_bits.h"
#include "geometry/geom_classify.h"
#include "geometry/geom_normal.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"

namespace {

using fc_math::add;
using fc_math::cross;
using fc_math::scale;
using fc_math::sub;

using fc_math::dot;
double squaredLength(const R3& v) { return dot(v, v); }
using fc_math::length;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSampleStep = 0.08726646259971647;  // pi / 36: 5 degrees
constexpr int kSamples = 36;
constexpr int kHalfTurn = 18;  // samples 90 degrees apart
// A section side whose crossing of the ring lies within this share of the
// farthest ring node, on a face turned from the node's normal by more than
// 40 degrees (this cosine), crosses a crease (see curvatureAtNode).
constexpr double kCreaseReach = 0.1;
constexpr double kCreaseCos = 0.766044443118978;
// A ring face turned from another face of the same ring by more than 80
// degrees (this cosine) borders a crease at the node, wherever the node's
// normal lies between them. Around a needle of five sides or more the faces
// at a node turn from each other by 72 degrees at most.
constexpr double kFoldCos = 0.17364817766693041;
// Where a section crosses such a face near the node, a normal turned from the
// node's by more than 60 degrees (this cosine) at the crossing shows the
// section already past the crease.
constexpr double kPastCreaseCos = 0.5;

int chordsPerCircle() { return fc_sys::sysEnv().configuration.chordsPerCircle; }

// The arc over a chord V-W whose normals at V and W follow nV and nW. What
// depends on the chord alone is worked out once, so that the sample planes
// of a node, which meet the same ring edges again and again, only evaluate
// the arc at their own chord parameter.
struct ArcChord {
  bool curved = false;  // false: the arc point is the chord point
  double len = 0.0;
  double R = 0.0;
  double cosHalf = 0.0;  // cosExact(0.5 len / R)
  bool converging = false;

  void prepare(const R3& V, const R3& W, const R3& nV, const R3& nW) {
    curved = false;
    if (nV == nW || dot(nV, nW) > 0.999999999999) return;
    len = length(sub(V, W));
    const double w = len * 0.25;
    R3 sV = nV, sW = nW;
    if (!fc_math::setLength(sV, w) || !fc_math::setLength(sW, w)) return;
    const R3 M = scale(0.5, add(add(V, sV), add(W, sW)));
    // The end normals laid into the plane of the arc.
    R3 TV, TW;
    R3 projected;
    if (!fc_geom::projectOntoTrianglePlane(add(V, sV), V, W, M, projected)) return;
    TV = sub(projected, V);
    if (!fc_math::setLength(TV, w)) return;
    if (!fc_geom::projectOntoTrianglePlane(add(W, sW), V, W, M, projected)) return;
    TW = sub(projected, W);
    if (!fc_math::setLength(TW, w)) return;
    const double d2 = length(sub(add(V, TV), add(W, TW)));
    if (std::fabs(len - d2) == 0.0) return;
    R = w * len / std::fabs(len - d2);
    cosHalf = fc_math::cosExact(0.5 * len / R);
    converging = len > d2;
    curved = true;
  }

  // The arc point at chord parameter t, brought into the plane through X,
  // X + N and the chord point.
  R3& pointAt(R3& out, const R3& X, const R3& N, const R3& V, const R3& W, const R3& nV, const R3& nW,
              double t) const {
    const R3 L = add(V, scale(t, sub(W, V)));
    out = L;
    if (!curved) return out;
    double h = (fc_math::cosExact((t - 0.5) * len / R) - cosHalf) * R;
    if (converging) h = -h;
    const R3 Q = add(L, scale(h, add(nV, scale(t, sub(nW, nV)))));
    R3 projected;
    if (fc_geom::projectOntoTrianglePlane(Q, X, add(X, N), L, projected)) out = projected;
    return out;
  }
};

// The normal used at an end of a ring edge: toward a ridge node the normal of
// the edge, which stays on this side of the ridge; otherwise the node's own.
bool endNormal(Node<R3>& centre, Node<R3>& end, R3& out) {
  if (end.hasMark(MARK_RIDGE | MARK_RIDGECORNER | MARK_RIDGEPEAK))
    return fc_geom_normal::edgeNormal(centre, end, out);
  return fc_geom_normal::nodeNormal(end, out);
}

// An edge of the ring opposite the centre node, with the normals at its ends
// and its arc once asked for: every sample plane would otherwise recompute
// them from the faces around the ends.
struct OppositeEdge {
  Node<R3>* v;
  Node<R3>* w;
  R3 nV{};
  R3 nW{};
  std::int8_t normals = 0;  // 0 not asked yet, 1 both known, -1 either failed
  std::int8_t turned = 0;   // 0 not asked yet, 1 its face turned past a crease from N, -1 not
  ArcChord arc;

  // Whether the edge's face (the node X and the edge) turns from the node's
  // normal N by more than the crease angle; asked once for the edge, as
  // many sections cross it.
  bool turnedFrom(const R3& X, const R3& N) {
    if (turned == 0) {
      // The cosine of the face's unit normal (triangleNormal) with N, as
      // cosAngle gives it, against the crease's. The face's cross product
      // and N tell the same cosine to within some 1e-14 without the unit
      // normal: where that lies more than 1e-9 from the crease's, on a face
      // whose product is long enough for triangleNormal to take it as is
      // and an N of about unit length, it answers alike.
      const R3 c = cross(sub(v->point, X), sub(w->point, X));
      const double cc = dot(c, c), nn = dot(N, N);
      double cosine = 0.0;
      if (cc > 1e-10 && cc < 1e200 && nn > 0.5 && nn < 2.0) cosine = dot(N, c) / std::sqrt(nn * cc);
      if (cosine != 0.0 && std::fabs(cosine - kCreaseCos) > 1e-9) {
        turned = cosine < kCreaseCos ? 1 : -1;
      } else {
        R3 faceNormal;
        fc_math::triangleNormal(X, v->point, w->point, &faceNormal);
        turned = fc_math::cosAngle(N, faceNormal) < kCreaseCos ? 1 : -1;
      }
    }
    return turned > 0;
  }

  // The end normals; a ring node is the end of two ring edges, so a normal
  // already found for the other edge is taken from there.
  bool endNormals(Node<R3>& centre, const OppositeEdge* edges, int count) {
    if (normals == 0) {
      normals = normalAt(centre, *v, nV, edges, count) && normalAt(centre, *w, nW, edges, count) ? 1 : -1;
      if (normals > 0) arc.prepare(v->point, w->point, nV, nW);
    }
    return normals > 0;
  }

 private:
  static bool normalAt(Node<R3>& centre, Node<R3>& end, R3& out, const OppositeEdge* edges, int count) {
    for (int k = 0; k < count; ++k) {
      if (edges[k].normals <= 0) continue;
      if (edges[k].v == &end) {
        out = edges[k].nV;
        return true;
      }
      if (edges[k].w == &end) {
        out = edges[k].nW;
        return true;
      }
    }
    return endNormal(centre, end, out);
  }
};

// The ring's opposite edges, on the stack for every ordinary valence.
class OppositeEdges {
 public:
  static constexpr int kInline = 32;

  void push_back(const OppositeEdge& e) {
    if (size_ < kInline) {
      inline_[size_] = e;
    } else {
      if (heap_.empty()) heap_.assign(inline_, inline_ + kInline);
      heap_.push_back(e);
    }
    ++size_;
  }
  int size() const { return size_; }
  OppositeEdge* data() { return heap_.empty() ? inline_ : heap_.data(); }

  // Moves entry i to the front, keeping the order of the others.
  void moveToFront(int i) {
    OppositeEdge* d = data();
    const OppositeEdge moved = d[i];
    for (int k = i; k > 0; --k) d[k] = d[k - 1];
    d[0] = moved;
  }

 private:
  OppositeEdge inline_[kInline];
  std::vector<OppositeEdge> heap_;
  int size_ = 0;
};

// The unit direction of H - X within the tangent plane of X.
bool tangentDirection(const R3& X, const R3& N, const R3& H, R3& out) {
  R3 u = sub(H, X);
  if (!fc_math::setLength(u, 1.0)) return false;
  R3 projected;
  fc_geom::projectOntoPlane(projected, add(X, u), X, N);
  R3 v = sub(projected, X);
  if (!fc_math::setLength(v, 1.0)) return false;
  out = v;
  return true;
}

}  // namespace

namespace fc_geom {

double sineOfAngle(const R3& a, const R3& b, const R3& c) {
  if (a == b || b == c || a == c) return 0.0;
  const double g = fc_math::triangleNormal(a, b, c);
  if (g == 0.0) return 0.0;
  const double ab = squaredLength(sub(a, b));
  const double bc = squaredLength(sub(b, c));
  if (ab == 0.0 || bc == 0.0) return 0.0;
  const double s = g / std::sqrt(ab * bc);
  return s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
}

}  // namespace fc_geom

namespace fc_geom_curvature {

bool curvatureToward(const R3& X, const R3& Y, const R3& N, const R3& nY, double& k) {
  R3 projected;
  if (!fc_geom::projectOntoTrianglePlane(add(Y, nY), X, Y, add(X, N), projected)) return false;
  R3 m = sub(projected, Y);
  if (!fc_math::setLength(m, 1.0)) return false;
  const R3 e = sub(Y, X);
  const R3 origin{};
  const double a = fc_geom::sineOfAngle(m, origin, N);
  if (a < 1e-14) {
    k = 0.0;
    return true;
  }
  const double b = fc_geom::sineOfAngle(m, origin, e);
  double r = length(e) * b / a;
  if (dot(cross(e, N), cross(m, N)) > 0.0) r = -r;
  // r is where the normal lines of X and Y meet. Every circle through X and
  // Y has a radius of at least half the chord, so a meeting point nearer to
  // X than that means no circle takes these normals: the surface does not
  // bend between X and Y but folds at Y (the node normal of a knife edge
  // lies across both sheets, nearly along the chord), and the radius would
  // shrink toward nothing as the fold closes (0 for a normal along the
  // chord).
  if (std::fabs(r) < 0.5 * length(e)) return false;
  const double curvature = 1.0 / r;
  if (!std::isfinite(curvature)) return false;
  k = curvature;
  return true;
}

bool lineCurvature(const R3& A, const R3& X, const R3& B, const R3& nA, const R3& N, const R3& nB, double& k) {
  double kA = 0.0, kB = 0.0;
  const bool a = curvatureToward(X, A, N, nA, kA);
  const bool b = curvatureToward(X, B, N, nB, kB);
  if (a && b)
    k = (kA + kB) * 0.5;
  else if (a)
    k = kA;
  else if (b)
    k = kB;
  return a || b;
}

R3& arcPoint(R3& out, const R3& X, const R3& N, const R3& V, const R3& W, const R3& nV, const R3& nW, double t) {
  ArcChord chord;
  chord.prepare(V, W, nV, nW);
  return chord.pointAt(out, X, N, V, W, nV, nW, t);
}

bool curvatureAtNode(Node<R3>* node, R3& direction, double curvatures[2], double damped[2]) {
  try {
    R3 N;
    if (!fc_geom_normal::nodeNormal(*node, N)) return false;
    const R3 X = node->point;

    // The reference neighbour, and the ring's edges opposite the node.
    Node<R3>* reference = nullptr;
    OppositeEdges edges;
    for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
      if (link->ownerTypeId() != IDT_FACE) continue;
      const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
      const int c = link->slot;
      if (reference == nullptr)
        reference = face->cornerNode(face->neighbours[(c + 2) % 3].face == nullptr ? (c + 2) % 3 : (c + 1) % 3);
      edges.push_back(OppositeEdge{face->cornerNode((c + 1) % 3), face->cornerNode((c + 2) % 3), R3{}, R3{}, 0, 0, {}});
    }
    if (reference == nullptr) return false;
    // The reach of the crease test, worked out once a section meets a face
    // turned past the crease angle: on most of a surface none is.
    double creaseReach = -1.0;
    const auto reachOfCreases = [&] {
      if (creaseReach < 0.0) {
        double farthest = 0.0;
        for (int e = 0; e < edges.size(); ++e) {
          const OppositeEdge& edge = edges.data()[e];
          farthest = std::max({farthest, length(sub(edge.v->point, X)), length(sub(edge.w->point, X))});
        }
        creaseReach = kCreaseReach * farthest;
      }
      return creaseReach;
    };

    // The unit normals of the ring's faces, formed once a section meets a
    // face near the node where the normal has turned and the node's normal
    // does not show that face turned: on most of a surface none is met.
    struct RingFace {
      const Node<R3>* v;
      const Node<R3>* w;
      R3 normal;
      bool ok;
      std::int8_t folds;  // 0 not asked yet, 1 turned from another ring face past kFoldCos, -1 not
    };
    std::vector<RingFace> ringFaces;
    const auto foldsOnRing = [&](const OppositeEdge& edge) {
      if (ringFaces.empty())
        for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
          if (link->ownerTypeId() != IDT_FACE) continue;
          const Face<R3>* face = static_cast<const Face<R3>*>(link->owner);
          RingFace r{face->cornerNode((link->slot + 1) % 3), face->cornerNode((link->slot + 2) % 3), R3{}, false, 0};
          fc_math::triangleNormal(face->cornerPoint(0), face->cornerPoint(1), face->cornerPoint(2), &r.normal, &r.ok);
          ringFaces.push_back(r);
        }
      const auto mine = std::find_if(ringFaces.begin(), ringFaces.end(),
                                     [&](const RingFace& r) { return r.v == edge.v && r.w == edge.w; });
      if (mine == ringFaces.end()) return false;
      if (mine->folds == 0) {
        mine->folds = -1;
        if (mine->ok)
          for (const RingFace& other : ringFaces)
            if (&other != &*mine && other.ok && fc_math::cosAngle(mine->normal, other.normal) < kFoldCos) {
              mine->folds = 1;
              break;
            }
      }
      return mine->folds > 0;
    };

    R3 sampleDirection[kSamples] = {};
    double sampleCurvature[kSamples] = {};
    double sampleRatio[kSamples] = {};
    bool sampled[kSamples] = {};

    const R3 top = add(X, N);
    R3 S = reference->point;
    // The two crossings of a sample plane with the ring and their normals,
    // and a crossing of an edge's line and its parameter: each is written
    // before it is read (the parameter and the point whenever the plane
    // meets the edge), so they are set up once, not for every plane and edge.
    R3 H[2], nH[2];
    R3 C;
    double t = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      if (i > 0) fc_math::rotateAroundAxis(S, X, N, kSampleStep);
      bool turned[2];  // whether the crossings' faces turn past a crease from N
      int pairAt[2] = {-1, -1};
      int l = 0;
      int atEnds = 0;
      OppositeEdge* list = edges.data();
      for (int e = 0; e < edges.size() && l < 2; ++e) {
        const R3& V = list[e].v->point;
        const R3& W = list[e].w->point;
        const int flags = fc_geom::classifySegmentPlane(V, W, X, top, S, &C, &t);
        if ((flags & SP_MEETS) == 0) continue;
        const bool atEnd = (flags & SP_AT_END) != 0;
        // A plane through a ring node meets both edges at it: keep the crossing
        // on the other side of the normal line.
        if (atEnd && atEnds > 0 && l > 0 && dot(cross(sub(H[0], X), N), cross(sub(C, X), N)) > 0.0) continue;
        if (!list[e].endNormals(*node, list, edges.size())) continue;
        const R3& nV = list[e].nV;
        const R3& nW = list[e].nW;
        list[e].arc.pointAt(H[l], X, N, V, W, nV, nW, t);
        nH[l] = add(nV, scale(t, sub(nW, nV)));
        turned[l] = list[e].turnedFrom(X, N);
        pairAt[l] = e;
        if (atEnd) ++atEnds;
        ++l;
      }
      if (l < 2) continue;
      // A side that crosses the ring within a tenth of its reach, on a face
      // turned from the node's normal by more than 40 degrees, crosses a
      // crease, not a bend the mesh follows: on the rim of a solid far
      // thinner than h, a strip as high as the solid is thin between its
      // two flat sides, the node's normal lies about half way between the
      // sides and the strip, and the sections along the rim cross the strip
      // within a hair of the node. (Around a needle of n sides the faces
      // turn by 180 / n degrees.) It counts as a side without a curvature.
      // The normal weighs the faces by their corners at the node, so it can
      // lie nearer the strip than 40 degrees (39.6 on a tube of 12 sides
      // whose wall is 1.5e-5 thick, 25 at the end of a twisted ribbon): a
      // side that crosses that near on a face turned from another face of
      // the ring by more than 80 degrees, a face bordering the crease, to a
      // normal turned by more than 60 degrees (75 to 89 on those rims) has
      // crossed it as well. Beside a sharp edge of an ordinary part, whose
      // sections cross near the node on long faces, the normal there has
      // not turned (12 degrees at most on a fandisk-like part): those sides
      // keep their curvature.
      bool crease[2];
      for (int j = 0; j < 2; ++j) {
        // The face's normal once for its edge, the distance only on a
        // turned face or where the normal has turned: nH interpolates two
        // unit normals, so it is no longer than one, and a product with N
        // of at least the cosine is a turn within it.
        const auto near = [&] { return std::sqrt(dot(sub(H[j], X), sub(H[j], X))) < reachOfCreases(); };
        crease[j] = turned[j] ? near()
                              : dot(N, nH[j]) < kPastCreaseCos && fc_math::cosAngle(N, nH[j]) < kPastCreaseCos &&
                                    near() && foldsOnRing(edges.data()[pairAt[j]]);
      }
      // The next plane, 5 degrees on, meets the same edges first.
      int first = pairAt[0];
      if (pairAt[1] != 1) {
        edges.moveToFront(pairAt[1]);
        if (first < pairAt[1]) ++first;
      }
      if (first != 0) edges.moveToFront(first);

      double k[2];
      const bool ok0 = !crease[0] && curvatureToward(X, H[0], N, nH[0], k[0]);
      const bool ok1 = !crease[1] && curvatureToward(X, H[1], N, nH[1], k[1]);
      double curvature, ratio;
      if (ok0 && ok1) {
        if (k[0] * k[1] < 0.0)
          curvature = (k[0] + k[1]) * 0.5;
        else
          curvature = std::fabs(k[0]) < std::fabs(k[1]) ? k[0] : k[1];
        ratio = std::fabs(k[0]) / std::fabs(k[1]);
        if (ratio < 1.0) ratio = 1.0 / ratio;
      } else if (ok0 || ok1) {
        curvature = ok0 ? k[0] : k[1];
        ratio = 1.0;
      } else {
        continue;
      }
      R3 u;
      if (!tangentDirection(X, N, H[0], u) && !tangentDirection(X, N, H[1], u)) continue;
      sampleDirection[i] = u;
      sampleCurvature[i] = curvature;
      sampleRatio[i] = ratio;
      sampled[i] = true;
    }

    // The pair of sections 90 degrees apart that differ most.
    int best = -1;
    double bestDifference = -1.0;
    for (int j = 0; j < kHalfTurn; ++j) {
      if (!sampled[j] && !sampled[j + kHalfTurn]) continue;
      const double difference = std::fabs(sampleCurvature[j] - sampleCurvature[j + kHalfTurn]);
      if (difference > bestDifference) {
        best = j;
        bestDifference = difference;
      }
    }
    if (best < 0) {
      R3 projected;
      fc_geom::projectOntoPlane(projected, reference->point, X, N);
      R3 d = sub(projected, X);
      if (!fc_math::setLength(d, 1.0)) return false;
      direction = d;
      curvatures[0] = curvatures[1] = 0.0;
      damped[0] = damped[1] = 0.0;
      return true;
    }
    const int j = best;
    const double cj = std::fabs(sampleCurvature[j]);
    const double co = std::fabs(sampleCurvature[j + kHalfTurn]);
    int h = cj > co ? j : (co > cj ? j + kHalfTurn : (sampled[j] ? j : j + kHalfTurn));
    const int o = h == j ? j + kHalfTurn : j;
    direction = sampleDirection[h];
    if (direction.x < 0.0) direction = fc_math::negate(direction);
    const auto dampedOf = [&](int s) {
      if (!sampled[s]) return 0.0;
      const double ratio = sampleRatio[s];
      return ratio > 2.0 ? sampleCurvature[s] / std::floor(ratio) : sampleCurvature[s];
    };
    curvatures[0] = sampleCurvature[h];
    curvatures[1] = sampled[o] ? sampleCurvature[o] : 0.0;
    damped[0] = dampedOf(h);
    damped[1] = dampedOf(o);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_curvature.10923754");
  }
}

double curvatureSizeFactor(double h, double k) {
  try {
    const int n = chordsPerCircle();
    if (k == 0.0 || n <= 0) return 1.0;
    const double r = kTwoPi / (std::fabs(k) * n);
    return (h < r ? h : r) / h;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_curvature.1092341");
  }
}

double limitSizeByCurvature(double size, double k) {
  try {
    const int n = chordsPerCircle();
    if (k == 0.0 || n <= 0) return size;
    const double r = kTwoPi / (std::fabs(k) * n);
    return size < r ? size : r;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_curvature.1092341");
  }
}

}  // namespace fc_geom_curvature
