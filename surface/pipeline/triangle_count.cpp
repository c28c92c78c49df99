/*
 * Counts the triangles of a facet that belong to no quad; a failure is rethrown tagged.
 */
#include "surface/pipeline/triangle_count.h"

#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "services/out_log.h"

namespace fc_mesh {

std::uint64_t triangleCount(const Facet<R3>& facet) {
  try {
    const de_list* list = facet.faces->children();
    const std::uint64_t faces = list != nullptr ? list->count : 0;
    // A quad is two faces: 10 faces with 3 quads leave 10 - 6 = 4 triangles.
    return faces - 2 * fc_mesh_measure::countQuads(facet);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.456335403");
  }
}

}  // namespace fc_mesh
