#pragma once
// Placements of test geometry: the scales and offsets at which answers that
// must not depend on size or position are checked, and random rigid motions.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/math.h"

namespace test_geom {

// p -> scale * p + offset.
struct Placement {
  double scale = 1.0;
  R3 offset{};
  std::string name;
  R3 operator()(const R3& p) const {
    return R3{scale * p.x + offset.x, scale * p.y + offset.y, scale * p.z + offset.z};
  }
};

inline std::vector<Placement> placements() {
  return {{1.0, {}, "unit"},
          {1e-3, {}, "x1e-3"},
          {1e3, {}, "x1e3"},
          {1.0, R3{1e5, 1e5, 1e5}, "translated 1e5"}};
}

// A rotation (row-major matrix) followed by a translation.
struct RigidMotion {
  double m[3][3];
  R3 t;
  R3 operator()(const R3& p) const {
    return R3{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + t.x,
              m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + t.y,
              m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + t.z};
  }
};

// A uniformly random rotation (from a random unit quaternion) and a
// translation of up to translationRange in each coordinate.
inline RigidMotion randomMotion(std::mt19937_64& rng, double translationRange) {
  std::normal_distribution<double> g(0.0, 1.0);
  double w = g(rng), x = g(rng), y = g(rng), z = g(rng);
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n, x /= n, y /= n, z /= n;
  std::uniform_real_distribution<double> u(-translationRange, translationRange);
  RigidMotion r{{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                 {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                 {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}},
                R3{u(rng), u(rng), u(rng)}};
  return r;
}

inline double distance(const R3& a, const R3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace test_geom
