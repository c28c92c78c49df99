// The file commands "meshing_file" and "subdivide_file": they read the input
// through the file layer, run the meshing or subdivide request of the surface
// pipeline and write the result. The command processor (services/cmd.*)
// dispatches them through the handlers installed at load; the rest of fc_cmd,
// the processor and the configuration lines, lives in services/.

#include "interface/file_commands.h"

#include "core/mesh.h"
#include "geometry/mesh_measure.h"
#include "io/io_de.h"
#include "services/argument.h"
#include "services/cmd.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/file.h"
#include "services/out_log.h"
#include "services/parset.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/pipeline/meshing_request.h"
#include "surface/pipeline/method_names.h"

namespace fc_cmd {

namespace {

Config& config() { return fc_sys::sysEnv().configuration; }

constexpr FileCommandBackend realBackend() {
  return FileCommandBackend{fc_io_de::loadFile, fc_io_de::takeFirstFacet, fc_io_de::saveObject,
                            fc_mesh::meshingRequest, fc_mesh::subdivideRequest};
}

// Made by the compiler, not at load: every initialiser that runs at load
// has its place in the load order.
constinit FileCommandBackend backend = realBackend();

// The meshes a file command holds; whatever it still holds when it returns,
// on any path, is destroyed.
struct HeldMeshes {
  Facet<R3>* surface = nullptr;
  Mesh* volume = nullptr;
  HeldMeshes() = default;
  HeldMeshes(const HeldMeshes&) = delete;
  HeldMeshes& operator=(const HeldMeshes&) = delete;
  ~HeldMeshes() {
    delete volume;
    delete surface;
  }
};

enum ValueKind { STRING_VALUE, INT_VALUE, DOUBLE_VALUE };

struct KeyKind {
  const char* key;
  ValueKind kind;
};

const KeyKind meshingFileKeys[] = {
    {"method", STRING_VALUE},      {"in", STRING_VALUE},          {"out", STRING_VALUE},
    {"out_file_mode", STRING_VALUE}, {"nodes_placement", STRING_VALUE}, {"trace", INT_VALUE},
    {"skip_nodes", INT_VALUE},     {"type_ini_refine", INT_VALUE}, {"cells", INT_VALUE},
    {"cells_min", INT_VALUE},      {"cells_max", INT_VALUE},      {"use_subdivide", INT_VALUE},
    {"h", DOUBLE_VALUE},           {"h_min", DOUBLE_VALUE},       {"h_ratio", DOUBLE_VALUE},
};

const KeyKind subdivideFileKeys[] = {
    {"in", STRING_VALUE},    {"out", STRING_VALUE},       {"out_file_mode", STRING_VALUE},
    {"level", INT_VALUE},    {"make_quads", INT_VALUE},   {"points_in_boundary_layer", INT_VALUE},
    {"trace", INT_VALUE},
};

// Kind-4 message of a file command that says why the command stopped.
int stopped(const char* reason, int status, int targets) {
  fc_out_log::message(fc_out_log::MK_INFO, std::string(reason) + ", command execution was stopped", targets);
  return status;
}

// Sorts the key=value arguments into params by the key table; false, after
// the warning that names the argument, for a key not in it or a number that
// does not convert (a whole number beyond the int's range is refused with the
// range of the key, as the request would refuse it).
template <std::size_t N>
bool collectParameters(const ParsedCommand& pc, const KeyKind (&keys)[N], bool subdivide, Parset& params,
                       int targets) {
  for (const StringPair& arg : pc.list_str_str) {
    const KeyKind* found = nullptr;
    for (const KeyKind& k : keys) {
      if (arg.key == k.key) {
        found = &k;
        break;
      }
    }
    const std::string subject = fc_argument::subject(arg.key, arg.value);
    if (found == nullptr) {
      const char* names[N];
      for (std::size_t i = 0; i < N; ++i) names[i] = keys[i].key;
      fc_argument::refuse(subject, fc_argument::unknownKey(names), targets);
      return false;
    }
    if (found->kind == STRING_VALUE) {
      params.setString(arg.key, arg.value);
    } else if (found->kind == INT_VALUE) {
      int value = 0;
      bool overflow = false;
      if (!fc_daf::parseInt(arg.value, value, overflow)) {
        fc_argument::refuse(
            subject, fc_argument::unreadNumber(arg.value, true, fc_mesh::intParameterRefusal(subdivide, arg.key)),
            targets);
        return false;
      }
      params.setInt(arg.key, value);
    } else {
      double value = 0;
      if (!fc_daf::parseDouble(arg.value, value)) {
        fc_argument::refuse(subject, fc_argument::unreadNumber(arg.value, false), targets);
        return false;
      }
      params.setDouble(arg.key, value);
    }
  }
  return true;
}

// The output must not be the input, whatever path spells either.
bool sameAsInput(const std::string& in, const std::string& out, int targets) {
  if (!fc_file::sameFile(in, out)) return false;
  stopped("Input and output files are the same", CS_VETO, targets);
  return true;
}

std::string stringParameter(const Parset& params, const char* key) {
  std::string value;
  params.getString(key, value);
  return value;
}

fc_io_de::SaveFlags outputModeFlags(const Parset& params) {
  const std::string mode = stringParameter(params, "out_file_mode");
  if (compareNoCase(mode, "binary") == 0) return fc_io_de::SAVE_STL_BINARY;
  if (compareNoCase(mode, "ascii") == 0) return fc_io_de::SAVE_STL_ASCII;
  return 0;
}

// Loads the input file and keeps its first surface; false when there is none.
bool loadSurface(const std::string& path, HeldMeshes& held) {
  std::list<DE*> objects;
  const bool loaded = backend.loadFile("to_list", 1, &objects, path.c_str(), true);
  DE* first = backend.takeFirstFacet(objects);  // also destroys what a failed load left
  if (!loaded) {
    delete first;
    return false;
  }
  held.surface = de::toFacetR3(first);
  if (held.surface == nullptr) {
    delete first;
    return false;
  }
  return true;
}

// The output check: saving an empty object of the kind the command will
// write, in check-only mode.
bool outputWritable(const std::string& path, bool volumeResult) {
  DE* probe = volumeResult ? static_cast<DE*>(new Mesh()) : static_cast<DE*>(new Facet<R3>());
  bool writable = false;
  try {
    writable = backend.saveObject(0, 0, probe, path.c_str(), true);
  } catch (...) {
    delete probe;
    throw;
  }
  delete probe;
  return writable;
}

}  // namespace

FileCommandBackend& fileCommandBackend() { return backend; }

void resetFileCommandBackend() { backend = realBackend(); }

int cmdMeshingFile(int execute, const ParsedCommand& pc, int targets) {
  try {
    Parset params;
    if (!collectParameters(pc, meshingFileKeys, false, params, targets)) return CS_ARGUMENTS;

    int skipNodes = 0;
    const bool skipGiven = params.getInt("skip_nodes", skipNodes);
    if (skipGiven && skipNodes != 0 && skipNodes != 1) {
      return stopped("Parameter \"skip_nodes\" must be equal to 0 or 1", CS_ARGUMENTS, targets);
    }

    std::string method;
    if (!params.getString("method", method)) {
      return stopped("Meshing method is not defined", CS_ARGUMENTS, targets);
    }
    const int methodId = methodCodeByName(method);
    if (methodId == fc_mesh::MM_UNDEFINED) {
      fc_argument::refuse(fc_argument::subject("method", method), fc_argument::unknownName(fc_mesh::MeshingMethodNames),
                          targets);
      return stopped("Meshing method is not defined correctly", CS_ARGUMENTS, targets);
    }

    if (skipNodes == 0) {
      double h = 0;
      if (!params.getDouble("h", h)) {
        return stopped("Linear size (parameter h) is not defined", CS_ARGUMENTS, targets);
      }
      if (h <= 0) return stopped("Linear size (parameter h) is out of appropriate range", CS_ARGUMENTS, targets);
    }

    // The configuration's file names stand in for missing ones; they are not
    // written into the request's parameters.
    std::string in = stringParameter(params, "in");
    std::string out = stringParameter(params, "out");
    if (in.empty()) in = config().getString("file_in", 1);
    if (out.empty()) out = config().getString("file_out", 1);
    if (in.empty()) return stopped("Input file is not defined", CS_ARGUMENTS, targets);
    const bool parametric = (in == "*parsurface");

    int status = CS_DONE;
    if (!backend.meshingRequest(0, 0, params, parametric, nullptr, nullptr, &status, std::string(), false)) {
      return status;
    }

    if (out.empty()) {
      out = parametric ? std::string("parsurface.vtk")
                       : fc_file::pathWithoutExt(in) + "." + method + "." + fc_file::extension(in);
    }
    if (sameAsInput(in, out, targets)) return CS_VETO;

    fc_io_de::SaveFlags flags = outputModeFlags(params);

    if (execute == 0) {
      if (parametric) return CS_DONE;
      return backend.loadFile("to_list", 0, nullptr, in.c_str(), false) ? CS_DONE : CS_VETO;
    }

    // Nothing the command writes from here on, the result or a trace file,
    // may land on the input.
    const fc_file::WriteGuard keepInput(in);
    HeldMeshes held;
    if (!parametric && !loadSurface(in, held)) return CS_VETO;

    // A volume mesh can be written to fewer formats than a surface: check the
    // output against the kind of mesh the method makes, before meshing.
    const bool volumeResult = (methodId == fc_mesh::MM_TET_ORTO || methodId == fc_mesh::MM_HEX);
    if (!outputWritable(out, volumeResult)) return CS_VETO;

    // A surface result is judged as the file will hold it: a file of 32-bit
    // coordinates can hold it crossing itself where its doubles do not.
    const bool asFloats = fc_io_de::savesFloatCoordinates(out);
    status = CS_DONE;
    if (!backend.meshingRequest(1, 0, params, parametric, &held.surface, &held.volume, &status, out, asFloats)) {
      return status;
    }

    bool saved = false;
    switch (methodId) {
      case fc_mesh::MM_TRI_ORTO:
        // A tri_orto result holds quads after subdivision (use_subdivide=1
        // turns every triangle into three), and the request counts them as
        // quads: the file holds them as the quads they are, as the buffer
        // and an .obj file do, not each as its two triangles.
        if (fc_mesh_measure::countQuads(*held.surface) > 0) flags |= fc_io_de::SAVE_PLAIN_SURFACE;
        saved = backend.saveObject(1, flags, held.surface, out.c_str(), true);
        break;
      case fc_mesh::MM_QUAD:
        saved = backend.saveObject(1, flags | fc_io_de::SAVE_PLAIN_SURFACE, held.surface, out.c_str(), true);
        break;
      case fc_mesh::MM_TET_ORTO:
        saved = backend.saveObject(1, flags, held.volume, out.c_str(), true);
        break;
      case fc_mesh::MM_HEX:
        saved = backend.saveObject(1, flags | fc_io_de::SAVE_ELEMENT_KINDS, held.volume, out.c_str(), true);
        break;
    }
    return saved ? CS_DONE : CS_VETO;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.1350001371");
  }
}

int cmdSubdivideFile(int execute, const ParsedCommand& pc, int targets) {
  try {
    Parset params;
    if (!collectParameters(pc, subdivideFileKeys, true, params, targets)) return CS_ARGUMENTS;

    const std::string in = stringParameter(params, "in");
    std::string out = stringParameter(params, "out");
    if (in.empty()) return stopped("Input file is not defined", CS_ARGUMENTS, targets);

    int status = CS_DONE;
    if (!backend.subdivideRequest(0, 0, params, nullptr, &status)) return status;

    if (out.empty()) out = fc_file::pathWithoutExt(in) + "_subdivide." + fc_file::extension(in);
    int trace = 0;
    const bool traceCopy = params.getInt("trace", trace) && trace != 0;
    const std::string traceOut = fc_file::pathWithoutExt(out) + "_t." + fc_file::extension(out);
    if (sameAsInput(in, out, targets) || (traceCopy && sameAsInput(in, traceOut, targets))) return CS_VETO;
    const fc_io_de::SaveFlags flags = outputModeFlags(params);

    if (execute == 0) return backend.loadFile("to_list", 0, nullptr, in.c_str(), false) ? CS_DONE : CS_VETO;

    const fc_file::WriteGuard keepInput(in);
    HeldMeshes held;
    if (!loadSurface(in, held)) return CS_VETO;
    if (!outputWritable(out, false)) return CS_VETO;

    status = CS_DONE;
    if (!backend.subdivideRequest(1, 0, params, held.surface, &status)) return status;
    // Judged as the file will hold it (the trace copy has the same format);
    // an open surface is not counted, as a meshing run's is not.
    if (fc_io_de::savesFloatCoordinates(out) && fc_mesh_measure::countBorderEdges(*held.surface) == 0) {
      if (fc_mesh::floatsMakeItCross(*held.surface)) return CS_VETO;
      if (fc_run_control::isInterrupted()) return CS_TERMINATED;
    }

    if (!backend.saveObject(1, flags | fc_io_de::SAVE_PLAIN_SURFACE, held.surface, out.c_str(), true)) {
      return CS_VETO;
    }
    if (traceCopy) {
      // A second copy for inspection; whether it could be written does not
      // change the result.
      backend.saveObject(1, 0, held.surface, traceOut.c_str(), true);
    }
    return CS_DONE;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_cmd.1357301371");
  }
}

}  // namespace fc_cmd
