#include "surface/topology/frame_averaging.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "services/daf.h"
#include "services/out_log.h"

namespace fc_tripole {

namespace {

using fc_math::add;
using fc_math::cross;
using fc_math::dot;
using fc_math::length;
using fc_math::scale;

constexpr double kCos45 = 0.7071067811865476;
constexpr double kCos3 = 0.9986295347545738;  // cos(0.05235987755982988), 3 degrees

bool isFull(const tripole<R3>* f) { return f != nullptr && (f->flags & TRIPOLE_FULL_FRAME); }
bool isSurfaceType(int type) { return type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE; }

// A weight list is either absent or one entry per frame.
void checkWeights(FrameList frames, WeightList weights) {
  if (!weights.empty() && weights.size() != frames.size()) fc_out_log::fail();
}

double listWeight(WeightList weights, std::size_t j) { return weights.empty() ? 1.0 : weights[j]; }

// Whether frame j takes part in a direction average, and its weight g.
bool takesPart(int mode, FrameList frames, WeightList weights, std::size_t j, double& g) {
  const tripole<R3>* f = frames[j];
  if (!isFull(f)) return false;
  g = 1.0;
  if (mode == 2) {
    if (f->weight <= 0.0) return false;
    g = f->weight;
  }
  g *= listWeight(weights, j);
  return true;
}

[[noreturn]] void checkPointFailure(const char* number) {
  fc_out_log::message(fc_out_log::MK_INTERNAL,
                      std::string("fc_tripole::findAverageOrtoDirection: error at check point #") + number);
  fc_out_log::fail();
}

// The two references in the plane of n from the first frame that takes
// part: its axis most nearly across n, and that axis turned by 45 degrees.
void buildReferences(const tripole<R3>& first, const R3& n, R3 references[2]) {
  int axis = 0;
  if (!first.mostOrthogonalAxis(n, axis, 1.0)) {
    fc_out_log::message(fc_out_log::MK_INTERNAL,
                        "fc_tripole::findAverageOrtoDirection: direction_base = " + fc_daf::formatR3(n, 0, 3));
    checkPointFailure("01");
  }
  R3 b0 = first.axes[axis];
  R3 c = cross(b0, n);
  b0 = cross(n, c);
  if (!fc_math::setLength(b0, 1.0)) checkPointFailure("02");
  if (!fc_math::setLength(c, 1.0)) checkPointFailure("03");
  R3 b1 = add(b0, c);
  if (!fc_math::setLength(b1, 1.0)) checkPointFailure("04");
  references[0] = b0;
  references[1] = b1;
}

// The chosen resultant over the total weight, made unit; false when it can't
// be: a zero resultant, or a total weight of 0, which leaves no finite
// direction. (A negative total, from negative list weights, turns the
// resultant back.)
bool finishResultant(R3 sum, double total, R3& out) {
  sum = fc_math::divScalar(sum, total);
  if (!fc_math::setLength(sum, 1.0)) return false;
  if (!std::isfinite(sum.x) || !std::isfinite(sum.y) || !std::isfinite(sum.z)) return false;
  out = sum;
  return true;
}

// The curvature step of a target that was not full: the listed frames'
// curvatures along the target's tangent axes 1 and 2, weighted. It stops,
// setting nothing, at the first full frame that is not of type 1 or has no
// curvatures.
void averageCurvatures(FrameList frames, WeightList weights, tripole<R3>& target) {
  const R3 d0 = target.axes[1];
  const R3 d1 = target.axes[2];
  double sumW = 0.0, sum0 = 0.0, sum1 = 0.0;
  bool any = false;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const tripole<R3>* f = frames[j];
    if (!isFull(f)) continue;
    double c0 = 0.0, c1 = 0.0;
    if (f->type != TRIPOLE_SURFACE || !curvaturesAlong(*f, d0, d1, c0, c1)) return;
    const double w = listWeight(weights, j);
    sumW += w;
    sum0 += w * c0;
    sum1 += w * c1;
    any = true;
  }
  // A total of 0 (every list weight 0) has no mean; no curvatures then.
  if (any && sumW != 0.0) target.setCurvatures(sum0 / sumW, sum1 / sumW);
}

}  // namespace

int findAverageOrtoDirection(int mode, FrameList frames, const R3& n, WeightList weights, R3& out) {
  try {
    if (frames.empty()) return 0;
    checkWeights(frames, weights);
    R3 references[2];
    R3 sums[2] = {};
    double total = 0.0;
    int used = 0;
    for (std::size_t j = 0; j < frames.size(); ++j) {
      double g = 0.0;
      if (!takesPart(mode, frames, weights, j, g)) continue;
      const tripole<R3>& f = *frames[j];
      if (used == 0) buildReferences(f, n, references);
      for (int r = 0; r < 2; ++r) {
        int s = 0;
        if (f.nearestSignedDirection(references[r], s, 0.0)) sums[r] = add(sums[r], scale(g, f.direction(s)));
      }
      total += g;
      ++used;
    }
    if (used == 0) return 0;
    for (R3& sum : sums) sum = cross(cross(n, sum), n);
    const R3& chosen = length(sums[0]) < length(sums[1]) ? sums[1] : sums[0];
    return finishResultant(chosen, total, out) ? used : 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1179833");
  }
}

