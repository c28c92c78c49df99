#pragma once
// The frame a meshing run works in. The stages judge "the same point" and
// "nothing left to walk" within fc_geom::pointTolerance, which grows with the
// magnitude of the coordinates: that magnitude measures the model only when
// the model lies around the origin. The same part a million units away would
// be meshed with tolerances the size of its own details (0.05 at 1e7), and
// every point built during the run would carry the rounding of the distance.
// So a run moves a model far from the origin to a local origin near its
// centre, works there, and moves the results back; it then meshes as it
// would near the origin. The caller's functions (size ratio, parametric
// points) keep seeing the caller's coordinates.
//
// The origin is, per axis, a multiple of a power of two s at least the size of
// the model, taken only where the centre of the model lies 1024 s or more
// from 0: every coordinate is then within a factor of two of the origin, so
// the move is exact both ways and the caller's own nodes come back bit for
// bit. A model nearer the origin gets the origin 0 and is meshed as it is.
//
// Trace files written during a run show the model in the run's frame.
//
//   ModelFrame frame(surface);      // unit cube at (1e7, 1e7, 1e7): origin (1e7, 1e7, 1e7)
//   ...mesh...                      // the stages see the cube at (0, 0, 0)
//   frame.add(mesh);                // a volume mesh made in the frame
//   // leaving the scope (or frame.leave()) moves the surface and the mesh back

#include <vector>

#include "core/math.h"
#include "core/mesh.h"
#include "core/rect.h"

namespace fc_mesh {

// The origin of the frame for a model with this box: 0 on every axis where
// the model lies around the origin, and for an undefined, flat-to-a-point or
// non-finite box.
R3 localOrigin(const rect<R3>& box);

// The origin of the running request's frame; 0 outside a run.
const R3& frameOrigin();
// A point of the run in the caller's coordinates, and back.
R3 callerPoint(const R3& runPoint);
R3 runPoint(const R3& callerPoint);

// The frame of a run (frameOrigin) for the lifetime of the object, once
// entered; only one at a time.
class ModelFrame {
 public:
  ModelFrame() = default;
  // Moves the surface and the meshes added back. A failure while moving back
  // (only possible on a run that is failing already) is not raised again.
  ~ModelFrame();
  ModelFrame(const ModelFrame&) = delete;
  ModelFrame& operator=(const ModelFrame&) = delete;

  // Moves the surface into the frame of the box of its nodes, at most once.
  // Every node is moved exactly (and comes back so) when all of them are in
  // use, which is what the box was taken from: enter after the unused nodes
  // are gone.
  void enter(Facet<R3>& surface);
  // A mesh made in the frame, to be moved back with the surface; null is ignored.
  void add(Mesh* mesh);
  // Moves the surface and the meshes added back now, at most once: the
  // result is then judged in the coordinates it is handed out in, where
  // the move back may have rounded a flat fold into a crossing.
  void leave();

 private:
  Facet<R3>* surface_ = nullptr;
  std::vector<Mesh*> meshes_;
  R3 origin_{};
};

}  // namespace fc_mesh
