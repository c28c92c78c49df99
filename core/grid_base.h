#pragma once
// The spatial grids that the volume mesher hangs on a surface or volume mesh.
// The mesh owns the grid, destroys it through this base, and hands it the
// insertions and moves of its elements while forwarding is open.

struct DEEvent;

class GridBase {
 public:
  virtual ~GridBase() = default;
  // An event that reached the mesh: kind 1 (an element moved) or kind 2 (a
  // child inserted, sub 1, or removed, sub 2).
  virtual void onNotify(const DEEvent& event) = 0;
};
