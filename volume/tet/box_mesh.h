#pragma once
// The starting mesh of the tetrahedral mesher: a box split into five
// tetrahedra, into which the surface points are then inserted
// (volume/tet/point_insertion.h).
//
//   std::unique_ptr<Mesh> mesh(fc_mesh3::createBoxTetMesh(&box));

#include "core/mesh.h"
#include "core/rect.h"

namespace fc_mesh3 {

// A new mesh of the box: its corners 0..7 (rect::corner order, kind 4) and
// five positive cells. The caller owns it.
Mesh* createBoxTetMesh(const rect<R3>* box);

}  // namespace fc_mesh3
