#pragma once
// Counts over whole meshes: quads of a surface, elements of a hex-dominant
// volume mesh by kind, its boundary faces and the nodes it shows.

#include <cstdint>

#include "core/type_id.h"

// Elements of a volume mesh, indexed by supercell kind: a tetrahedron counts
// when it belongs to no supercell; a supercell counts once, under its kind.
struct ElementCounts {
  std::uint32_t tetrahedra = 0;
  std::uint32_t hexahedra = 0;
  std::uint32_t prisms = 0;
  std::uint32_t pyramids = 0;
};

namespace fc_mesh_measure {

// Faces that lead their quad; faces outside quads do not count.
std::uint64_t countQuads(const Facet<R3>& facet);

// The sum of the four counts; counts (when given) receives them.
std::uint64_t countElementsByKind(const Mesh& mesh, ElementCounts* counts);

// Boundary faces of a hex-dominant mesh (triangles plus quads); out (when
// given) receives {triangles, quads}. Fails on a broken supercell face (an
// odd number of quad halves).
int countBoundaryFaces(const Mesh& mesh, int* out);

// Nodes that remain once the centre nodes inside supercells are left out.
std::uint64_t countOutputNodes(const Mesh& mesh);

}  // namespace fc_mesh_measure
