#pragma once
// The elements of a quad-dominant surface: its lone triangles.

#include <cstdint>

#include "core/type_id.h"

namespace fc_mesh {

// The faces of the facet minus twice its quads: the triangles that belong
// to no quad.
std::uint64_t triangleCount(const Facet<R3>& facet);

}  // namespace fc_mesh
