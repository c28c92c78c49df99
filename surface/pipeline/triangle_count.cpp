#include "surface/pipeline/triangle_count.h"

#include "core/mesh.h"
#include "geometry/mesh_measure.h"

namespace fc_mesh {

std::uint64_t triangleCount(const Facet<R3>& facet) {
  const de_list* list = facet.faces->children();
  const std::uint64_t faces = list != nullptr ? list->count : 0;
  return faces - 2 * fc_mesh_measure::countQuads(facet);
}

}  // namespace fc_mesh
