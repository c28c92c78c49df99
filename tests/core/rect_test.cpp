/*
 * Tests the rect box template over R3 and R2. Construction sorts the two given corners per axis
 * and sets DEFINED; unite and addPoint grow a box; corner(k) picks an end on each axis from the
 * bits of k; inflate pads every axis; the setFrom methods build a box from points. Refusals, such
 * as uniting boxes of different KIND or asking for a corner out of range, are checked both as a
 * thrown int and as a tagged line captured by ScopedLog.
 */
#include "core/rect.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_log.h"

namespace {

using Box3 = rect<R3>;
using Box2 = rect<R2>;

// The unit cube, used as a starting box and as an expected result in several tests.
const Box3 kUnit(R3{0, 0, 0}, R3{1, 1, 1});

// True when some captured console line contains the text.
bool logged(const ScopedLog& log, const std::string& text) {
  // Matches a substring of any captured line, so a check passes no matter what else was logged
  // around the error.
  for (const std::string& line : log.captured()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A default box has zero flags and zero corners. The box (3,-1,2),(1,4,2) gets lo from the
// per-axis minimum, (1,-1,2), and hi from the maximum, (3,4,2); a zero-width axis still leaves it
// DEFINED.
TEST(Rect, ConstructionOrdersCornersAndDefines) {
  const Box3 undefined;
  EXPECT_FALSE(undefined.isDefined());
  EXPECT_EQ(undefined.flags, 0);
  EXPECT_EQ(undefined.lo, (R3{}));
  EXPECT_EQ(undefined.hi, (R3{}));
  const Box3 box(R3{3, -1, 2}, R3{1, 4, 2});
  EXPECT_EQ(box.flags, Box3::DEFINED);
  EXPECT_EQ(box.lo, (R3{1, -1, 2}));
  EXPECT_EQ(box.hi, (R3{3, 4, 2}));
}

// Each case unites a copy of self with other. An undefined side gives way to the defined one, and
// the flags follow the box whose corners are kept.
TEST(Rect, UniteTable) {
  struct Case {
    const char* what;
    Box3 self, other, expected;
  };
  // far spans (2,-1,0.5)-(3,0,0.5); united with kUnit it gives x 0..3, y -1..1 and z 0..1, which
  // is the expected box of the fourth case.
  const Box3 far(R3{2, -1, 0.5}, R3{3, 0, 0.5});
  Box3 tagged = far;
  tagged.flags |= Box3::KIND;
  Box3 taggedUnit = kUnit;
  taggedUnit.flags |= Box3::KIND;
  // Carries KIND without DEFINED, so it counts as undefined yet matches tagged's kind and may
  // unite with it.
  Box3 taggedUndefined;
  taggedUndefined.flags = Box3::KIND;
  const Case cases[] = {
      {"undefined with defined copies it", Box3{}, kUnit, kUnit},
      {"defined with undefined stays", kUnit, Box3{}, kUnit},
      {"two undefined stay undefined", Box3{}, Box3{}, Box3{}},
      {"two defined span both", kUnit, far, Box3(R3{0, -1, 0}, R3{3, 1, 1})},
      {"copy takes the other's flags", taggedUndefined, tagged, tagged},
      {"both defined keep this box's flags", taggedUnit, tagged,
       [] {
         // Both boxes are defined, so the result spans both and keeps self's KIND bit.
         Box3 b(R3{0, -1, 0}, R3{3, 1, 1});
         b.flags |= Box3::KIND;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    // Works on a copy so the table entries stay intact for the comparison.
    Box3 box = c.self;
    box.unite(c.other);
    EXPECT_EQ(box, c.expected) << c.what;
  }
}

// A KIND mismatch throws int and leaves the receiver unchanged, even when the receiver is
// undefined.
TEST(Rect, UniteRefusesBoxesOfAnotherKind) {
  ScopedLog log;
  Box3 box = kUnit;
  Box3 tagged(R3{5, 5, 5}, R3{6, 6, 6});
  tagged.flags |= Box3::KIND;
  EXPECT_THROW(box.unite(tagged), int);
  EXPECT_EQ(box, kUnit);
  Box3 undefined;
  EXPECT_THROW(undefined.unite(tagged), int);  // the tag counts even when undefined
  EXPECT_TRUE(logged(log, "error (rectangle types conflict) rect.100322 code-blue"));
}

// The first point makes a zero-size DEFINED box; later points only move the ends they pass.
TEST(Rect, AddPointDefinesThenGrows) {
  Box3 box;
  box.addPoint(R3{1, 2, 3});
  EXPECT_TRUE(box.isDefined());
  EXPECT_EQ(box.lo, (R3{1, 2, 3}));
  EXPECT_EQ(box.hi, (R3{1, 2, 3}));
  box.addPoint(R3{0, 5, 3});
  EXPECT_EQ(box, Box3(R3{0, 2, 3}, R3{1, 5, 3}));

  Box2 flat;
  flat.addPoint(R2{1, 1});
  flat.addPoint(R2{-1, 3});
  EXPECT_EQ(flat, Box2(R2{-1, 1}, R2{1, 3}));
  // The flat box (-1,1)-(1,3) united with (0,0)-(0.5,0.5) moves only the low y end, from 1 to 0.
  flat.unite(Box2(R2{0, 0}, R2{0.5, 0.5}));
  EXPECT_EQ(flat, Box2(R2{-1, 0}, R2{1, 3}));
}

// An undefined box answers the zero point. (1,2,3)-(3,2,5) gives (2,2,4). A point box returns its
// point exactly, even at 1e300.
TEST(Rect, CentreCases) {
  EXPECT_EQ(Box3{}.centre(), (R3{}));
  EXPECT_EQ(Box3(R3{1, 2, 3}, R3{3, 2, 5}).centre(), (R3{2, 2, 4}));
  const R3 p{0.1, 0.7, 1e300};
  EXPECT_EQ(Box3(p, p).centre(), p);
}

TEST(Rect, CornersFollowTheBitsOfK) {
  ScopedLog log;
  const Box3 box(R3{0, 0, 0}, R3{1, 2, 3});
  // Bit 2 of k picks hi in x, bit 1 in y, bit 0 in z; k = 5 = 101b gives (1, 0, 3).
  const R3 corners[8] = {{0, 0, 0}, {0, 0, 3}, {0, 2, 0}, {0, 2, 3},
                         {1, 0, 0}, {1, 0, 3}, {1, 2, 0}, {1, 2, 3}};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(box.corner(k), corners[k]) << k;
  // Only 0..7 are accepted; both 8 and -1 throw and log the tag below.
  EXPECT_THROW(box.corner(8), int);
  EXPECT_THROW(box.corner(-1), int);
  EXPECT_TRUE(logged(log, "error rect.100352 code-blue"));
}

TEST(Rect, InflateKeepsOrderAndDefines) {
  Box3 box = kUnit;
  // Each end moves out by the margin: 0 - 0.5 and 1 + 0.5.
  box.inflate(0.5);
  EXPECT_EQ(box, Box3(R3{-0.5, -0.5, -0.5}, R3{1.5, 1.5, 1.5}));
  // A negative margin larger than half the box: the ends cross and are
  // reordered, so the unit box comes back as itself from margin -1.
  box = kUnit;
  // Margin -1 turns lo into 1 and hi into 0; reordering gives back 0..1 on every axis.
  box.inflate(-1);
  EXPECT_EQ(box, kUnit);
  box = kUnit;
  // Margin -2 gives lo 2 and hi -1, which reorder to -1..2.
  box.inflate(-2);
  EXPECT_EQ(box, Box3(R3{-1, -1, -1}, R3{2, 2, 2}));
  Box3 undefined;
  // An undefined box inflates from its zero corners to -2..2 and comes out defined.
  undefined.inflate(2);
  EXPECT_EQ(undefined, Box3(R3{-2, -2, -2}, R3{2, 2, 2}));
}

// Each setFrom method sets lo and hi to the per-axis minimum and maximum of its points, adds
// DEFINED and keeps the KIND bit already set.
TEST(Rect, SetFromPointsKeepsKindTag) {
  Box3 box;
  box.flags = Box3::KIND;
  box.setFromTwoPoints(R3{1, 0, 0}, R3{0, 1, 0});
  EXPECT_EQ(box.flags, Box3::DEFINED | Box3::KIND);
  EXPECT_EQ(box.lo, (R3{0, 0, 0}));
  EXPECT_EQ(box.hi, (R3{1, 1, 0}));
  box.setFromThreePoints(R3{1, 0, 0}, R3{0, -1, 0}, R3{0, 0, 7});
  EXPECT_EQ(box.lo, (R3{0, -1, 0}));
  EXPECT_EQ(box.hi, (R3{1, 0, 7}));
  box.setFromFourPoints(R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}, R3{-4, 0, 0});
  EXPECT_EQ(box.lo, (R3{-4, 0, 0}));
  EXPECT_EQ(box.hi, (R3{1, 1, 1}));
}

}  // namespace
