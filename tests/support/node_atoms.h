#pragma once
// Surfaces whose nodes carry atoms as the atom triangulation leaves them:
// every node bound to a vertex atom of the clone of the surface, at its
// twin, with a full surface frame. The quad stages walk such atoms over the
// clone when they move or add nodes.
//
//   fixtures::setNodeNormalFrames(mesh, 0.5f);
//   std::unique_ptr<Facet<R3>> clone = fc_clone::cloneFacet(mesh.facet.get());
//   fixtures::bindNodesToTwinAtoms(mesh);

#include "support/atom_fixtures.h"

namespace fixtures {

// Gives every node of the mesh a full type-1 frame of the size about its
// normal (the normalised sum of its faces' unit normals), its first tangent
// any direction across the normal.
void setNodeNormalFrames(SurfaceMesh& mesh, float size);

// Binds every node of the mesh to a new vertex atom at its twin (on the
// twin's first face), with the node's frame. Fails for a node without a
// twin or a twin without faces.
void bindNodesToTwinAtoms(SurfaceMesh& mesh);

}  // namespace fixtures
