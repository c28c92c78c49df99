#pragma once
// Peak nodes: the nodes at which the surface comes to a spike, such as the
// tip of a cone. A peak ends ridge lines, keeps the short concave lines that
// touch it and gets a peak frame.

#include "core/mesh.h"

namespace fc_mesh_edgelines {

// Clears MARK_RIDGEPEAK on every node, then sets it on each node whose edges
// fit in a cone of the opening angle (radians); the number marked. An angle
// <= 0 takes peak_angle; when that is not positive either, nothing changes
// and the answer is 0. The pipeline passes -1.
unsigned markPeakNodes(Facet<R3>& facet, double angle);

}  // namespace fc_mesh_edgelines
