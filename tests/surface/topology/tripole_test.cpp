#include "surface/topology/tripole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scoped_log.h"

namespace {

TEST(Tripole, FreshFrameHasNoNormalAndNoSize) {
  const tripole<R3> frame;
  R3 out{7, 7, 7};
  EXPECT_FALSE(frame.getNormal(out));
  EXPECT_EQ(out, (R3{7, 7, 7}));
  double k = 5;
  EXPECT_FALSE(frame.getMaxAbsCurvature(k));
  EXPECT_EQ(k, 5);
  EXPECT_EQ(frame.size, -1.0f);
  EXPECT_EQ(frame.type, TRIPOLE_UNDEFINED);
  EXPECT_EQ(frame.flags, 0);
  EXPECT_EQ(frame.explicitDirections, nullptr);
}

TEST(Tripole, SetNormalDropsAFullFrameBackToItsNormal) {
  for (const int type : {TRIPOLE_SURFACE, TRIPOLE_FEATURE}) {
    tripole<R3> frame;
    frame.type = type;
    frame.axes[1] = R3{1, 0, 0};
    frame.axes[2] = R3{0, 1, 0};
    frame.flags = TRIPOLE_FULL_FRAME | TRIPOLE_CURVATURES_SET;
    frame.setNormal(R3{0, 0, 2});
    EXPECT_EQ(frame.flags, TRIPOLE_NORMAL_SET | TRIPOLE_CURVATURES_SET);
    EXPECT_EQ(frame.axes[1], R3{});
    EXPECT_EQ(frame.axes[2], R3{});
    R3 normal;
    EXPECT_TRUE(frame.getNormal(normal));
    EXPECT_EQ(normal, (R3{0, 0, 2}));
  }
}

TEST(Tripole, SetNormalFailsOnFramesWithoutANormal) {
  ScopedLog log;
  for (const int type : {TRIPOLE_UNDEFINED, TRIPOLE_RIDGE, TRIPOLE_VOLUME}) {
    tripole<R3> frame;
    frame.type = type;
    EXPECT_THROW(frame.setNormal(R3{0, 0, 1}), int);
    EXPECT_EQ(frame.flags, 0);
    EXPECT_EQ(frame.axes[0], R3{});
  }
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("error tripole.15201511 code-blue") != std::string::npos; }),
            3);
}

TEST(Tripole, MaxAbsCurvatureNeedsAFullSurfaceFrameWithCurvatures) {
  struct Case {
    int type;
    std::uint8_t flags;
    double k1, k2;
    bool answers;
    double expected;
  };
  const std::uint8_t all = TRIPOLE_FULL_FRAME | TRIPOLE_CURVATURES_SET | TRIPOLE_NORMAL_SET;
  for (const Case& c : {Case{TRIPOLE_SURFACE, all, -3, 2, true, 3}, Case{TRIPOLE_FEATURE, all, 2, -5, true, 5},
                        Case{TRIPOLE_SURFACE, TRIPOLE_FULL_FRAME, 1, 1, false, 0},
                        Case{TRIPOLE_SURFACE, TRIPOLE_CURVATURES_SET, 1, 1, false, 0},
                        Case{TRIPOLE_RIDGE, all, 1, 1, false, 0}}) {
    tripole<R3> frame;
    frame.type = c.type;
    frame.flags = c.flags;
    frame.k1 = c.k1;
    frame.k2 = c.k2;
    double k = -1;
    EXPECT_EQ(frame.getMaxAbsCurvature(k), c.answers);
    EXPECT_EQ(k, c.answers ? c.expected : -1);
  }
}

TEST(Tripole, CopiesOwnTheirDirections) {
  tripole<R3> frame;
  frame.type = TRIPOLE_RIDGE;
  frame.size = 0.5f;
  frame.explicitDirections = new std::vector<R3>{{1, 0, 0}, {0, 1, 0}};
  tripole<R3> copy(frame);
  ASSERT_NE(copy.explicitDirections, frame.explicitDirections);
  copy.explicitDirections->push_back(R3{0, 0, 1});
  copy.releaseDirections();
  EXPECT_EQ(frame.explicitDirections->size(), 2u);
  copy = frame;
  EXPECT_EQ(*copy.explicitDirections, *frame.explicitDirections);
  EXPECT_EQ(copy.size, 0.5f);
  copy = copy;
  EXPECT_EQ(copy.explicitDirections->size(), 2u);

  tripole<R2> planar;
  planar.explicitDirections = new std::vector<R2>{{1, 0}};
  tripole<R2> planarCopy = planar;
  EXPECT_NE(planarCopy.explicitDirections, planar.explicitDirections);
}

}  // namespace
