#include "io/io_de.h"

#include "core/de.h"
#include "services/file.h"
#include "services/out_log.h"

// The mesh file readers and writers are not part of this version: every
// format is refused as unsupported, in check-only mode as well.

namespace fc_io_de {

namespace {
bool refuseFormat(const char* path, bool report) {
  if (report) {
    const std::string ext = path != nullptr ? fc_file::extension(path) : std::string();
    fc_out_log::message(fc_out_log::MK_WARNING,
                        "mesh file format \"*." + ext + "\" is not supported in this version");
  }
  return false;
}
}  // namespace

bool saveObject(int, SaveFlags, DE*, const char* path, bool report) {
  try {
    return refuseFormat(path, report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.112111511");
  }
}

bool loadFile(const std::string&, int, std::list<DE*>*, const char* path, bool report) {
  try {
    return refuseFormat(path, report);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de.1121111");
  }
}

DE* takeFirstFacet(std::list<DE*>& objects) {
  try {
    DE* kept = nullptr;
    for (DE*& object : objects) {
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
