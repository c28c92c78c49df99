#include "surface/topology/quad_diagonal.h"

#include <algorithm>

#include "core/mesh.h"
#include "services/out_log.h"

namespace fc_tpl2 {

int chooseQuadDiagonal(const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    const R3 p[4] = {p0, p1, p2, p3};
    double c[4];
    R3 n[4];
    for (int i = 0; i < 4; ++i) {
      const R3& prev = p[(i + 3) % 4];
      const R3& next = p[(i + 1) % 4];
      c[i] = fc_math::cosAngle(fc_math::sub(prev, p[i]), fc_math::sub(next, p[i]));
      bool ok = false;
      n[i] = R3{};
      fc_math::triangleNormal(prev, p[i], next, &n[i], &ok);
      if (!ok) n[i] = R3{};
    }
    // Corner j and corner j + 2 make the two triangles of the cut through
    // the other two corners.
    const double m0 = std::min(c[0], c[2]);
    const double m1 = std::min(c[1], c[3]);
    const bool s0 = fc_math::cosAngle(n[0], n[2]) > 0.0;
    const bool s1 = fc_math::cosAngle(n[1], n[3]) > 0.0;
    if (s0 != s1) return s1 ? 0 : 1;
    return m1 < m0 - 0.0001 ? 1 : 0;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.4123127763");
  }
}

void unpairAllQuads(Facet<R3>* facet) {
  try {
    if (!facet) fc_out_log::fail();
    const de_list* const faces = facet->faces->children();
    if (!faces) return;
    // A partner split with its lead face is unpaired by the time its turn comes.
    for (DE* child : *faces) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      if (face->quadEdge >= 0) face->splitQuad();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tpl2.12582554");
  }
}

}  // namespace fc_tpl2
