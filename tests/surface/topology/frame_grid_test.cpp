#include "surface/topology/frame_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/frame_grid_fixtures.h"
#include "support/run_control_double.h"

namespace {

using fixtures::frameGrid;
using fixtures::turnAboutZ;
using fixtures::volumeFrame;

bool isFull(const tripole<R3>& frame) { return (frame.flags & TRIPOLE_FULL_FRAME) != 0; }

// Every axis of a has an axis of b within 3 degrees (either sense).
bool sameAxes(const tripole<R3>& a, const tripole<R3>& b) {
  const double limit = std::cos(3.0 * 3.14159265358979323846 / 180.0);
  for (int i = 0; i < 3; ++i) {
    bool found = false;
    for (int j = 0; j < 3; ++j) found = found || std::abs(fc_math::dot(a.axes[i], b.axes[j])) >= limit;
    if (!found) return false;
  }
  return true;
}

TEST(GridFrames, WithoutLockedCellNothingChanges) {
  auto grid = frameGrid(4, 3, 3);
  grid->at(1, 1, 1) = volumeFrame(10.0, 1.0, false);  // full but not a source
  EXPECT_EQ(fc_tripole::defineOrtoMeshTripoles(grid->view), 0);
  EXPECT_EQ(fc_tripole::propagateOrtoMeshTripoles(1, false, grid->view, 5), 0);
  for (const tripole<R3>& frame : grid->frames) {
    if (&frame != &grid->at(1, 1, 1)) {
      EXPECT_FALSE(isFull(frame));
    }
  }
  EXPECT_NEAR(turnAboutZ(grid->at(1, 1, 1)), 10.0, 1e-9);
}

TEST(GridFrames, OneSourceFillsTheGridShellByShell) {
  for (bool reversed : {false, true}) {
    auto grid = frameGrid(5, 5, 5, 1.0, reversed);
    const tripole<R3> source = volumeFrame(20.0, 1.0);
    grid->at(2, 2, 2) = source;
    // Cycle 0 defines the 26 neighbours, then the 98 cells of the next
    // shell; cycle 1 finds every cell within 3 degrees and ends the run.
    EXPECT_EQ(fc_tripole::propagateOrtoMeshTripoles(2, true, grid->view, 0), 124) << reversed;
    for (const tripole<R3>& frame : grid->frames) {
      ASSERT_TRUE(isFull(frame));
      EXPECT_TRUE(sameAxes(frame, source));
      EXPECT_EQ(frame.weight, 1.0);  // the weight spreads in mode 2 with averaging
    }
    EXPECT_EQ(grid->at(2, 2, 2).propagationState, fc_tripole::CELL_SOURCE);
    EXPECT_EQ(grid->at(0, 0, 0).propagationState, fc_tripole::CELL_FAILED);
  }
}

TEST(GridFrames, InterruptStopsThePropagation) {
  auto grid = frameGrid(5, 5, 5);
  grid->at(2, 2, 2) = volumeFrame(20.0);
  ScopedRunControl control;
  control.hooks.isInterrupted = [] { return 1; };
  control.apply();
  EXPECT_EQ(fc_tripole::defineOrtoMeshTripoles(grid->view), 0);
  EXPECT_FALSE(isFull(grid->at(2, 2, 3)));
}

TEST(GridFrames, SourceOfWeightZeroDefinesNothingInModeTwo) {
  auto grid = frameGrid(5, 5, 5);
  grid->at(2, 2, 2) = volumeFrame(0.0, 0.0);
  EXPECT_EQ(fc_tripole::propagateOrtoMeshTripoles(2, true, grid->view, 4), 0);
  EXPECT_FALSE(isFull(grid->at(2, 2, 3)));
  // Mode 1 counts every full frame alike.
  EXPECT_EQ(fc_tripole::propagateOrtoMeshTripoles(1, false, grid->view, 2), 124);
}

TEST(GridFrames, CornerCellSeesItsSevenNeighbours) {
  // In a 2 x 2 x 2 grid each cell has the other seven as neighbours; the
  // source sits at the far corner (a corner neighbour of weight 1/sqrt 3).
  auto grid = frameGrid(2, 2, 2);
  grid->at(1, 1, 1) = volumeFrame(-30.0);
  EXPECT_TRUE(fc_tripole::averageNeighbourCellTripoles(1, false, grid->view, grid->view.find(0, 0, 0), false));
  EXPECT_NEAR(turnAboutZ(grid->at(0, 0, 0)), -30.0, 1e-9);
  // Averaging again changes nothing (within 3 degrees); a locked cell never averages.
  EXPECT_FALSE(fc_tripole::averageNeighbourCellTripoles(1, false, grid->view, grid->view.find(0, 0, 0), true));
  EXPECT_FALSE(fc_tripole::averageNeighbourCellTripoles(1, false, grid->view, grid->view.find(1, 1, 1), true));
  // A cell without a full neighbour fails.
  auto lone = frameGrid(1, 1, 1);
  lone->at(0, 0, 0) = volumeFrame(0.0, 1.0, false);
  EXPECT_FALSE(fc_tripole::averageNeighbourCellTripoles(1, false, lone->view, 0, true));
  EXPECT_EQ(lone->view.find(0, 0, 1), -1);
  EXPECT_EQ(lone->view.find(-1, 0, 0), -1);
}

TEST(GridFrames, TwoSourcesGiveIntermediateFrames) {
  auto grid = frameGrid(9, 1, 1);
  grid->at(0, 0, 0) = volumeFrame(0.0);
  grid->at(8, 0, 0) = volumeFrame(30.0);
  // The smoothing finds the settled field within 3 degrees and may set nothing.
  fc_tripole::defineOrtoMeshTripoles(grid->view);
  double previous = 0.0;
  for (int i = 1; i < 8; ++i) {
    const double turn = turnAboutZ(grid->at(i, 0, 0));
    EXPECT_GE(turn, previous - 3.0) << i;
    EXPECT_GT(turn, -1e-9) << i;
    EXPECT_LT(turn, 30.0 + 1e-9) << i;
    previous = turn;
  }
  EXPECT_LT(turnAboutZ(grid->at(1, 0, 0)), 15.0);
  EXPECT_GT(turnAboutZ(grid->at(7, 0, 0)), 15.0);
}

TEST(GridFrames, OtherTypesAreLeftAlone) {
  auto grid = frameGrid(3, 3, 1);
  grid->at(0, 0, 0) = volumeFrame(10.0);
  grid->at(1, 1, 0).reset(TRIPOLE_SURFACE, false);
  fc_tripole::defineOrtoMeshTripoles(grid->view);
  EXPECT_EQ(grid->at(1, 1, 0).type, TRIPOLE_SURFACE);
  EXPECT_FALSE(isFull(grid->at(1, 1, 0)));
  EXPECT_NEAR(turnAboutZ(grid->at(2, 2, 0)), 10.0, 3.0);  // reached around it
}

TEST(GridFrames, FewerThanTwoCyclesStillRunTwo) {
  std::int64_t totals[3];
  double turns[3];
  for (int cycles = 0; cycles < 3; ++cycles) {
    auto grid = frameGrid(6, 2, 1);
    grid->at(0, 0, 0) = volumeFrame(0.0);
    grid->at(5, 1, 0) = volumeFrame(40.0);
    totals[cycles] = fc_tripole::propagateOrtoMeshTripoles(1, false, grid->view, cycles);
    turns[cycles] = turnAboutZ(grid->at(3, 0, 0));
  }
  EXPECT_GT(totals[2], 10);  // more than the wavefront: cycle 1 ran
  EXPECT_EQ(totals[0], totals[2]);
  EXPECT_EQ(totals[1], totals[2]);
  EXPECT_EQ(turns[0], turns[2]);
}

}  // namespace
