/*
 * Builds the mesher's first mesh from a box: eight corner nodes and five tetrahedra, failing as a
 * whole with a tagged rethrow.
 */
#include "volume/tet/box_mesh.h"

#include "services/out_log.h"

namespace fc_mesh3 {

Mesh* createBoxTetMesh(const rect<R3>* box) {
  Mesh* mesh = nullptr;
  try {
    if (!box) fc_out_log::fail();
    mesh = new Mesh;
    Node<R3>* corners[8];
    for (int k = 0; k < 8; ++k) {
      corners[k] = mesh->nodes->addNode(box->corner(k), 4);
      if (!corners[k]) fc_out_log::fail();
    }
    // The last cell shares one face with each of the other four.
    static constexpr int kCells[5][4] = {{0, 1, 4, 2}, {6, 2, 4, 7}, {3, 1, 2, 7}, {5, 1, 7, 4}, {1, 2, 7, 4}};
    for (const auto& c : kCells)
      if (!mesh->createCell(corners[c[0]], corners[c[1]], corners[c[2]], corners[c[3]], true)) fc_out_log::fail();
    return mesh;
  } catch (...) {
    // Deleting the partly built mesh here leaves the caller nothing to free on failure.
    delete mesh;
    fc_out_log::rethrowTagged("fc_mesh3.409820363");
  }
}

}  // namespace fc_mesh3
