// Measures of a single cell that live with the element class (Cell).

#include "core/elements.h"
#include "geometry/geom.h"
#include "geometry/geom_measure.h"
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
