#pragma once
// Axis-aligned boxes of the plane and of space. A box may be undefined (the
// box of nothing): uniting with it changes nothing.

#include <concepts>
#include <cstdint>

#include "core/math.h"

template <class P>
struct rect {
  // flags bit 0: the box is defined. Bit 1: a kind tag that two united boxes
  // must share (the grids' half-open boxes); other bits stay 0.
  static constexpr std::uint8_t DEFINED = 0x01;
  static constexpr std::uint8_t KIND = 0x02;

  P lo{};
  P hi{};
  std::uint8_t flags = 0;

  // An undefined box.
  rect() = default;
  // The defined box spanning two points.
  rect(const P& a, const P& b);

  bool isDefined() const { return (flags & DEFINED) != 0; }

  // Grows this box to hold the other; fails when their kind tags differ.
  void unite(const rect& other);
  // Grows this box to hold the point; an undefined box becomes the point.
  void addPoint(const P& p);

  // The per-axis span of the points; sets bit 0 and keeps the other flags.
  void setFromTwoPoints(const R3& a, const R3& b)
    requires std::same_as<P, R3>;
  void setFromThreePoints(const R3& a, const R3& b, const R3& c)
    requires std::same_as<P, R3>;
  void setFromFourPoints(const R3& a, const R3& b, const R3& c, const R3& d)
    requires std::same_as<P, R3>;
  // Widens every axis by the margin (a negative margin can't invert the box);
  // also defines an undefined box, around the origin.
  void inflate(double margin)
    requires std::same_as<P, R3>;
  // The middle of the box; the zero point for an undefined box.
  R3 centre() const
    requires std::same_as<P, R3>;
  // Corner k in 0..7: bit 2 of k picks hi.x, bit 1 hi.y, bit 0 hi.z. Other k fail.
  R3 corner(int k) const
    requires std::same_as<P, R3>;

  bool operator==(const rect&) const = default;
};

extern template struct rect<R2>;
extern template struct rect<R3>;
