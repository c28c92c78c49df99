#pragma once
// Atoms for tests and benchmarks that need a sown surface without sowing it:
// atoms placed on faces, at face centroids, at nodes and at edge midpoints,
// linked across face edges.

#include <vector>

#include "core/mesh.h"
#include "support/fixtures.h"
#include "surface/topology/atom.h"

namespace fixtures {

// A new atom on the face at the point: location kind 3 inside, 4 on edge
// index, 5 at corner index; a copy of the frame, one free link slot per
// surface direction of it, appended to the face's list.
atom<R3>* placeAtom(Face<R3>* face, int kind, int index, const R3& point, const tripole<R3>& frame);

// A full type-1 frame of the size in the plane of the face (its normal, its
// edge 0 as first tangent).
tripole<R3> faceFrame(const Face<R3>* face, float size);

// One atom at the centroid of every face, in face order. With link, the
// atoms of two faces across edge i of the first are linked through slot i
// of each (slot e of the other, e its index of the shared edge).
std::vector<atom<R3>*> atomsAtCentroids(SurfaceMesh& mesh, float size, bool link);

// One vertex atom at every node, on the node's first face, in node order.
std::vector<atom<R3>*> atomsAtNodes(SurfaceMesh& mesh, float size);

// One edge atom at the midpoint of every edge for which pick(face, edge) is
// true, each edge once (from the face with the larger id, or its only face).
template <class Pick> std::vector<atom<R3>*> atomsAtMidpoints(SurfaceMesh& mesh, float size, Pick&& pick) {
  std::vector<atom<R3>*> atoms;
  for (Face<R3>* face : mesh.faces)
    for (int e = 0; e < 3; ++e) {
      const Face<R3>* other = face->neighbours[e].face;
      if ((other != nullptr && other->id > face->id) || !pick(face, e)) continue;
      const R3 mid = fc_math::scale(0.5, fc_math::add(face->cornerPoint(e), face->cornerPoint((e + 1) % 3)));
      atoms.push_back(placeAtom(face, LOCATION_ON_EDGE, e, mid, faceFrame(face, size)));
    }
  return atoms;
}

}  // namespace fixtures
