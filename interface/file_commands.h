#pragma once
// The file commands "meshing_file" and "subdivide_file": each takes the
// execute flag (1 run, 0 check only), the parsed line and its message
// targets, and returns a CommandStatus. In check mode no mesh is loaded and
// no file is written. They sit above the file layer and the surface pipeline,
// which they call, and are installed behind the command processor's
// file-command handlers when the library loads (services/cmd.h).

#include <cstdint>
#include <list>
#include <string>

#include "core/type_id.h"
#include "services/cmd_pattern.h"

class Parset;

namespace fc_cmd {

// "meshing_file in=... method=... h=...": loads a surface, meshes it, saves the result.
int cmdMeshingFile(int execute, const ParsedCommand& pc, int targets);
// "subdivide_file in=... level=...": loads a surface, subdivides it, saves it.
int cmdSubdivideFile(int execute, const ParsedCommand& pc, int targets);

// The file layer and the requests that the file commands call. Tests put
// doubles in place of the entries to run the commands without mesh files or
// meshing methods; resetFileCommandBackend puts the real ones back.
struct FileCommandBackend {
  bool (*loadFile)(const std::string& operation, int mode, std::list<DE*>* objects, const char* path, bool report);
  DE* (*takeFirstFacet)(std::list<DE*>& objects);
  bool (*saveObject)(int mode, std::uint32_t flags, DE* object, const char* path, bool report);
  bool (*meshingRequest)(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                         Mesh** volume, int* status, const std::string& traceBase, bool resultAsFloats);
  bool (*subdivideRequest)(int doRun, int unused, const Parset& params, Facet<R3>* surface, int* status);
};
FileCommandBackend& fileCommandBackend();
void resetFileCommandBackend();


}  // namespace fc_cmd
