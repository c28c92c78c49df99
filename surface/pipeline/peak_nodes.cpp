/*
 * Marks the facet's spike nodes against a cone opening angle, falling back on the configured peak
 * angle when the caller passes none.
 */
#include "surface/pipeline/peak_nodes.h"

#include "core/mark_bits.h"
#include "core/math.h"
#include "geometry/mesh_measure.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/sys.h"

namespace fc_mesh_edgelines {

unsigned markPeakNodes(Facet<R3>& facet, double angle) {
  try {
    if (!(angle > 0.0)) {
      // The configured angle is in degrees and the cone test takes radians, so 90 becomes about
      // 1.571.
      angle = fc_sys::sysEnv().configuration.peakAngle * fc_math::pi / 180.0;
      if (!(angle > 0.0)) return 0;
    }
    // Cleared first, so a node marked on an earlier call but failing the test now ends unmarked.
    facet.nodes->clearMarkOnChildren(MARK_RIDGEPEAK);
    unsigned count = 0;
    if (const de_list* list = facet.nodes->children())
      for (DE* child : *list) {
        Node<R3>* node = static_cast<Node<R3>*>(child);
        if (!fc_mesh_measure::definePeakOfNode(node, angle)) continue;
        node->setMark(MARK_RIDGEPEAK, true);
        ++count;
      }
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12722554");
  }
}

}  // namespace fc_mesh_edgelines
