#include "interface/runners.h"

#include "core/load_order.h"
#include "core/mesh.h"
#include "interface/caller_functions.h"
#include "interface/exchange_buffers.h"
#include "services/error_ids.h"
#include "services/cmd.h"
#include "services/out_log.h"
#include "services/parset.h"
#include "services/sys.h"
#include "surface/pipeline/meshing_request.h"

namespace fc_dll2 {

MeshingRequestFunction meshingRequestFunction = &fc_mesh::meshingRequest;

namespace {
// Zero-initialised before any dynamic initialiser runs.
ExchangeContext* builtContext = nullptr;

// The context, noting while it exists.
struct NotedContext : ExchangeContext {
  NotedContext() { builtContext = this; }
  ~NotedContext() { builtContext = nullptr; }
};
}  // namespace

ExchangeContext& exchangeContext() {
  // Built at its place in the load order (below), or at first use when that
  // comes earlier; the system record it relies on is built first either way.
  fc_sys::sysEnv();
  static NotedContext context;
  return context;
}

ExchangeContext* exchangeContextIfBuilt() { return builtContext; }

namespace {

// Set while runCommand or runMeshing is on the stack.
bool activeRun = false;

struct ActiveRun {
  ActiveRun() { activeRun = true; }
  ~ActiveRun() { activeRun = false; }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;
};

// The refusal of a run asked for while one is active: it leaves the active
// run's capture and buffers alone and changes only the return set.
bool refuseNestedRun(int id) {
  try {
    setError(id, 0, LEVEL_WARNING);
  } catch (...) {
  }
  return false;
}

void stopCapture() {
  fc_out_log::captureLines.clear();
  fc_out_log::captureOn = false;
}

void storeError(Parset& returnSet, int id, int level, const char* text, const char* idKey, const char* textKey) {
  if (id == 0) return;
  if (text != nullptr) {
    fc_out_log::message(level, text, fc_out_log::TO_BOTH);
    returnSet.setString(textKey, text);
  }
  returnSet.setInt(idKey, id);
}

}  // namespace

void setError(int id, int detailId, int level) {
  try {
    Parset& returnSet = exchangeContext().ReturnSet;
    returnSet.clear();
    storeError(returnSet, id, level, errorText(id), "error_id", "error_text");
    storeError(returnSet, detailId, level, errorTextEx(detailId), "error_id_ex", "error_text_ex");
  } catch (...) {
    fc_out_log::rethrowTagged("fc_dll2.132501711");
  }
}

void collectEcho() {
  try {
    std::string echo;
    for (const std::string& line : fc_out_log::captureLines) {
      // Every prefix but those of plain lines starts with "[", so this keeps
      // the answers, warnings and failures and leaves out the echo of the
      // command line itself.
      if (line.empty() || line[0] == '[') {
        echo += line;
        echo += '\n';
      }
    }
    exchangeContext().ReturnSet.setString("echo", echo);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_dll2.12250712");
  }
}

bool runActive() { return activeRun; }

bool runCommand(const char* mode, const char* line, int echo) {
  // A callback of the active run must not start another one: it would take
  // the capture and the return set from under it, and nest without end.
  if (runActive()) return refuseNestedRun(ERROR_COMMAND_INHIBITED);
  try {
    const ActiveRun active;
    // The texts may point into the return set (an echo, an error text) or
    // the request parameters, which change below: work on copies.
    const bool given = mode != nullptr && line != nullptr;
    const std::string modeText = given ? mode : "";
    const std::string lineText = given ? line : "";

    fc_out_log::captureLines.clear();
    fc_out_log::captureOn = true;
    exchangeContext().ReturnSet.clear();

    int execute = -1;
    if (given) {
      if (modeText == "do")
        execute = 1;
      else if (modeText == "check")
        execute = 0;
    }
    bool result = false;
    if (execute < 0) {
      setError(ERROR_EXPORT_PARAMETERS, 0, LEVEL_WARNING);
    } else {
      const int status = fc_cmd::executeCommandLine(execute, lineText, fc_out_log::TO_BOTH);
      int failed = CS_NOTHING;
      if (status >= CS_NOTHING && status <= CS_EXEC) {
        // The lines of a command file that this line queued are part of
        // it: the worst of their failures is the line's.
        fc_cmd::runPendingCommands(&failed);
        result = failed == CS_NOTHING;
      } else if (status >= CS_TERMINATED && status <= CS_ERROR) {
        failed = status;
      } else {
        fc_out_log::fail();
      }
      if (failed != CS_NOTHING) setError(ERROR_COMMAND_TERMINATED + failed - CS_TERMINATED, 0, LEVEL_SILENT);
    }
    if ((echo & 0xFF) != 0) collectEcho();
    stopCapture();
    return result;
  } catch (...) {
    // The echo is collected here too: it holds the reason of the failure,
    // which the caller would otherwise find only in the log.
    try {
      fc_out_log::errorTag("fc_dll2.12250711");
      setError(ERROR_INTERNAL, 0, LEVEL_INTERNAL);
      if ((echo & 0xFF) != 0) collectEcho();
    } catch (...) {
    }
    try {
      stopCapture();
    } catch (...) {
    }
    return false;
  }
}

bool runMeshing() {
  // Set once the request has run: from then on the surface buffer's open
  // transfers are stale, whatever the outcome.
  // A callback of the active run must not mesh again: the run's surface
  // would be taken from under it, and nesting would have no end.
  if (runActive()) return refuseNestedRun(ERROR_INPUT_ORDER_OR_PARAMETER);
  dll_contexchange* ranOn = nullptr;
  // What the request leaves in the volume slot is the runner's, on every
  // path: handed to the volume buffer or deleted.
  Mesh* volume = nullptr;
  try {
    const ActiveRun active;
    double x = 0, y = 0, z = 0;
    const bool parametric =
        callerFunction_PS_GetNumPatches() != 0 && callerFunction_PS_GetPoint(1, 0.5, 0.5, &x, &y, &z);

    ExchangeContext& context = exchangeContext();
    context.ReturnSet.clear();
    dll_contexchange& surfaceBuffer = context.surfaceBuffer;
    dll_contexchange& volumeBuffer = context.volumeBuffer;
    volumeBuffer.reset(true);

    Facet<R3>* surface = nullptr;
    if (parametric) {
      surfaceBuffer.reset(true);
    } else {
      if (surfaceBuffer.object == nullptr) {
        setError(ERROR_BUFFER_OBJECT, ERROR_EX_NO_SURFACE, LEVEL_WARNING);
        return false;
      }
      if (surfaceBuffer.generation != 0) {
        setError(ERROR_BUFFER_OBJECT, ERROR_EX_NOT_INITIAL, LEVEL_WARNING);
        return false;
      }
      surface = de::toFacetR3(surfaceBuffer.object);
      if (surface == nullptr) fc_out_log::fail();
    }

    ranOn = &surfaceBuffer;
    const bool done = meshingRequestFunction(1, 1, context.PARSET, parametric, &surface, &volume, nullptr,
                                             fc_sys::sysEnv().meshOutputDump);
    // The run may have deleted nodes that an unfinished input still points
    // at: every transfer must begin again.
    surfaceBuffer.reset(false);
    ranOn = nullptr;

    if (!done) {
      delete volume;
      volume = nullptr;
      if (parametric && surface != nullptr) delete surface;
      surfaceBuffer.reset(true);
      return false;
    }
    if (parametric) surfaceBuffer.replaceObject(surface);
    ++surfaceBuffer.generation;
    if (volume != nullptr) {
      surfaceBuffer.reset(true);
      volumeBuffer.replaceObject(volume);
      volume = nullptr;
    }
    return true;
  } catch (...) {
    try {
      delete volume;
    } catch (...) {
    }
    try {
      // A request that failed inside may have left the surface half
      // processed: it stays readable, but is no longer the caller's input.
      if (ranOn != nullptr) {
        ranOn->reset(false);
        ++ranOn->generation;
      }
      fc_out_log::errorTag("fc_dll2.12250525");
      setError(ERROR_INTERNAL, 0, LEVEL_INTERNAL);
    } catch (...) {
    }
    return false;
  }
}

}  // namespace fc_dll2

namespace {
// Builds the exchange context at its place in the load order, after the
// system record, so that unloading destroys it (and frees the buffers'
// meshes) while the configuration and the id registry still exist.
struct ExchangeContextAtLoad {
  ExchangeContextAtLoad() { fc_dll2::exchangeContext(); }
};
[[gnu::init_priority(fc_load_order::EXCHANGE_CONTEXT)]] const ExchangeContextAtLoad exchangeContextAtLoad;
}  // namespace
