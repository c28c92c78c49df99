// The local topology of the element kinds of a supercell: corner relations,
// corner, face and face-corner counts, and which face of a supercell holds a
// face of a member tetrahedron. Part of the supercell record (see
// volume/hex/supercell.h).

#include "core/elements.h"
#include "services/out_log.h"
#include "volume/hex/supercell.h"

namespace {

// Relation of two corners: 0 same, 1 edge, 2 quadrilateral face diagonal,
// 3 body diagonal of the hexahedron.
constexpr int kHexRelation[8][8] = {
    {0, 1, 2, 1, 1, 2, 3, 2}, {1, 0, 1, 2, 2, 1, 2, 3}, {2, 1, 0, 1, 3, 2, 1, 2},
    {1, 2, 1, 0, 2, 3, 2, 1}, {1, 2, 3, 2, 0, 1, 2, 1}, {2, 1, 2, 3, 1, 0, 1, 2},
    {3, 2, 1, 2, 2, 1, 0, 1}, {2, 3, 2, 1, 1, 2, 1, 0},
};
constexpr int kPrismRelation[6][6] = {
    {0, 1, 1, 1, 2, 2}, {1, 0, 1, 2, 1, 2}, {1, 1, 0, 2, 2, 1},
    {1, 2, 2, 0, 1, 1}, {2, 1, 2, 1, 0, 1}, {2, 2, 1, 1, 1, 0},
};
constexpr int kPyramidRelation[5][5] = {
    {0, 1, 2, 1, 1}, {1, 0, 1, 2, 1}, {2, 1, 0, 1, 1}, {1, 2, 1, 0, 1}, {1, 1, 1, 1, 0},
};

}  // namespace

int supercell::cornerCount(int kind) {
  return kind >= 0 && kind <= 3 ? fc_supercell_tables::numNodes[kind] : 0;
}

int supercell::edgeKind(int kind, int a, int b) {
  try {
    const int n = cornerCount(kind);
    if (n == 0 || a < 0 || b < 0 || a >= n || b >= n) fc_out_log::fail();
    switch (kind) {
      case SUPERCELL_HEX: return kHexRelation[a][b];
      case SUPERCELL_PRISM: return kPrismRelation[a][b];
      case SUPERCELL_PYRAMID: return kPyramidRelation[a][b];
      default: return a == b ? 0 : 1;
    }
  } catch (...) {
    fc_out_log::rethrowTagged("supercell.1138492");
  }
}


int supercell::faceCount(int kind) {
  return kind >= 0 && kind <= 3 ? fc_supercell_tables::numFaces[kind] : 0;
}

int supercell::faceSize(int kind, int f) {
  if (f < 0 || f >= faceCount(kind)) return 0;
  int n = 0;
  while (n < 4 && Cell::localTopology(kind, f, n) >= 0) ++n;
  return n;
}

int supercell::faceOfTetFace(const Cell* cell, int f) const {
  try {
    // A member names its supercell; that is cheaper than searching the members.
    if (cell == nullptr || cell->supercell != this) return -1;
    const Cell* across = cell->neighbours[f].cell;
    if (across != nullptr && across->supercell == this) return -1;
    const Node<R3>* corners[3];
    for (int k = 0; k < 3; ++k) corners[k] = cell->node(fc_tet::faceNode[f][k]);
    const int faces = faceCount(kind);
    for (int j = 0; j < faces; ++j) {
      const int n = faceSize(kind, j);
      int found = 0;
      for (const Node<R3>* corner : corners)
        for (int p = 0; p < n; ++p)
          if (nodes[Cell::localTopology(kind, j, p)] == corner) {
            ++found;
            break;
          }
      if (found == 3) return j;
    }
    return -1;
  } catch (...) {
    fc_out_log::rethrowTagged("supercell.1138482");
  }
}
