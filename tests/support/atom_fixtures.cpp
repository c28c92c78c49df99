/*
 * Builds atoms on a surface mesh for tests without sowing. placeAtom makes the atom, copies the
 * frame, places it on the face, appends it to the face, and sizes its links from the frame.
 * faceFrame builds that frame from the face normal and edge 0. atomsAtCentroids places one atom
 * per face, then optionally links atoms across shared edges. atomsAtNodes puts each node's atom on
 * the first face reported around that node.
 */
#include "support/atom_fixtures.h"

#include <stdexcept>
#include <unordered_map>

#include "support/frame_fixtures.h"

namespace fixtures {

atom<R3>* placeAtom(Face<R3>* face, int kind, int index, const R3& point, const tripole<R3>& frame) {
  auto* a = new atom<R3>;
  a->frame.assign(frame);
  a->position.initOnFace(point, face, kind, index);
  face->addAtom(a);
  // The link count comes from the copied frame, so it must follow the assign.
  a->setLinkCount(a->frame.surfaceDirectionCount());
  return a;
}

tripole<R3> faceFrame(const Face<R3>* face, float size) {
  R3 normal;
  // A face for which no unit normal is returned cannot give a frame, so the fixture fails loudly.
  if (!face->unitNormal(normal)) throw std::invalid_argument("fixture: face without normal");
  return surfaceFrame(normal, fc_math::sub(face->cornerPoint(1), face->cornerPoint(0)), size);
}

std::vector<atom<R3>*> atomsAtCentroids(SurfaceMesh& mesh, float size, bool link) {
  std::vector<atom<R3>*> atoms;
  std::unordered_map<const Face<R3>*, atom<R3>*> atFace;
  for (Face<R3>* face : mesh.faces) {
    // The centroid is the mean of the three corners, for example (0,0,0), (3,0,0) and (0,3,0) give
    // (1,1,0).
    const R3 c = fc_math::divScalar(fc_math::add(fc_math::add(face->cornerPoint(0), face->cornerPoint(1)),
                                                 face->cornerPoint(2)), 3.0);
    atoms.push_back(placeAtom(face, LOCATION_IN_FACE, 0, c, faceFrame(face, size)));
    atFace[face] = atoms.back();
  }
  // Linking needs the face-to-atom map completed in the first pass, because a neighbour may come
  // later in face order.
  if (link)
    for (Face<R3>* face : mesh.faces)
      for (int e = 0; e < 3; ++e) {
        const FaceEdge across = face->neighbours[e];
        // Boundary edges have no neighbour and are skipped, and the id test links each shared edge
        // only once, from the face with the larger id.
        if (across.face != nullptr && across.face->id < face->id)
          atom<R3>::linkAtoms(atFace[face], e, atFace[across.face], across.edge);
      }
  return atoms;
}

std::vector<atom<R3>*> atomsAtNodes(SurfaceMesh& mesh, float size) {
  std::vector<atom<R3>*> atoms;
  for (Node<R3>* node : mesh.nodes) {
    Face<R3>* face = nullptr;
    int corner = 0;
    fc_ring::forEachFace(node, [&](Face<R3>* f, int c) {
      // forEachFace visits every face around the node, but only the first face and its corner
      // index are kept.
      if (face == nullptr) {
        face = f;
        corner = c;
      }
    });
    if (face == nullptr) throw std::invalid_argument("fixture: node without faces");
    atoms.push_back(placeAtom(face, LOCATION_AT_VERTEX, corner, node->point, faceFrame(face, size)));
  }
  return atoms;
}

}  // namespace fixtures