int findAverageAxis(int mode, FrameList frames, WeightList weights, R3& out) {
  try {
    checkWeights(frames, weights);
    const R3 references[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    R3 sums[4] = {};
    double total = 0.0;
    int used = 0;
    for (std::size_t j = 0; j < frames.size(); ++j) {
      double g = 0.0;
      if (!takesPart(mode, frames, weights, j, g)) continue;
      const tripole<R3>& f = *frames[j];
      for (int r = 0; r < 4; ++r) {
        int s = 0;
        if (f.nearestSignedDirection(references[r], s, 0.0)) sums[r] = add(sums[r], scale(g, f.direction(s)));
      }
      total += g;
      ++used;
    }
    if (used == 0) return 0;
    int longest = 0;
    for (int r = 1; r < 4; ++r)
      if (length(sums[r]) > length(sums[longest])) longest = r;
    return finishResultant(sums[longest], total, out) ? used : 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1170933");
  }
}

int averageSurfaceTripoles(FrameList frames, int mode, bool force, bool averageWeight, bool averageAux,
                           bool averageSize, tripole<R3>& target, WeightList weights) {
  try {
    if (frames.empty()) return 0;
    if ((target.flags & TRIPOLE_LOCKED) && !force) return 0;
    if (!isSurfaceType(target.type) || !(target.flags & TRIPOLE_NORMAL_SET)) return 0;
    const R3 n = target.normal();
    R3 t;
    const int used = findAverageOrtoDirection(mode, frames, n, weights, t);
    if (used == 0) return 0;
    const bool wasFull = (target.flags & TRIPOLE_FULL_FRAME) != 0;
    if (wasFull) {
      // The member of the averaged cross nearest to the old first tangent
      // (or to its opposite, when t already lies within 45 degrees of that).
      const R3 a1 = target.axes[1];
      if (std::fabs(dot(t, a1)) < kCos45) {
        t = cross(n, t);
        if (dot(t, a1) < 0.0) t = fc_math::negate(t);
      }
      if (target.weight > 0.0 && dot(t, a1) > kCos3) return 0;
    }
    target.setFirstTangent(t, !wasFull);
    if (!wasFull) averageCurvatures(frames, weights, target);
    averageTripoleScalars(frames, averageWeight, averageAux, averageSize, target, weights);
    return used;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1275530");
  }
}

int averageTripoles(FrameList frames, int mode, bool force, bool averageWeight, bool averageAux, bool averageSize,
                    tripole<R3>& target, WeightList weights) {
  try {
    if (frames.empty()) return 0;
    if ((target.flags & TRIPOLE_LOCKED) && !force) return 0;
    if (isSurfaceType(target.type)) return 0;
    R3 s, t;
    const int used = findAverageAxis(mode, frames, weights, s);
    if (used == 0) return 0;
    if (findAverageOrtoDirection(mode, frames, s, weights, t) == 0) return 0;
    if (target.flags & TRIPOLE_FULL_FRAME) {
      int i = 0;
      if (target.nearestSignedDirection(s, i, kCos3) && target.nearestSignedDirection(t, i, kCos3)) return 0;
    }
    target.setFrame(s, t);
    averageTripoleScalars(frames, averageWeight, averageAux, averageSize, target, weights);
    return used;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1225530");
  }
}

int averageTripoleScalars(FrameList frames, bool averageWeight, bool averageAux, bool averageSize,
                          tripole<R3>& target, WeightList weights) {
  try {
    if (frames.empty() || !(averageWeight || averageAux || averageSize)) return 0;
    checkWeights(frames, weights);
    double total = 0.0, sumWeight = 0.0, sumAux = 0.0, sumSize = 0.0;
    int seen = 0;
    for (std::size_t j = 0; j < frames.size(); ++j) {
      const tripole<R3>* f = frames[j];
      if (!isFull(f)) continue;
      const double w = listWeight(weights, j);
      total += w;
      sumWeight += w * f->weight;
      sumAux += w * f->aux;
      sumSize += w * f->size;
      ++seen;
    }
    // A total of 0 (every list weight 0) has no mean; the target keeps its values.
    if (seen > 0 && total != 0.0) {
      if (averageWeight && sumWeight / total > target.weight) target.weight = sumWeight / total;
      if (averageAux) target.aux = static_cast<float>(sumAux / total);
      if (averageSize) target.size = static_cast<float>(sumSize / total);
    }
    return seen;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1275520");
  }
}

bool curvaturesAlong(const tripole<R3>& frame, const R3& d0, const R3& d1, double& c0, double& c1) {
  try {
    double k1 = 0.0, k2 = 0.0;
    R3 n;
    if (!frame.principalCurvatures(k1, k2) || !frame.getNormal(n)) return false;
    double c[2];
    const R3* d[2] = {&d0, &d1};
    for (int j = 0; j < 2; ++j) {
      R3 p = fc_math::sub(*d[j], scale(dot(*d[j], n), n));
      if (!fc_math::setLength(p, 1.0)) return false;
      const double cosine = dot(p, frame.axes[1]);
      const double q = std::min(cosine * cosine, 1.0);
      c[j] = k1 * q + k2 * (1.0 - q);
    }
    c0 = c[0];
    c1 = c[1];
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11214855");
  }
}

}  // namespace fc_tripole
