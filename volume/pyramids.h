#pragma once
// Placeholder for the pyramid step of the hex-dominant conversion, built on
// its own branch: only the entry the conversion calls is declared here, and
// the branch's own header replaces this one when the two meet.

#include "core/mesh.h"

namespace fc_mesh_hex {

// Closes the quadrilateral faces of supercells that border plain tetrahedra
// with pyramids and divides the supercells that cannot be closed; returns the
// pyramids made, those of the division included.
int createPyramids(Mesh* mesh);

}  // namespace fc_mesh_hex
