#pragma once
// Legacy ASCII VTK files streamed straight to and from the library's exchange
// buffers. Each prints its own error line and returns false on failure.

#include <string>

namespace console {

// Writes the surface buffer (triangles, quadrilaterals) as an unstructured grid.
bool writeVtkSurface(const std::string& path);

// Writes the volume buffer (tetrahedra, hexahedra, prisms, pyramids); a
// CELL_TYPE section follows when any cell is not a tetrahedron.
bool writeVtkVolume(const std::string& path);

// Reads the triangles of a POLYGONS section into the surface buffer. The
// buffer is emptied first, so a failed read leaves it empty.
bool readVtkSurface(const std::string& path);

// Reads the tetrahedra of CELLS and CELL_TYPES sections into the volume
// buffer. The buffer is emptied first, so a failed read leaves it empty.
bool readVtkVolume(const std::string& path);

}  // namespace console
