/*
 * Dispatches saves and loads of mesh objects by file-name extension to the per-format writers and
 * readers of mesh_fc. saveObject wraps its object in a one-entry list for saveList, which checks
 * the extension and writability, then calls one mesh_fc save function; that function picks a
 * writer by the object's type. loadFile matches the operation word and extension, checks
 * readability, reads into a local list and either swaps it into the caller's list or destroys it.
 * Every function except savesFloatCoordinates catches any exception and rethrows it tagged through
 * fc_out_log.
 */
#include "io/io_de.h"

#include "core/de.h"
#include "core/mesh.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/cmd_pattern.h"
#include "services/file.h"
#include "services/out_log.h"

namespace fc_io_de {

namespace {

void warn(const std::string& text) { fc_out_log::message(fc_out_log::MK_WARNING, text); }

bool sameNoCase(const std::string& a, const char* b) { return fc_cmd::compareNoCase(a, b) == 0; }

// The list owns its objects here: each is deleted and its entry nulled, then the list is emptied.
void destroyAll(std::list<DE*>& objects) {
  for (DE*& object : objects) {
    delete object;
    object = nullptr;
  }
  objects.clear();
}

}  // namespace

namespace mesh_fc {

namespace {
// Always false. Each text starts with the closing quote, because the message opens the quote
// before the type name.
bool refuse(DE* object, const char* text, bool report) {
  if (report) warn("object \"" + object->typeName() + text);
  return false;
}
}  // namespace

bool saveMesh(int mode, SaveFlags flags, DE* object, const std::string& path, bool report) {
  try {
    if (object == nullptr) return false;
    // With mode 0 a planar or surface facet answers true without calling a writer, while other
    // types are still refused, so check-only mode also tests the type.
    if (Facet<R2>* planar = de::toFacetR2(object)) return mode == 0 || writeMeshFacet2(mode, flags, planar, path);
    if (Facet<R3>* surface = de::toFacetR3(object))
      return mode == 0 || writeMeshFacet3(mode, flags, surface, path);
    return refuse(object,
                  "\" can't be saved to file in \"*.mesh\" format (only surface mesh can be saved in this format).",
                  report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211131511");
  }
}

bool saveVtk(int mode, SaveFlags flags, DE* object, const std::string& path, bool report) {
  try {
    if (object == nullptr) return false;
    if (Mesh* mesh = de::toMesh(object)) {
      if (mode == 0) return true;
      if (flags & SAVE_BOUNDARY) return writeVtkMeshBoundary(mode, mesh, path);
      if (flags & SAVE_ELEMENT_KINDS) return writeVtkMeshCellTypes(mode, mesh, path);
      return writeVtkMeshElements(mode, flags, mesh, path);
    }
    if (Facet<R2>* planar = de::toFacetR2(object)) return mode == 0 || writeVtkFacet2(mode, flags, planar, path);
    if (Facet<R3>* surface = de::toFacetR3(object)) {
      if (mode == 0) return true;
      // SAVE_PLAIN_SURFACE picks the writer without cell data; the companion dumps below run only
      // after the main file was written.
      const bool written = (flags & SAVE_PLAIN_SURFACE) ? writeVtkFacet3Plain(mode, surface, path)
                                                        : writeVtkFacet3(mode, flags, surface, path);
      if (!written) return false;
      // The companions are extras: their failures are reported by them and
      // do not change the result.
      const std::string stem = fc_file::pathWithoutExt(path);
      const std::string ext = fc_file::extension(path);
      // For path "out/s.vtk" the stem "out/s" and extension "vtk" give "out/s_t.vtk" here and
      // "out/s_a.vtk" for the atoms.
      if (flags & SAVE_TRIPOLES) dumpNodeTripoles(mode, surface, stem + "_t." + ext);
      if (flags & SAVE_ATOMS) dumpAtoms(mode, surface, stem + "_a." + ext);
      return true;
    }
    return refuse(object, "\" can't be saved to file in \"*.vtk\" (legacy) format.", report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211131511");
  }
}

bool saveObj(int mode, DE* object, const std::string& path, bool report) {
  try {
    if (object == nullptr) return false;
    if (Facet<R3>* surface = de::toFacetR3(object)) return mode == 0 || writeObj(mode, surface, path);
    return refuse(object,
                  "\" can't be saved to file in \"*.obj\" format (only surface mesh can be saved in this format).",
                  report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211131511");
  }
}

bool saveStl(int mode, SaveFlags flags, DE* object, const std::string& path, bool report) {
  try {
    if (object == nullptr) return false;
    // Unlike the other formats, mode 0 is passed on to writeStl rather than answered here.
    if (Facet<R3>* surface = de::toFacetR3(object)) return writeStl(mode, flags, surface, path);
    return refuse(
        object,
        "\" can't be saved to file in \"*.stl\" format (only triangulated \"facet\" can be saved in this format).",
        report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211131511");
  }
}

}  // namespace mesh_fc

bool saveObject(int mode, SaveFlags flags, DE* object, const char* path, bool report) {
  try {
    // A null object becomes a one-entry list holding null, which each format's save answers false.
    return saveList(mode, flags, std::list<DE*>{object}, path, report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.112111511");
  }
}

bool saveList(int mode, SaveFlags flags, const std::list<DE*>& objects, const char* path, bool report) {
  try {
    // Only the first object is saved. An empty list passes null, which is refused only after the
    // path checks.
    DE* object = objects.empty() ? nullptr : objects.front();
    if (path == nullptr) {
      // A null path answers false in check-only mode and is an internal failure otherwise.
      if (mode == 0) return false;
      fc_out_log::fail();
    }
    const std::string ext = fc_file::extension(path);
    const bool known = sameNoCase(ext, "mesh") || sameNoCase(ext, "vtk") || sameNoCase(ext, "obj") ||
                       sameNoCase(ext, "stl");
    if (!known) {
      if (report) warn("unsupported filename extension (\"" + ext + "\")");
      return false;
    }
    std::string full;
    // Writability is checked in check-only mode too, before the object's type.
    if (!fc_file::checkWritable(0, path, &full, report ? 1 : 0)) return false;
    if (sameNoCase(ext, "mesh")) return mesh_fc::saveMesh(mode, flags, object, full, report);
    if (sameNoCase(ext, "vtk")) return mesh_fc::saveVtk(mode, flags, object, full, report);
    if (sameNoCase(ext, "obj")) return mesh_fc::saveObj(mode, object, full, report);
    // After the known-extension test, "stl" is the only case left.
    return mesh_fc::saveStl(mode, flags, object, full, report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.11211111");
  }
}

bool savesFloatCoordinates(const std::string& path) {
  const std::string ext = fc_file::extension(path);
  if (sameNoCase(ext, "stl")) return true;
  if (!sameNoCase(ext, "obj") && !sameNoCase(ext, "vtk") && !sameNoCase(ext, "mesh")) return false;
  // fromConfig keeps mode 3 only when io_mesh_write_dbl is 8; any other value selects the float
  // format.
  return mesh_fc::common::PointFormat::fromConfig().mode != 3;
}

bool loadFile(const std::string& operation, int mode, std::list<DE*>* objects, const char* path, bool report) {
  try {
    enum { OPEN, IMPORT, TO_LIST } op;
    // These are substring tests in this order, so an operation holding both "open" and "import"
    // counts as OPEN.
    if (operation.find("open") != std::string::npos)
      op = OPEN;
    else if (operation.find("import") != std::string::npos)
      op = IMPORT;
    else if (operation.find("to_list") != std::string::npos)
      op = TO_LIST;
    else
      fc_out_log::fail();
    if (path == nullptr) return false;

    const std::string ext = fc_file::extension(path);
    int code = 0;
    // code is the index plus one, so 0 means no match; the switch below depends on this order.
    const char* const formats[4] = {"vtk", "mesh", "obj", "stl"};
    for (int i = 0; i < 4 && code == 0; ++i)
      if (sameNoCase(ext, formats[i])) code = i + 1;
    if (code == 0) {
      // No reader exists for such a file, in check-only mode either.
      if (op == OPEN)
        warn("unsupported filename extension for file opening operation");
      else if (op == IMPORT || report)
        warn("unsupported filename extension for file loading operation");
      return false;
    }
    // A recognised extension still fails for OPEN, because every reader serves import only.
    if (op == OPEN) {
      if (report) warn("this format (\"*." + ext + "\") is supported only for file import operation");
      return false;
    }
    std::string full;
    if (!fc_file::checkReadable(path, &full, report ? 1 : 0)) return false;
    // Check-only mode stops after the readable check and reads nothing.
    if (mode == 0) return true;

    std::list<DE*> loaded;
    bool read = false;
    switch (code) {
      case 1: read = mesh_fc::readVtk(full, loaded); break;
      case 2: read = mesh_fc::readMesh(full, loaded, operation.find("inv") != std::string::npos); break;
      case 3: read = mesh_fc::readObj(full, loaded); break;
      default: read = mesh_fc::readStl(full, loaded); break;
    }
    // A failed reader may leave objects it built; they are destroyed so none leak.
    if (!read) {
      destroyAll(loaded);
      return false;
    }
    if (op == TO_LIST && objects != nullptr) {
      // The loaded objects go to the caller. The caller's previous entries land in loaded and are
      // dropped by clear without being deleted.
      objects->swap(loaded);
      loaded.clear();
    } else {
      destroyAll(loaded);
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.1121111");
  }
}

DE* takeFirstFacet(std::list<DE*>& objects) {
  try {
    DE* kept = nullptr;
    for (DE*& object : objects) {
      // Only the first non-null object whose typeId is IDT_FACET is kept. Later facets and every
      // other entry are deleted, and deleting a null entry does nothing.
      if (kept == nullptr && object != nullptr && object->typeId() == IDT_FACET) {
        kept = object;
      } else {
        delete object;
      }
      object = nullptr;
    }
    objects.clear();
    return kept;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.12373117311");
  }
}

}  // namespace fc_io_de
