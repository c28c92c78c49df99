#pragma once
// Loading and saving mesh objects by file name: the file name's extension
// chooses the format (.mesh, .vtk, .obj, .stl, in any case). Both run in a
// check-only mode as well, which makes every test of the real operation and
// reads or writes nothing. The save flags are declared in
// services/save_flags.h, below the stages that write trace files with them.

#include <cstdint>
#include <list>
#include <string>

#include "core/type_id.h"
#include "services/save_flags.h"

namespace fc_io_de {


// Saves object to path (mode != 0), or only checks that it could be saved
// (mode 0): the path is writable, its extension names a format and the
// format can hold the object. report: refusals become warnings.
bool saveObject(int mode, SaveFlags flags, DE* object, const char* path, bool report);

// Whether a surface saved to path holds its coordinates as 32-bit floats,
// each rounded to the nearest: an .stl file always, by its format; .obj,
// .vtk and .mesh files when io_mesh_write_dbl is 4 (with 8, the default,
// they hold the doubles). False for a name no format takes.
bool savesFloatCoordinates(const std::string& path);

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
