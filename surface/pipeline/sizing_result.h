#pragma once
// The sizing record of a meshing request: what the sizing step computed for
// the run. Every field is -1 until it is computed.

struct SizingResult {
  double h = -1.0;         // linear size
  double hMinRatio = -1.0; // minimum size ratio
  double area = -1.0;      // surface area
  double volume = -1.0;    // enclosed volume
  // The smallest size the curvature limits let a node reach
  // (fc_lsize::limitSizesByCurvature): the atom sowing's walks stop their
  // curvature factor there. 0 or less: no floor.
  double sizeFloor = -1.0;
};
