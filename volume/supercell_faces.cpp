/*
 * Answers face questions about the element kinds from Cell::localTopology. It also finds which
 * face of a supercell holds a member tetrahedron's outer face by matching that face's three
 * corners against the corners of each face in turn.
 */
#include "core/elements.h"
#include "services/out_log.h"
#include "volume/supercell.h"

int supercell::faceCount(int kind) {
  static constexpr int counts[4] = {4, 6, 5, 5};
  return kind >= 0 && kind <= 3 ? counts[kind] : 0;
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
      // The break counts each tet corner at most once; a quadrilateral face matches when three of
      // its four corners are the tet's.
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
