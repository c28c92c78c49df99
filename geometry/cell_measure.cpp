// Measures of a single cell that live with the element class (Cell).

#include "core/elements.h"
#include "geometry/geom_measure.h"
#include "services/out_log.h"

double Cell::minDihedralCosine() const {
  R3 p[4];
  for (int i = 0; i < 4; ++i) {
    const Node<R3>* const n = node(i);
    if (!n) fc_out_log::fail();
    p[i] = n->point;
  }
  return fc_geom_measure::tetDihedralCosine(p[0], p[1], p[2], p[3]);
}
