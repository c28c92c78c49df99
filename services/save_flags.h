#pragma once
// The flag word of a mesh save (fc_io_de::saveObject in io/io_de.h). It sits
// here, below the file layer, because the meshing stages name these bits
// when they write trace files through fc_run_control::saveTrace.

#include <cstdint>

namespace fc_io_de {

// Bits of a save's flag word; each writer reads the bits that apply to it.
using SaveFlags = std::uint32_t;
enum SaveFlag : SaveFlags {
  SAVE_PLAIN_SURFACE = 0x1,        // .vtk surface: plain triangles and quads (a quad-dominant result)
  SAVE_ELEMENT_KINDS = 0x2,        // .vtk volume: hexahedra, prisms, pyramids, tetrahedra (a hex-dominant result)
  SAVE_TOPOLOGY_AND_MARKS = 0x4,   // .vtk: edges and one cell array per mark in use; .mesh: required edges
  SAVE_ATOMS = 0x8,                // companion dump of the surface atoms (of a tripole grid: their scalars and vectors)
  SAVE_ATOM_LINKS = 0x10,          // tripole-grid dump: companion dump of the volume atoms' links
  SAVE_TRIPOLES = 0x20,            // companion dump of the node frames
  SAVE_NORMALS = 0x80,             // .mesh: normals sections
  SAVE_BOUNDARY = 0x100,           // .vtk volume: boundary triangles only
  SAVE_STL_ASCII = 0x200,          // text STL (only when 0x600 together equal 0x200)
  SAVE_STL_BINARY = 0x400,         // binary STL
};

}  // namespace fc_io_de
