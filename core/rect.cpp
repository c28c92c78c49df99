/*
 * Builds and grows axis-aligned boxes from per-axis minimum and maximum. The helpers lower and
 * upper combine two points into their componentwise minimum and maximum. The constructor, unite,
 * addPoint, the setFrom members and inflate all set lo and hi through them, so on each axis lo is
 * at most hi. The DEFINED bit decides whether a box already holds something: unite and addPoint
 * take the other box or the point whole when this box is undefined. Both plane and space boxes are
 * instantiated here, and the R3-only members exist only for rect<R3>.
 */
#include "core/rect.h"

#include <algorithm>

#include "services/out_log.h"

namespace {

R2 lower(const R2& a, const R2& b) { return R2{std::min(a.x, b.x), std::min(a.y, b.y)}; }
R2 upper(const R2& a, const R2& b) { return R2{std::max(a.x, b.x), std::max(a.y, b.y)}; }
R3 lower(const R3& a, const R3& b) {
  return R3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
R3 upper(const R3& a, const R3& b) {
  return R3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

}  // namespace

template <class P>
rect<P>::rect(const P& a, const P& b) : lo(lower(a, b)), hi(upper(a, b)), flags(DEFINED) {}

template <class P>
void rect<P>::unite(const rect& other) {
  // The kind test comes before the defined test, so uniting with an undefined box of the other
  // kind also fails.
  if ((flags & KIND) != (other.flags & KIND)) {
    fc_out_log::errorTag("(rectangle types conflict) rect.100322");
    fc_out_log::fail();
  }
  // Example: lo (0,0), hi (2,2) united with lo (1,-1), hi (3,1) gives lo (0,-1), hi (3,2).
  if (isDefined() && other.isDefined()) {
    lo = lower(lo, other.lo);
    hi = upper(hi, other.hi);
  } else if (other.isDefined()) {
    *this = other;
  }
}

template <class P>
void rect<P>::addPoint(const P& p) {
  // The first point sets both ends; taking min and max against the leftover lo and hi of an
  // undefined box would keep them in the box.
  if (!isDefined()) {
    flags |= DEFINED;
    lo = p;
    hi = p;
    return;
  }
  lo = lower(lo, p);
  hi = upper(hi, p);
}

template <class P>
void rect<P>::setFromTwoPoints(const R3& a, const R3& b)
  requires std::same_as<P, R3>
{
  // Only bit 0 is added, so a kind tag already on the box survives.
  lo = lower(a, b);
  hi = upper(a, b);
  flags |= DEFINED;
}

template <class P>
void rect<P>::setFromThreePoints(const R3& a, const R3& b, const R3& c)
  requires std::same_as<P, R3>
{
  lo = lower(lower(a, b), c);
  hi = upper(upper(a, b), c);
  flags |= DEFINED;
}

template <class P>
void rect<P>::setFromFourPoints(const R3& a, const R3& b, const R3& c, const R3& d)
  requires std::same_as<P, R3>
{
  // Pairwise minima of pairwise minima give the minimum of all four; x values 3, 1, 4, 2 give
  // min(1, 2) = 1.
  lo = lower(lower(a, b), lower(c, d));
  hi = upper(upper(a, b), upper(c, d));
  flags |= DEFINED;
}

template <class P>
void rect<P>::inflate(double margin)
  requires std::same_as<P, R3>
{
  // Both ends move first and are ordered afterwards, so a negative margin
  // larger than the box collapses it instead of inverting it.
  const R3 a{lo.x - margin, lo.y - margin, lo.z - margin};
  const R3 b{hi.x + margin, hi.y + margin, hi.z + margin};
  lo = lower(a, b);
  hi = upper(a, b);
  flags |= DEFINED;
}

template <class P>
R3 rect<P>::centre() const
  requires std::same_as<P, R3>
{
  if (!isDefined()) return R3{};
  // A degenerate box answers its single point as it is, without the averaging.
  if (lo == hi) return lo;
  return R3{(lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5};
}

template <class P>
R3 rect<P>::corner(int k) const
  requires std::same_as<P, R3>
{
  if (k < 0 || k > 7) {
    fc_out_log::errorTag("rect.100352");
    fc_out_log::fail();
  }
  // Example: k = 5 (binary 101) gives (hi.x, lo.y, hi.z); k = 0 is lo and k = 7 is hi.
  return R3{(k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z};
}

// These match the extern template declarations, so other files use these instances and build none
// of their own.
template struct rect<R2>;
template struct rect<R3>;
