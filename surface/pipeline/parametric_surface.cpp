#include "surface/pipeline/parametric_surface.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geometry/geom_classify.h"
#include "geometry/geom_measure.h"
#include "geometry/geom_normal.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/model_frame.h"
#include "surface/pipeline/surface_correction.h"

namespace fc_parsurface {

namespace {

constexpr double pi = 3.141592653589793;
// Chords of the first measurement of every side and line.
constexpr std::int64_t firstChords = 1000;
// A count far beyond any grid the face limit allows; counts saturate here, so
// that no product of two of them overflows 64 bits.
constexpr std::uint64_t countCap = std::uint64_t(1) << 30;

void info(const std::string& text) { fc_out_log::message(fc_out_log::MK_INFO, text, fc_out_log::TO_BOTH); }

bool inUnitSquare(const R2& p) { return p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0; }

R2 add(const R2& a, const R2& b) { return fc_math::addR2(a, b); }
R2 scaled(double s, const R2& v) { return fc_math::scaleR2(s, v); }

// The side's line in the parameter square: from (t = 0) and to (t = 1).
void sideEnds(int side, R2& from, R2& to) {
  switch (side) {
    case 0: from = {0.0, 0.0}, to = {1.0, 0.0}; return;
    case 1: from = {1.0, 0.0}, to = {1.0, 1.0}; return;
    case 2: from = {0.0, 1.0}, to = {1.0, 1.0}; return;
    case 3: from = {0.0, 0.0}, to = {0.0, 1.0}; return;
    default: fc_out_log::fail();
  }
}

R2 sideParameter(int side, double t) {
  switch (side) {
    case 0: return {t, 0.0};
    case 1: return {1.0, t};
    case 2: return {t, 1.0};
    case 3: return {0.0, t};
    default: fc_out_log::fail();
  }
}

// The nearest whole number of steps h along a length, halves toward zero, at
// least 1; a length beyond the cap (or not a number) gives the cap.
std::uint64_t segmentCount(double length, double h) {
  const double q = length / h;
  if (!(q < double(countCap))) return countCap;
  std::uint64_t n = static_cast<std::uint64_t>(q);
  if (q - double(n) > 0.5) ++n;
  return n < 1 ? 1 : n;
}

std::uint64_t product(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max()
                                                                      : a * b;
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// True (with the message) when a grid of that many faces is refused.
bool tooManyFaces(std::uint64_t faces) {
  const int limit = fc_sys::sysEnv().configuration.getInt("num_faces_max_sys", 1);
  if (faces <= std::uint64_t(limit)) return false;
  // The largest count stands for one that could not be counted: printed,
  // it would pass for the number of faces.
  const std::string count = faces == std::numeric_limits<std::uint64_t>::max()
                                ? "more faces than can be counted"
                                : fc_daf::formatCount(faces) + " faces";
  info("Parametric input: the grid would have " + count + ", more than num_faces_max_sys (" + std::to_string(limit) +
       ").");
  return true;
}

// One side of a patch while it is measured and gridded.
struct Side {
  double length = 0.0;
  bool uniform = false;
  std::uint64_t samples = firstChords;  // chords of its arc-length table
  std::vector<double> distribution;     // the grid's parameters along it
};

// One patch while it is measured and gridded.
struct Patch {
  int number = 0;
  Side sides[4];
  double lineLengths[2][9] = {};  // lines v = k / 10 (index 0) and u = k / 10 (index 1)
  std::uint64_t nu = 1;
  std::uint64_t nv = 1;
};

// Measures a side with n chords: its length and whether its chords are all
// of one length.
bool measureSide(int patch, int side, std::uint64_t n, Side& out) {
  double shortest = 0.0, longest = 0.0;
  if (!patchSideLength(patch, side, std::int64_t(n), out.length, &shortest, &longest)) return false;
  out.uniform = shortest == longest || 1.0 - shortest / longest < 1e-6;
  return true;
}

// The nine inner lines of one direction (0: v = k / 10 with u from 0 to 1;
// 1: u = k / 10 with v from 0 to 1), n chords each.
bool measureLines(int patch, int direction, std::uint64_t n, double (&lengths)[9]) {
  for (int k = 1; k <= 9; ++k) {
    const double c = k / 10.0;
    const R2 from = direction == 0 ? R2{0.0, c} : R2{c, 0.0};
    const R2 to = direction == 0 ? R2{1.0, c} : R2{c, 1.0};
    if (!parameterLineLength(patch, from, to, std::int64_t(n), lengths[k - 1])) return false;
  }
  return true;
}

// The larger of the two opposite sides and the nine lines between them.
double longestLine(const Side& a, const Side& b, const double (&lines)[9]) {
  double longest = std::max(a.length, b.length);
  for (double l : lines) longest = std::max(longest, l);
  return longest;
}

// The arc-length table of a side that is not uniform, refined where a chord
// is much longer than the mean; the side's length becomes the table's. The
// refinement keeps the pending samples on a stack, so the table is built in
// one pass.
bool buildArcLengthTable(int patch, int sideNumber, Side& side, std::vector<SideSample>& table) {
  const std::uint64_t count = side.samples;
  const double longChord = 1.5 * (side.length / double(count));
  table.clear();
  table.reserve(count + 1);
  SideSample first;
  if (!patchSidePoint(patch, sideNumber, 0.0, first.point)) return false;
  table.push_back(first);
  std::vector<SideSample> pending;
  for (std::uint64_t l = 1; l <= count; ++l) {
    SideSample sample;
    sample.param = l == count ? 1.0 : double(l) / double(count);
    if (!patchSidePoint(patch, sideNumber, sample.param, sample.point)) return false;
    pending.push_back(sample);
    int insertions = 0;
    while (!pending.empty()) {
      const SideSample& last = table.back();
      const double chord = fc_math::length(fc_math::sub(pending.back().point, last.point));
      if (chord > longChord && insertions < 10) {
        SideSample middle;
        middle.param = (last.param + pending.back().param) / 2.0;
        if (!patchSidePoint(patch, sideNumber, middle.param, middle.point)) return false;
        pending.push_back(middle);
        ++insertions;
      } else {
        SideSample next = pending.back();
        next.arcLength = last.arcLength + chord;
        pending.pop_back();
        table.push_back(next);
        insertions = 0;
      }
    }
  }
  side.length = table.back().arcLength;
  return true;
}

// n + 1 parameters along the side, one arc length of length / n apart.
void distribute(Side& side, const std::vector<SideSample>& table, std::uint64_t n) {
  std::vector<double>& d = side.distribution;
  d.assign(n + 1, 0.0);
  d[n] = 1.0;
  std::size_t j = 0;
  for (std::uint64_t l = 1; l < n; ++l) {
    if (side.uniform) {
      d[l] = double(l) / double(n);
      continue;
    }
    const double s = (double(l) / double(n)) * side.length;
    while (j + 1 < table.size() && table[j + 1].arcLength < s) ++j;
    if (j + 1 >= table.size()) {
      d[l] = 1.0;
      continue;
    }
    const SideSample& a = table[j];
    const SideSample& b = table[j + 1];
    d[l] = b.arcLength == s ? b.param : a.param + (s - a.arcLength) / (b.arcLength - a.arcLength) * (b.param - a.param);
  }
}

// The first measurement of a patch: its sides and lines with 1000 chords,
// the sample counts the sides share, and the grid it would get from these.
bool measureFirst(Patch& patch, double h) {
  const int p = patch.number;
  for (int s = 0; s < 4; ++s) {
    Side& side = patch.sides[s];
    if (!measureSide(p, s, firstChords, side)) return false;
    side.samples = std::max<std::uint64_t>(firstChords, product(5, segmentCount(side.length, h)));
  }
  for (int s = 0; s < 2; ++s) {
    const std::uint64_t shared = std::max(patch.sides[s].samples, patch.sides[s + 2].samples);
    patch.sides[s].samples = patch.sides[s + 2].samples = shared;
  }
  if (!measureLines(p, 0, firstChords, patch.lineLengths[0]) || !measureLines(p, 1, firstChords, patch.lineLengths[1]))
    return false;
  patch.nu = segmentCount(longestLine(patch.sides[0], patch.sides[2], patch.lineLengths[0]), h);
  patch.nv = segmentCount(longestLine(patch.sides[1], patch.sides[3], patch.lineLengths[1]), h);
  return true;
}

// The sides and lines that get more samples than 1000 measured again with
// them, and the patch's grid from the result.
bool measureFinal(Patch& patch, double h) {
  const int p = patch.number;
  for (int s = 0; s < 4; ++s) {
    Side& side = patch.sides[s];
    if (side.samples != std::uint64_t(firstChords) && !measureSide(p, s, side.samples, side)) return false;
  }
  // The lines v = k / 10 take the samples of sides 0 and 2, the lines u = k / 10
  // those of sides 1 and 3.
  for (int direction = 0; direction < 2; ++direction) {
    const std::uint64_t n = patch.sides[direction].samples;
    if (n != std::uint64_t(firstChords) && !measureLines(p, direction, n, patch.lineLengths[direction])) return false;
  }
  patch.nu = segmentCount(longestLine(patch.sides[0], patch.sides[2], patch.lineLengths[0]), h);
  patch.nv = segmentCount(longestLine(patch.sides[1], patch.sides[3], patch.lineLengths[1]), h);
  return true;
}

// The faces of the patches' grids; the largest count when a side's count
// stopped at the cap (the true count is beyond it) or the sum did.
std::uint64_t gridFaces(const std::vector<Patch>& patches) {
  std::uint64_t faces = 0;
  for (const Patch& patch : patches) {
    if (patch.nu == countCap || patch.nv == countCap) return std::numeric_limits<std::uint64_t>::max();
    faces = sum(faces, product(2, product(patch.nu, patch.nv)));
  }
  return faces;
}

// The patch's grid nodes and triangles, row by row; false when a grid point
// is missing.
bool gridPatch(Facet<R3>& facet, Patch& patch) {
  const int p = patch.number;
  const std::uint64_t nu = patch.nu, nv = patch.nv;
  std::vector<SideSample> table;
  for (int s = 0; s < 4; ++s) {
    Side& side = patch.sides[s];
    if (!side.uniform && !buildArcLengthTable(p, s, side, table)) return false;
    distribute(side, table, s % 2 == 0 ? nu : nv);
  }
  table = {};
  const std::vector<double>& side0 = patch.sides[0].distribution;
  const std::vector<double>& side1 = patch.sides[1].distribution;
  const std::vector<double>& side2 = patch.sides[2].distribution;
  const std::vector<double>& side3 = patch.sides[3].distribution;

  std::vector<Node<R3>*> previous(nu + 1, nullptr), current(nu + 1, nullptr);
  for (std::uint64_t l = 0; l <= nv; ++l) {
    const double a = double(nv - l) / double(nv);
    for (std::uint64_t m = 0; m <= nu; ++m) {
      const double b = double(nu - m) / double(nu);
      ParametricPosition position;
      position.patch = p;
      position.u = m == 0 ? 0.0 : m == nu ? 1.0 : (1.0 - a) * side2[m] + a * side0[m];
      position.v = l == 0 ? 0.0 : l == nv ? 1.0 : (1.0 - b) * side1[l] + b * side3[l];
      R3 point;
      if (!patchPoint(p, position.u, position.v, point)) return false;
      Node<R3>* const node = facet.nodes->addNode(point, 2);
      if (node == nullptr) fc_out_log::fail();
      node->paramPos = position;
      current[m] = node;
    }
    // The cells' diagonals mirror about the middle row and column. The
    // triangles run counter-clockwise in (u, v): they face along Su x Sv,
    // the normal that the node frames take from the patch
    // (fc_geom_normal::parametricNormal). Faces turned against their nodes'
    // normals would make the frames and the sowing work against the surface.
    for (std::uint64_t m = 1; l > 0 && m <= nu; ++m) {
      const std::uint64_t s = (l > nv / 2) == (m > nu / 2) ? 1 : 0;
      if (facet.addFace(current[m - 1], previous[m - s], current[m]) == nullptr ||
          facet.addFace(current[m + s - 1], previous[m - 1], previous[m]) == nullptr)
        fc_out_log::fail();
    }
    std::swap(previous, current);
  }
  return true;
}

// The distance from target to the patch point at p, projected onto the plane
// through o with normal n.
bool projectedDistance(int patch, const R2& p, const R3& target, const R3& o, const R3& n, double& distance) {
  R3 point, onPlane;
  if (!patchPoint(patch, p.x, p.y, point)) return false;
  fc_geom::projectOntoPlane(onPlane, point, o, n);
  distance = fc_math::length(fc_math::sub(target, onPlane));
  return true;
}

double normalCurvature(const R3& n, const R3& curvature) { return fc_math::dot(n, curvature); }

// The normal curvature of the patch at the position along the parameter
// direction at angle theta; false when it can't be measured.
bool curvatureAtAngle(const ParametricPosition& position, const R3& n, double theta, double& kappa,
                      R3* tangent = nullptr) {
  R3 curvature;
  if (!curvatureVectorAlong(position, R2{fc_math::cosExact(theta), fc_math::sinExact(theta)}, curvature, tangent))
    return false;
  kappa = normalCurvature(n, curvature);
  return true;
}

}  // namespace

bool patchPoint(int patch, double u, double v, R3& out) {
  if (!inUnitSquare(R2{u, v})) return false;
  double x = 0.0, y = 0.0, z = 0.0;
  if (!fc_run_control::callerFunction_PS_GetPoint(patch, u, v, &x, &y, &z)) return false;
  out = fc_mesh::runPoint(R3{x, y, z});
  return true;
}

bool patchSidePoint(int patch, int side, double t, R3& out) {
  try {
    const R2 p = sideParameter(side, t);
    return patchPoint(patch, p.x, p.y, out);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12523452");
  }
}

bool parameterLineLength(int patch, const R2& from, const R2& to, std::int64_t n, double& length, double* shortest,
                         double* longest) {
  try {
    if (n < 0) fc_out_log::fail();
    const std::int64_t d = n == 0 ? 1 : n;
    const R2 step = fc_math::subR2(to, from);
    R3 previous;
    if (!patchPoint(patch, from.x, from.y, previous)) return false;
    double total = 0.0;
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (std::int64_t i = 1; i <= d; ++i) {
      const R2 p = i == d ? to : add(from, scaled(double(i) / double(d), step));
      R3 point;
      if (!patchPoint(patch, p.x, p.y, point)) return false;
      const double chord = fc_math::length(fc_math::sub(point, previous));
      total += chord;
      low = std::min(low, chord);
      high = std::max(high, chord);
      previous = point;
    }
    length = total;
    if (shortest != nullptr) *shortest = low;
    if (longest != nullptr) *longest = high;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12512451");
  }
}

bool patchSideLength(int patch, int side, std::int64_t n, double& length, double* shortest, double* longest) {
  try {
    R2 from, to;
    sideEnds(side, from, to);
    return parameterLineLength(patch, from, to, n, length, shortest, longest);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12513452");
  }
}

std::unique_ptr<Facet<R3>> gridParametricSurface(double h, bool* overBudget) {
  try {
    if (overBudget != nullptr) *overBudget = false;
    const auto tooMany = [overBudget](std::uint64_t faces) {
      const bool passed = tooManyFaces(faces);
      if (passed && overBudget != nullptr) *overBudget = true;
      return passed;
    };
    const auto missing = [](int patch, const char* where) {
      info("Parametric input: patch " + std::to_string(patch) + " gives no finite point " + where + ".");
      return nullptr;
    };
    // A count below 0 is no surface either; a count whose smallest grids (two
    // faces a patch) already pass the limit is refused before any patch is
    // asked for a point.
    const int count = fc_run_control::callerFunction_PS_GetNumPatches();
    if (count <= 0) {
      info("Parametric input: no parametric surface is chosen (the caller gives " +
           (count == 0 ? std::string("no patch") : std::to_string(count) + " patches") + ").");
      return nullptr;
    }
    if (tooMany(product(2, std::uint64_t(count)))) return nullptr;
    R3 point;
    for (int p = 1; p <= count; ++p)
      if (!patchPoint(p, 0.0, 0.0, point)) return missing(p, "at (u, v) = (0, 0)");

    // The grids are sized from measurements of 1000 chords first, so that a
    // tiny h is refused before any side is sampled in proportion to it; the
    // sizes of the finer measurements are checked again before the grid.
    const char* const inGrid = "where its grid needs one";
    std::vector<Patch> patches(static_cast<std::size_t>(count));
    for (int p = 1; p <= count; ++p) {
      patches[p - 1].number = p;
      if (!measureFirst(patches[p - 1], h)) return missing(p, inGrid);
    }
    if (tooMany(gridFaces(patches))) return nullptr;
    for (Patch& patch : patches)
      if (!measureFinal(patch, h)) return missing(patch.number, inGrid);
    if (tooMany(gridFaces(patches))) return nullptr;

    auto facet = std::make_unique<Facet<R3>>();
    for (Patch& patch : patches) {
      if (!gridPatch(*facet, patch)) return missing(patch.number, inGrid);
      patch = Patch{};
    }
    return facet;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12517355");
  }
}

void collapsePointSides(Facet<R3>& facet) {
  try {
    // A side that the caller maps onto one point leaves border edges whose
    // ends coincide.
    const int removed = fc_mesh::correctSurface(facet, 1);
    if (fc_sys::sysEnv().configuration.getInt("message_level", 1) > 0)
      info("Correction of \"from parametric\" facet, short edges removed = " + std::to_string(removed));
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12517355");
  }
}

std::unique_ptr<Facet<R3>> discretiseParametricSurface(double h) {
  std::unique_ptr<Facet<R3>> facet = gridParametricSurface(h);
  if (facet) collapsePointSides(*facet);
  return facet;
}

R2 interpolateTriangleUV(const R3& target, const Node<R3>& a, const Node<R3>& b, const Node<R3>& c) {
  double w[3];
  fc_geom::barycentricCoordinates(target, a.point, b.point, c.point, w);
  return R2{w[0] * a.paramPos.u + w[1] * b.paramPos.u + w[2] * c.paramPos.u,
            w[0] * a.paramPos.v + w[1] * b.paramPos.v + w[2] * c.paramPos.v};
}

R2 interpolateEdgeUV(const R3& target, const Node<R3>& a, const Node<R3>& b) {
  double w[2];
  fc_geom::inverseDistanceWeights(target, a.point, b.point, nullptr, w);
  return R2{w[0] * a.paramPos.u + w[1] * b.paramPos.u, w[0] * a.paramPos.v + w[1] * b.paramPos.v};
}

bool projectToPatch(const R3& target, const Node<R3>* a, const Node<R3>* b, const Node<R3>* c,
                    ParametricPosition& out) {
  try {
    if (a == nullptr || b == nullptr) fc_out_log::fail();
    const int patch = a->paramPos.patch;
    if (patch == 0 || b->paramPos.patch != patch || (c != nullptr && c->paramPos.patch != patch)) return false;

    if (c == nullptr) {
      const R2 uv = interpolateEdgeUV(target, *a, *b);
      if (!inUnitSquare(uv)) return false;
      out = ParametricPosition{patch, uv.x, uv.y};
      return true;
    }

    const double scale = (fc_math::length(fc_math::sub(b->point, a->point)) +
                          fc_math::length(fc_math::sub(c->point, b->point)) +
                          fc_math::length(fc_math::sub(a->point, c->point))) /
                         3.0;
    R3 n;
    bool hasNormal = false;
    fc_math::triangleNormal(a->point, b->point, c->point, &n, &hasNormal);
    if (!hasNormal) return false;
    R2 uv = interpolateTriangleUV(target, *a, *b, *c);
    if (!inUnitSquare(uv)) return false;
    double distance = 0.0;
    if (!projectedDistance(patch, uv, target, a->point, n, distance)) return false;

    // Steps down the distance, each a shrinking fraction of a Newton step,
    // kept inside the square and taken only when a try comes closer.
    for (int r = 0; r < 20; ++r) {
      if (distance / scale < 0.1) break;
      R2 g;
      if (!distanceGradient(ParametricPosition{patch, uv.x, uv.y}, target, g)) return false;
      const double g2 = g.x * g.x + g.y * g.y;
      if (g2 == 0.0) break;
      const R2 step = scaled(-(distance / g2), g);
      double f = 0.75 - 0.3 * r / 20.0;
      bool inside = inUnitSquare(add(uv, scaled(f, step)));
      for (int k = 0; k < 10 && !inside; ++k) {
        f *= 0.5;
        inside = inUnitSquare(add(uv, scaled(f, step)));
      }
      if (!inside) break;
      bool closer = false;
      for (int k = 0; k < 20 && !closer; ++k) {
        const R2 trial = add(uv, scaled(f, step));
        double trialDistance = 0.0;
        if (inUnitSquare(trial)) {
          if (!projectedDistance(patch, trial, target, a->point, n, trialDistance)) return false;
          if (trialDistance < distance) {
            uv = trial;
            distance = trialDistance;
            closer = true;
          }
        }
        f *= 0.5 * (1.0 - 0.75 * k / 20.0);
      }
      if (!closer) break;
    }
    out = ParametricPosition{patch, uv.x, uv.y};
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12516352");
  }
}

bool distanceGradient(const ParametricPosition& position, const R3& target, R2& gradient) {
  try {
    R3 s0;
    if (!patchPoint(position.patch, position.u, position.v, s0)) return false;
    const double d0 = fc_math::length(fc_math::sub(s0, target));
    double component[2];
    for (int i = 0; i < 2; ++i) {
      R2 p{position.u, position.v};
      double& t = i == 0 ? p.x : p.y;
      const bool backward = t + 0.001 > 1.0;
      t += backward ? -0.001 : 0.001;
      R3 s1;
      if (!patchPoint(position.patch, p.x, p.y, s1)) return false;
      const double difference = (fc_math::length(fc_math::sub(s1, target)) - d0) / 0.001;
      component[i] = backward ? -difference : difference;
    }
    gradient = R2{component[0], component[1]};
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12516552");
  }
}

bool curvatureVectorAlong(const ParametricPosition& position, const R2& d, R3& curvature, R3* tangent) {
  try {
    const double length = std::sqrt(d.x * d.x + d.y * d.y);
    const R2 delta = scaled(0.001 / length, d);
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
    const int patch = position.patch;
    const R2 centre{position.u, position.v};
    R2 p[3] = {fc_math::subR2(centre, delta), centre, add(centre, delta)};
    R3 q[3];
    // At a side of the square the stencil moves inward by one step.
    const auto shiftAll = [&](const R2& by) {
      for (R2& x : p) x = add(x, by);
      for (int i = 0; i < 3; ++i)
        if (!patchPoint(patch, p[i].x, p[i].y, q[i])) return false;
      return true;
    };
    if (!patchPoint(patch, p[0].x, p[0].y, q[0])) {
      if (!shiftAll(delta)) return false;
    } else if (!patchPoint(patch, p[2].x, p[2].y, q[2])) {
      if (!shiftAll(scaled(-1.0, delta))) return false;
    } else if (!patchPoint(patch, p[1].x, p[1].y, q[1])) {
      return false;
    }
    if (tangent != nullptr) {
      R3 t = fc_math::sub(q[2], q[0]);
      if (!fc_math::setLength(t, 1.0)) return false;
      *tangent = t;
    }
    const R3 back = fc_math::sub(q[1], q[0]);
    const R3 ahead = fc_math::sub(q[2], q[1]);
    const double e = fc_math::length(back);
    const double f = fc_math::length(ahead);
    if (e == 0.0 || f == 0.0) return false;
    curvature = fc_math::divScalar(fc_math::sub(fc_math::divScalar(ahead, f), fc_math::divScalar(back, e)),
                                   (e + f) / 2.0);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12513572");
  }
}

bool principalCurvatureDirections(Node<R3>* node, R3& direction, double& k1, double& k2) {
  try {
    if (node == nullptr || node->paramPos.patch == 0) return false;
    R3 n;
    if (!fc_geom_normal::nodeNormal(*node, n)) return false;
    const ParametricPosition& position = node->paramPos;

    // The normal curvature every 5 degrees of parameter direction over half a
    // turn; the largest in magnitude is refined by bisection toward its
    // larger neighbour.
    struct Sample {
      double angle = 0.0;
      double kappa = 0.0;
      bool measured = false;
    };
    Sample samples[37];
    int best = -1;
    for (int i = 0; i <= 36; ++i) {
      Sample& s = samples[i];
      s.angle = i * pi / 36.0;
      s.measured = curvatureAtAngle(position, n, s.angle, s.kappa);
      if (s.measured && (best < 0 || std::fabs(s.kappa) > std::fabs(samples[best].kappa))) best = i;
    }
    if (best < 0) return false;
    const Sample* neighbour = nullptr;
    for (int i : {best - 1, best + 1}) {
      if (i < 0 || i > 36 || !samples[i].measured) continue;
      if (neighbour == nullptr || std::fabs(samples[i].kappa) >= std::fabs(neighbour->kappa)) neighbour = &samples[i];
    }

    double angle = samples[best].angle;
    if (neighbour != nullptr) {
      Sample pair[2] = {samples[best], *neighbour};
      for (int step = 0; step < 10; ++step) {
        const double k0 = std::fabs(pair[0].kappa), k1Abs = std::fabs(pair[1].kappa);
        angle = k0 >= k1Abs ? pair[0].angle : pair[1].angle;
        if (k0 == k1Abs) break;
        Sample middle;
        middle.angle = (pair[0].angle + pair[1].angle) / 2.0;
        Sample& smaller = k0 < k1Abs ? pair[0] : pair[1];
        if (!curvatureAtAngle(position, n, middle.angle, middle.kappa) ||
            !(std::fabs(middle.kappa) > std::fabs(smaller.kappa)))
          break;
        smaller = middle;
      }
    }

    double across = 0.0;
    if (!curvatureAtAngle(position, n, angle + pi / 2.0, across)) across = 0.0;
    double along = 0.0;
    R3 t;
    if (!curvatureAtAngle(position, n, angle, along, &t)) return false;
    R3 tangent = fc_math::cross(fc_math::cross(n, t), n);
    if (!fc_math::setLength(tangent, 1.0)) return false;
    if (tangent.x < 0.0) tangent = fc_math::negate(tangent);
    direction = tangent;
    k1 = along;
    k2 = across;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_parsurface.12513532");
  }
}

}  // namespace fc_parsurface
