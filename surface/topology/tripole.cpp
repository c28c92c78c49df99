/*
 * Implements the frame type `tripole` for R3, plus copying for R2. Each frame holds three axes
 * (for surface types `axes[0]` is the normal and `axes[1..2]` the tangents), curvatures `k1`/`k2`,
 * a set of scalars, a flags byte, and an optional heap list of explicit directions for feature and
 * ridge types. Setters build a frame in order: `setNormal` or `setFrame` sets the normal flag,
 * then `setFirstTangent` or `setFrame` makes the frame full, and only then does `setCurvatures`
 * accept values. Queries map an index to a signed direction and pick the nearest to a vector by
 * cosine. Most methods report a failure through `fc_out_log::fail` and rethrow it with a tag of
 * their own.
 */
#include "surface/topology/tripole.h"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "services/out_log.h"

namespace {

// Both forms copy the same scalars; only the axes and curvatures differ.
template <class T> void copyScalars(T& to, const T& from) {
  to.weight = from.weight;
  to.aux = from.aux;
  to.flags = from.flags;
  to.size = from.size;
  to.type = from.type;
  to.propagationState = from.propagationState;
  to.volumeMask = from.volumeMask;
}

bool isSurfaceType(int type) { return type == TRIPOLE_SURFACE || type == TRIPOLE_FEATURE; }
bool isRidgeType(int type) { return type >= TRIPOLE_RIDGE && type <= TRIPOLE_RIDGE_PEAK; }
// Covers whatever types the enum places from `TRIPOLE_FEATURE` through `TRIPOLE_RIDGE_PEAK`, so
// the feature frame and every ridge type.
bool hasExplicitList(int type) { return type >= TRIPOLE_FEATURE && type <= TRIPOLE_RIDGE_PEAK; }

// Signed direction i without a range check: axis i/2, negated for odd i.
R3 signedDirection(const R3Triple& axes, int i) {
  // Even indices give the axis and odd ones its negation: i = 3 is minus `axes[1]`, and i = 4 is
  // `axes[2]`.
  const R3& axis = axes[i / 2];
  return i % 2 ? fc_math::negate(axis) : axis;
}

bool isZero(const R3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

bool isFullSurfaceFrame(const tripole<R3>& f) { return (f.flags & TRIPOLE_FULL_FRAME) && isSurfaceType(f.type); }

// The nearest of count directions to v: the largest cosine among those that
// reach the threshold and are above 0; a later one wins only when strictly
// larger. False for no directions, a zero v or none qualifying.
template <class Direction>
bool nearestOf(int count, Direction direction, const R3& v, int& index, double threshold) {
  if (count == 0 || isZero(v)) return false;
  const double length = fc_math::length(v);
  int best = -1;
  double bestCos = 0.0;
  for (int i = 0; i < count; ++i) {
    // Only v is divided by its length, so c is a true cosine only when the directions are unit
    // length.
    const double c = fc_math::dot(direction(i), v) / length;
    // The c > 0 test excludes perpendicular and opposing directions even when the threshold is 0
    // or below; on equal cosines the earlier index stays.
    if (c >= threshold && c > 0.0 && (best < 0 || c > bestCos)) {
      best = i;
      bestCos = c;
    }
  }
  if (best < 0) return false;
  index = best;
  return true;
}

}  // namespace

tripole<R3>::tripole(int frameType) : type(frameType) {
  // Frames that carry an explicit list start locked; the other flags start as the class declares
  // them.
  if (hasExplicitList(frameType)) flags = TRIPOLE_LOCKED;
}

void tripole<R3>::assign(const tripole& other) {
  // Freeing the own list first would lose it when the other is this frame.
  if (&other == this) return;
  axes = other.axes;
  k1 = other.k1;
  k2 = other.k2;
  copyScalars(*this, other);
  // The old list is freed before copying, so the two frames end up owning separate lists; when the
  // other frame has none, this one ends with none.
  releaseDirections();
  if (other.explicitDirections) explicitDirections = new std::vector<R3>(*other.explicitDirections);
}

void tripole<R3>::releaseDirections() {
  delete explicitDirections;
  explicitDirections = nullptr;
}

void tripole<R3>::reset(int newType, bool keepSize) {
  releaseDirections();
  axes = R3Triple{};
  k1 = 0.0;
  k2 = 0.0;
  weight = 0.0;
  aux = 0.0f;
  // The lock goes back on for list-carrying types. Without keepSize the size becomes -1.
  flags = hasExplicitList(newType) ? TRIPOLE_LOCKED : 0;
  propagationState = 0;
  volumeMask = 0;
  if (!keepSize) size = -1.0f;
  type = newType;
}

void tripole<R3>::setFrame(const R3& normal, const R3& tangent) {
  try {
    axes[0] = normal;
    axes[1] = tangent;
    // The third axis is `normal` × `tangent`; nothing normalises the inputs or checks that they
    // are orthogonal.
    axes[2] = thirdAxis();
    if (isSurfaceType(type)) flags |= TRIPOLE_NORMAL_SET;
    // Making a ridge frame full clears any volume directions enabled before.
    if (isRidgeType(type)) volumeMask = 0;
    flags |= TRIPOLE_FULL_FRAME;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15102511");
  }
}

void tripole<R3>::setFirstTangent(const R3& tangent, bool refuseIfCurvatures) {
  try {
    // Needs a surface type whose normal is already set. With refuseIfCurvatures, a frame whose
    // curvatures are set keeps its tangents, since k1 and k2 belong to the current axes.
    if (!isSurfaceType(type) || !(flags & TRIPOLE_NORMAL_SET)) fc_out_log::fail();
    if (refuseIfCurvatures && (flags & TRIPOLE_CURVATURES_SET)) fc_out_log::fail();
    axes[1] = tangent;
    axes[2] = thirdAxis();
    flags |= TRIPOLE_FULL_FRAME;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15207511");
  }
}

void tripole<R3>::setCurvatures(double first, double second) {
  try {
    // Only a full surface frame accepts curvatures; k1 belongs to `axes[1]` and k2 to `axes[2]`,
    // as `directionCurvature` reads them.
    if (!isFullSurfaceFrame(*this)) fc_out_log::fail();
    k1 = first;
    k2 = second;
    flags |= TRIPOLE_CURVATURES_SET;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15207731");
  }
}

// Writes k1 without any check and without setting the curvature flag.
void tripole<R3>::setK1(double k) { k1 = k; }

int tripole<R3>::addExplicitDirection(const R3& v) {
  try {
    if (!hasExplicitList(type)) fc_out_log::fail();
    // The list is allocated on the first add; the returned value is the new direction's index.
    if (!explicitDirections) explicitDirections = new std::vector<R3>;
    explicitDirections->push_back(v);
    return static_cast<int>(explicitDirections->size()) - 1;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.11292311");
  }
}

void tripole<R3>::enableVolumeDirection(int i) {
  try {
    // Only the six signed directions exist; a larger shift would set a bit
    // that no direction answers to (or be undefined).
    if (!(flags & TRIPOLE_FULL_FRAME) || !isRidgeType(type) || i < 0 || i > 5) fc_out_log::fail();
    volumeMask = static_cast<std::uint8_t>(volumeMask | (1u << i));
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.11292311");
  }
}

// Mode 1 turns the tangents half way round, so each axis stays on its line and the curvatures
// stay. Modes 2 and 3 are quarter turns (mode 2: (t1, t2) becomes (t2, −t1)), which swaps the
// lines, so k1 and k2 swap when they are set. Any other mode changes nothing.
void tripole<R3>::rotateTangents(int mode) {
  try {
    if (!isFullSurfaceFrame(*this)) fc_out_log::fail();
    const R3 a1 = axes[1], a2 = axes[2];
    switch (mode) {
      case 1:
        axes[1] = fc_math::negate(a1);
        axes[2] = fc_math::negate(a2);
        return;
      case 2:
        axes[1] = a2;
        axes[2] = fc_math::negate(a1);
        break;
      case 3:
        axes[1] = fc_math::negate(a2);
        axes[2] = a1;
        break;
      default:
        return;
    }
    if (flags & TRIPOLE_CURVATURES_SET) std::swap(k1, k2);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15207511");
  }
}

R3 tripole<R3>::normal() const {
  try {
    R3 n;
    // Fails for a frame that is not a surface type or has no normal set.
    if (!getNormal(n)) fc_out_log::fail();
    return n;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.1512511");
  }
}

bool tripole<R3>::principalCurvatures(double& k1Out, double& k2Out) const {
  if (!isFullSurfaceFrame(*this) || !(flags & TRIPOLE_CURVATURES_SET)) return false;
  k1Out = k1;
  k2Out = k2;
  return true;
}

// On equal magnitudes k1 wins; the flags are not checked, so an unset frame answers its stored
// values.
double tripole<R3>::dominantCurvature() const { return std::fabs(k1) >= std::fabs(k2) ? k1 : k2; }

double tripole<R3>::maxAbsCurvature() const { return std::fabs(dominantCurvature()); }

R3 tripole<R3>::thirdAxis() const { return fc_math::cross(axes[0], axes[1]); }

bool tripole<R3>::getNormal(R3& out) const {
  if (!isSurfaceType(type) || !(flags & TRIPOLE_NORMAL_SET)) return false;
  out = axes[0];
  return true;
}

void tripole<R3>::setNormal(const R3& normal) {
  // Logs its own tag and fails outside any try, unlike the other setters.
  if (!isSurfaceType(type)) {
    fc_out_log::errorTag("tripole.15201511");
    fc_out_log::fail();
  }
  axes[0] = normal;
  axes[1] = R3{};
  axes[2] = R3{};
  // The tangents and the full flag are cleared while the normal flag is set, so a tangent must be
  // given again before tangent directions exist.
  flags = static_cast<std::uint8_t>((flags & ~TRIPOLE_FULL_FRAME) | TRIPOLE_NORMAL_SET);
}

bool tripole<R3>::getMaxAbsCurvature(double& out) const {
  if (!(flags & TRIPOLE_FULL_FRAME) || !isSurfaceType(type) || !(flags & TRIPOLE_CURVATURES_SET))
    return false;
  // The dominant curvature keeps k1 on ties; only its magnitude is wanted here.
  out = std::fabs(k1) >= std::fabs(k2) ? std::fabs(k1) : std::fabs(k2);
  return true;
}

int tripole<R3>::axisCount() const {
  // A full frame counts three axes whatever its type; a surface frame with only a normal counts
  // one.
  if (flags & TRIPOLE_FULL_FRAME) return 3;
  return (flags & TRIPOLE_NORMAL_SET) && isSurfaceType(type) ? 1 : 0;
}

int tripole<R3>::tangentAxisCount() const {
  return (flags & TRIPOLE_FULL_FRAME) && isSurfaceType(type) ? 2 : 0;
}

// Two signed directions per axis: 6 for a full frame, 2 for a normal-only surface frame.
int tripole<R3>::directionCount() const { return 2 * axisCount(); }

R3 tripole<R3>::direction(int i) const {
  try {
    if (i < 0 || i >= directionCount()) fc_out_log::fail();
    return signedDirection(axes, i);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15202511");
  }
}

R3 tripole<R3>::tangentAxis(int i) const {
  try {
    if (i < 0 || i >= tangentAxisCount()) fc_out_log::fail();
    return axes[i + 1];
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

R3 tripole<R3>::tangentDirection(int i) const {
  try {
    if (i < 0 || i >= 2 * tangentAxisCount()) fc_out_log::fail();
    // Offset by 2 so that tangent index 0..3 maps to `axes[1]`, −`axes[1]`, `axes[2]`, −`axes[2]`.
    return signedDirection(axes, i + 2);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

R3 tripole<R3>::explicitDirection(int i) const {
  try {
    if (!hasExplicitList(type) || i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    return (*explicitDirections)[i];
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

int tripole<R3>::surfaceDirectionCount() const {
  if (!(flags & TRIPOLE_FULL_FRAME)) return 0;
  // A full surface frame has four tangent directions, a feature or ridge frame has the length of
  // its list, and other types have none.
  if (type == TRIPOLE_SURFACE) return 2 * tangentAxisCount();
  if (hasExplicitList(type)) return explicitDirections ? static_cast<int>(explicitDirections->size()) : 0;
  return 0;
}

R3 tripole<R3>::surfaceDirection(int i) const {
  try {
    // Checked here (the count is 0 for other types) so that a bad index is
    // reported once, under this call.
    if (i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    return type == TRIPOLE_SURFACE ? tangentDirection(i) : explicitDirection(i);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

int tripole<R3>::volumeDirectionCount() const {
  // A surface frame offers one volume direction, the inward side (negated normal). A full ridge
  // frame offers one per enabled bit, and a volume frame all six signed axes.
  if (!(flags & TRIPOLE_FULL_FRAME)) return (flags & TRIPOLE_NORMAL_SET) && isSurfaceType(type) ? 1 : 0;
  if (isSurfaceType(type)) return 1;
  if (isRidgeType(type)) return std::popcount(volumeMask);
  return type == TRIPOLE_VOLUME ? 6 : 0;
}

R3 tripole<R3>::volumeDirection(int i) const {
  try {
    if (i < 0 || i >= volumeDirectionCount()) fc_out_log::fail();
    if (isSurfaceType(type)) return fc_math::negate(axes[0]);
    if (type == TRIPOLE_VOLUME) return direction(i);
    // A ridge frame: the i-th set bit of the mask names the signed direction.
    for (int bit = 0, seen = 0; bit < 8; ++bit)
      if (((volumeMask >> bit) & 1) && seen++ == i) return direction(bit);
    fc_out_log::fail();
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15232511");
  }
}

bool tripole<R3>::directionCurvature(int i, double& out) const {
  try {
    if (!(flags & TRIPOLE_FULL_FRAME) || !isSurfaceType(type) || !(flags & TRIPOLE_CURVATURES_SET)) return false;
    if (i < 0 || i >= surfaceDirectionCount()) fc_out_log::fail();
    // Directions 0-1 run along axis 1, the rest along axis 2 (a feature
    // frame's explicit list may be longer than four).
    out = i < 2 ? k1 : k2;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15212511");
  }
}

bool tripole<R3>::nearestSurfaceDirection(const R3& v, int& index, double threshold) const {
  try {
    // The lambda routes each candidate through `surfaceDirection`, so the type decides whether
    // tangents or the explicit list are searched.
    return nearestOf(surfaceDirectionCount(), [this](int i) { return surfaceDirection(i); }, v, index, threshold);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15202521");
  }
}

bool tripole<R3>::nearestVolumeDirection(const R3& v, int& index, double threshold) const {
  try {
    return nearestOf(volumeDirectionCount(), [this](int i) { return volumeDirection(i); }, v, index, threshold);
  } catch (...) {
    fc_out_log::rethrowTagged("tripole.15203321");
  }
}

// The averages call this twice per frame and reference; it reads the axes
// directly and divides by |v| once per axis, as the other searches do.
bool tripole<R3>::nearestSignedDirection(const R3& v, int& index, double threshold) const {
  const int count = axisCount();
  if (count == 0 || isZero(v)) return false;
  const double length = fc_math::length(v);
  int best = -1;
  double bestAbs = -1.0;
  double bestCos = 0.0;
  for (int i = 0; i < count; ++i) {
    // Each axis is compared by the absolute cosine, and the sign then picks the even or odd signed
    // index. For v = (0, −3, 0) against the unit axes, axis 1 gives c = −1, so the index is 3.
    const double c = fc_math::dot(axes[i], v) / length;
    const double a = std::fabs(c);
    // bestAbs starts at −1, so with a threshold of 0 or below even a perpendicular axis can win;
    // on ties the earlier axis stays.
    if (a >= threshold && a > bestAbs) {
      best = i;
      bestAbs = a;
      bestCos = c;
    }
  }
  if (best < 0) return false;
  index = bestCos >= 0.0 ? 2 * best : 2 * best + 1;
  return true;
}

bool tripole<R3>::mostOrthogonalAxis(const R3& v, int& index, double threshold) const {
  const int count = axisCount();
  // Needs at least two axes, so a normal-only frame answers false. The index is that of an axis,
  // not of a signed direction.
  if (count < 2 || isZero(v)) return false;
  const double length = fc_math::length(v);
  int best = -1;
  double bestAbs = std::numeric_limits<double>::max();
  for (int i = 0; i < count; ++i) {
    const double a = std::fabs(fc_math::dot(axes[i], v) / length);
    // Picks the smallest absolute cosine that is still at most the threshold.
    if (a <= threshold && a < bestAbs) {
      best = i;
      bestAbs = a;
    }
  }
  if (best < 0) return false;
  index = best;
  return true;
}

// The 2-D form has two axes and one curvature k; its list is deep-copied like the 3-D one.
void tripole<R2>::assign(const tripole& other) {
  if (&other == this) return;
  axes[0] = other.axes[0];
  axes[1] = other.axes[1];
  k = other.k;
  copyScalars(*this, other);
  releaseDirections();
  if (other.explicitDirections) explicitDirections = new std::vector<R2>(*other.explicitDirections);
}

void tripole<R2>::releaseDirections() {
  delete explicitDirections;
  explicitDirections = nullptr;
}
