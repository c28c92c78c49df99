#pragma once
// Loading and saving mesh objects by file name: the file name's extension
// chooses the format (.mesh, .vtk, .obj, .stl, in any case). Both run in a
// check-only mode as well, which makes every test of the real operation and
// reads or writes nothing.

#include <cstdint>
#include <list>
#include <string>

#include "core/type_id.h"

namespace fc_io_de {

// Bits of a save's flag word; each writer reads the bits that apply to it.
using SaveFlags = std::uint32_t;
enum SaveFlag : SaveFlags {
  SAVE_PLAIN_SURFACE = 0x1,        // .vtk surface: plain triangles and quads (a quad-dominant result)
  SAVE_ELEMENT_KINDS = 0x2,        // .vtk volume: hexahedra, prisms, pyramids, tetrahedra (a hex-dominant result)
  SAVE_TOPOLOGY_AND_MARKS = 0x4,   // .vtk: edges and one cell array per mark in use; .mesh: required edges
  SAVE_ATOMS = 0x8,                // companion dump of the surface atoms
  SAVE_TRIPOLES = 0x20,            // companion dump of the node frames
  SAVE_NORMALS = 0x80,             // .mesh: normals sections
  SAVE_BOUNDARY = 0x100,           // .vtk volume: boundary triangles only
  SAVE_STL_ASCII = 0x200,          // text STL (only when 0x600 together equal 0x200)
  SAVE_STL_BINARY = 0x400,         // binary STL
};

// Saves object to path (mode != 0), or only checks that it could be saved
// (mode 0): the path is writable, its extension names a format and the
// format can hold the object. report: refusals become warnings.
bool saveObject(int mode, SaveFlags flags, DE* object, const char* path, bool report);

// saveObject for the first object of the list (none for an empty list).
bool saveList(int mode, SaveFlags flags, const std::list<DE*>& objects, const char* path, bool report);

// Loads the file at path (mode != 0) into new objects that replace the
// entries of objects, or only checks that it could be read (mode 0; objects
// may be null). operation holds "open", "import" or "to_list" (the file
// commands pass "to_list"), and "inv" to read a .mesh file's triangles turned
// over. The caller owns the loaded objects; those not handed over (operation
// "import", or no list) are destroyed. "open" is refused for every format.
bool loadFile(const std::string& operation, int mode, std::list<DE*>* objects, const char* path, bool report);

// The first Facet<R3> of the list, or null; every other object is destroyed
// and the list left empty. The caller owns the facet returned.
DE* takeFirstFacet(std::list<DE*>& objects);

}  // namespace fc_io_de
