#pragma once
// The result checker of the tetrahedral mesher for tests and benchmarks: a
// volume mesh built on a closed surface must have positive cells, none of
// them flat (six volumes under 1e-12 of its longest edge cubed), pass the
// consistency checker, fill exactly the volume the surface encloses, cover
// every surface triangle exactly by its boundary cell faces (their nodes on
// the triangle, their areas adding up to its area), and hold a twin of every
// surface node. It also measures the smallest dihedral angle and where the
// cells under 12 degrees lie.
//
//   const volume_check::Report r = volume_check::check(*mesh, *surface);
//   EXPECT_TRUE(r.faults.empty()) << r.faults.front();

#include <string>
#include <vector>

#include "core/mesh.h"

namespace volume_check {

struct Report {
  std::vector<std::string> faults;  // one line each; empty when the mesh conforms
  double meshVolume = 0.0;
  double enclosedVolume = 0.0;
  double minDihedralDegrees = 180.0;
  int cellsUnder10Degrees = 0;
  int cellsUnder12Degrees = 0;
  // Where the cells under 12 degrees are: with a Steiner node (a boundary
  // node without a surface twin), else with a node on the boundary, else
  // inside.
  int under12AtSteiner = 0;
  int under12AtBoundary = 0;
  int under12Inside = 0;
  int steinerNodes = 0;  // mesh nodes without a surface twin
};

Report check(Mesh& mesh, Facet<R3>& surface);

}  // namespace volume_check
