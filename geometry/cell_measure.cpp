/*
 * Measures a tetrahedral cell from the points of its four nodes: the cosine of its smallest
 * dihedral angle and six times its signed volume. Both Cell members collect the corner points
 * through cornerPoints, which fails on a missing node. They then pass the points to
 * tetDihedralCosine or to fc_geom::tetraDeterminant.
 */
#include "geometry/cell_measure.h"

#include <algorithm>

#include "core/elements.h"
#include "core/tet_numbering.h"
#include "geometry/geom.h"
#include "services/out_log.h"

namespace {

// The points of local nodes 0..3; fails on a corner that is not attached.
void cornerPoints(const Cell& cell, R3 (&p)[4]) {
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* const n = cell.node(i);
    if (!n) fc_out_log::fail();
    p[i] = n->point;
  }
}

}  // namespace

namespace fc_geom_measure {

double tetDihedralCosine(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    const R3* P[4] = {&p0, &p1, &p2, &p3};
    R3 n[4];
    for (int f = 0; f < 4; ++f) {
      const int* row = fc_tet::faceNode[f];
      bool ok = false;
      fc_math::triangleNormal(*P[row[0]], *P[row[1]], *P[row[2]], &n[f], &ok);
      // A face without a normal gives 1.0 at once, the cosine of a zero angle. Where the largest
      // cosine is sought, such a cell therefore ranks as the worst.
      if (!ok) return 1.0;
    }
    // The largest cosine marks the smallest angle. Starting at -2, below any cosine, lets the
    // first pair set the value, and the clamp keeps any rounding within [-1, 1].
    double best = -2.0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) best = std::max(best, -fc_math::dot(n[i], n[j]));
    return std::clamp(best, -1.0, 1.0);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_geom_measure.87352415");
  }
}

}  // namespace fc_geom_measure

double Cell::minDihedralCosine() const {
  R3 p[4];
  cornerPoints(*this, p);
  return fc_geom_measure::tetDihedralCosine(p[0], p[1], p[2], p[3]);
}

double Cell::volume6() const {
  R3 p[4];
  cornerPoints(*this, p);
  return fc_geom::tetraDeterminant(p[0], p[1], p[2], p[3]);
}
