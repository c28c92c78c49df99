// The 32 exported functions: thin wrappers that never let an exception out.
// Each logs its own tag when anything is thrown beneath it and answers false
// without setting an error id; ordinary failures set their ids through the
// error setter. Pointer arguments are checked: a null one is refused like a
// call out of order, never dereferenced. Text arguments are copied before
// anything changes, since a caller may pass back a text it got from us.
//
// While zentrav_Command or zentrav_Meshing runs, the caller's callbacks may
// read the return set, the request parameters and whether a buffer is empty,
// but every buffer export that moves a buffer's state is refused with its
// call-order id: the run owns the buffers until it returns.

#include <cmath>
#include <string>

#include "interface/caller_functions.h"
#include "interface/exchange_buffers.h"
#include "interface/runners.h"
#include "services/error_ids.h"
#include "services/out_log.h"
#include "services/string.h"
#include "zentrav.h"

namespace {

// The catch-all of an export: logs the tag and swallows whatever that throws.
void exportFailed(const char* tag) noexcept {
  // The log call can itself throw, for example while formatting or allocating. The empty handler
  // keeps the noexcept promise, which would otherwise end the program.
  try {
    fc_out_log::errorTag(tag);
  } catch (...) {
  }
}

// Every export reaches the single context through this accessor. The buffers, request parameters
// and return set all live there.
ExchangeContext& context() { return fc_dll2::exchangeContext(); }

// Gives null for any type other than 3 and 4, so each caller must check the result before using
// it.
dll_contexchange* bufferOf(int type) { return context().buffer(type); }

// Records the id as a warning and returns false, so an export can refuse in one statement, as in
// return refuse(id). A detailId of 0 means there is no detail.
bool refuse(int id, int detailId = 0) {
  fc_dll2::setError(id, detailId, fc_dll2::LEVEL_WARNING);
  return false;
}

// The buffers belong to an active run (see the top of this file).
bool runActive() { return fc_dll2::runActive(); }

// A declared count beyond what a buffer can hold: the input id, then the
// reason, so that the caller does not look for a call out of order.
bool refuseCount(const char* what, unsigned count) {
  // The error id is set first and the log line only explains it. For example, n = 3000000000 gives
  // "3000000000 nodes declared; a buffer holds at most 2147483647".
  refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
  std::string text;
  fc_string::format(text, "%u %s declared; a buffer holds at most %u", count, what,
                    static_cast<unsigned>(MAX_DECLARED_COUNT));
  fc_out_log::message(fc_out_log::MK_WARNING, text, fc_out_log::TO_BOTH);
  return false;
}

// A node with a coordinate that is not a finite number: the input id with
// the coordinate named.
bool refuseCoordinate(std::uint64_t node, const double* xyz) {
  refuse(fc_dll2::ERROR_INPUT_ORDER);
  int axis = 0;
  while (axis < 2 && std::isfinite(xyz[axis])) ++axis;
  std::string text;
  fc_string::format(text, "node %llu: coordinate %c is not a finite number (%g)",
                    static_cast<unsigned long long>(node), "xyz"[axis], xyz[axis]);
  fc_out_log::message(fc_out_log::MK_WARNING, text, fc_out_log::TO_BOTH);
  return false;
}

}  // namespace

extern "C" {

ZENTRAV_API bool zentrav_Command(const char* mode, const char* text, int echo) {
  try {
    // Callbacks run during the command may call back into the exports; runActive then refuses the
    // buffer exports that move state.
    return fc_dll2::runCommand(mode, text, echo);
  } catch (...) {
    exportFailed("fc_dll.111002209");
    return false;
  }
}

ZENTRAV_API bool zentrav_Meshing(void) {
  try {
    // Same guard as the command: for the whole run, runActive refuses the buffer exports that move
    // a buffer's state.
    return fc_dll2::runMeshing();
  } catch (...) {
    exportFailed("fc_dll.111002210");
    return false;
  }
}

// Buffers

ZENTRAV_API bool zentrav_BufferEmpty(int type) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    // An unknown type answers false, as does a buffer that holds an object, so false alone does
    // not mean the buffer is full. This check only reads state, so it is allowed during a run.
    return buffer != nullptr && buffer->object == nullptr;
  } catch (...) {
    exportFailed("fc_dll.1110129");
    return false;
  }
}

ZENTRAV_API void zentrav_BufferClear(int type) {
  try {
    // The run check comes before the clear, so a refused call leaves the return set the run is
    // filling untouched.
    if (runActive()) {
      refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
      return;
    }
    // The return set is cleared even for an unknown type, which then changes nothing else.
    context().ReturnSet.clear();
    // reset(true) destroys the object, so BufferEmpty answers true afterwards.
    if (dll_contexchange* buffer = bufferOf(type)) buffer->reset(true);
  } catch (...) {
    exportFailed("fc_dll.1110130");
  }
}

// Buffer input

ZENTRAV_API void zentrav_InputBegin(int type) {
  try {
    if (runActive()) {
      refuse(fc_dll2::ERROR_INPUT_ORDER);
      return;
    }
    context().ReturnSet.clear();
    // Only types 3 and 4 start an input. Any other type clears the return set and does nothing
    // more, with no error id set.
    if (type == BUFFER_SURFACE)
      context().surfaceBuffer.inputBeginSurface();
    else if (type == BUFFER_VOLUME)
      context().volumeBuffer.inputBeginVolume();
  } catch (...) {
    exportFailed("fc_dll.1110131");
  }
}

ZENTRAV_API bool zentrav_InputNodesBegin(int type, unsigned n) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    // The run check comes first, so a run never sees its buffer's state moved. An unknown type
    // gets the same id as a call out of order.
    if (runActive() || buffer == nullptr) return refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
    bool tooMany = false;
    if (!buffer->inputNodesBegin(n, tooMany))
      return tooMany ? refuseCount("nodes", n) : refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110133");
    return false;
  }
}

ZENTRAV_API bool zentrav_InputNodeSet(int type, void* /*unused*/, const double* xyz) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    // A null xyz is refused here, so the buffer never reads through it.
    if (runActive() || buffer == nullptr || xyz == nullptr) return refuse(fc_dll2::ERROR_INPUT_ORDER);
    InputNodeOutcome outcome = INPUT_NODE_ORDER;
    if (buffer->inputNodeSet(xyz, outcome)) return true;
    // The buffer's nodeCounter gives the node number shown in the message.
    if (outcome == INPUT_NODE_NOT_FINITE) return refuseCoordinate(buffer->nodeCounter, xyz);
    return refuse(fc_dll2::ERROR_INPUT_ORDER);
  } catch (...) {
    exportFailed("fc_dll.1110135");
    return false;
  }
}

ZENTRAV_API bool zentrav_InputCellsBegin(int type, unsigned m) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    if (runActive() || buffer == nullptr) return refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
    bool tooMany = false;
    if (!buffer->inputCellsBegin(m, tooMany))
      return tooMany ? refuseCount("cells", m) : refuse(fc_dll2::ERROR_INPUT_ORDER_OR_PARAMETER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110134");
    return false;
  }
}

ZENTRAV_API bool zentrav_InputCellSet(int type, void* /*unused*/, int code, const unsigned* nodes) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    if (runActive() || buffer == nullptr || nodes == nullptr) return refuse(fc_dll2::ERROR_INPUT_ORDER);
    InputCellOutcome outcome = INPUT_CELL_ORDER;
    // Any type other than 3 takes the volume path. Types other than 3 and 4 never get this far,
    // because their buffer is null and they were refused above.
    const bool added = (type == BUFFER_SURFACE) ? buffer->inputCellSetSurface(code, nodes, outcome)
                                                : buffer->inputCellSetVolume(code, nodes, outcome);
    if (added) return true;
    // Each content fault maps to the parameter id with its own detail id. INPUT_CELL_ORDER, and
    // any other value, falls to the call-order id.
    switch (outcome) {
      case INPUT_CELL_TYPE:
        return refuse(fc_dll2::ERROR_INPUT_PARAMETER, fc_dll2::ERROR_EX_CELL_TYPE);
      case INPUT_CELL_NODE_INDEX:
        return refuse(fc_dll2::ERROR_INPUT_PARAMETER, fc_dll2::ERROR_EX_NODE_INDEX);
      case INPUT_CELL_REFUSED:
        return refuse(fc_dll2::ERROR_INPUT_PARAMETER, fc_dll2::ERROR_EX_CONNECTIVITY);
      default:
        return refuse(fc_dll2::ERROR_INPUT_ORDER);
    }
  } catch (...) {
    exportFailed("fc_dll.1110136");
    return false;
  }
}

ZENTRAV_API void zentrav_InputEnd(int type) {
  try {
    if (runActive()) {
      refuse(fc_dll2::ERROR_INPUT_ORDER);
      return;
    }
    context().ReturnSet.clear();
    // reset(false) keeps the object, so the nodes and cells given so far stay in the buffer. The
    // flags, counters and node pointers are cleared.
    if (dll_contexchange* buffer = bufferOf(type)) buffer->reset(false);
  } catch (...) {
    exportFailed("fc_dll.1110132");
  }
}

// Buffer output

ZENTRAV_API bool zentrav_OutputBegin(int type) {
  try {
    // This is refused before the return set is cleared, so a run's results survive the refusal.
    if (runActive()) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    context().ReturnSet.clear();
    dll_contexchange* buffer = bufferOf(type);
    // An input that has begun and not ended blocks output with the order id. The empty-buffer id
    // is checked only after that, so a half-done input never reads as empty.
    if (buffer == nullptr || (buffer->flags & EXF_INPUT_BEGUN) != 0) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    if (buffer->object == nullptr) return refuse(fc_dll2::ERROR_OUTPUT_EMPTY);
    if (!buffer->outputBegin()) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110137");
    return false;
  }
}

ZENTRAV_API bool zentrav_OutputNodesBegin(int type, unsigned* n) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    // The run check and the null-buffer check come first, so outputNodesBegin runs only on a
    // buffer of type 3 or 4.
    if (runActive() || buffer == nullptr || !buffer->outputNodesBegin(n)) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110139");
    return false;
  }
}

ZENTRAV_API bool zentrav_OutputNodeGet(int type, void* /*unused*/, double* xyz) {
  try {
    dll_contexchange* buffer = bufferOf(type);
    if (runActive() || buffer == nullptr || !buffer->outputNodeGet(xyz)) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110142");
    return false;
  }
}

ZENTRAV_API bool zentrav_OutputCellsBegin(int type, int* total, int* counts) {
  try {
    // The run check comes before the buffer lookup, so nothing is read from a buffer the run owns.
    if (runActive()) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    dll_contexchange* buffer = bufferOf(type);
    bool begun = false;
    // For a type other than 3 and 4, begun stays false and the call is refused with the order id.
    // The null buffer from bufferOf is then never touched.
    if (type == BUFFER_SURFACE)
      begun = buffer->outputCellsBeginSurface(total, counts);
    else if (type == BUFFER_VOLUME)
      begun = buffer->outputCellsBeginVolume(total, counts);
    if (!begun) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110141");
    return false;
  }
}

ZENTRAV_API bool zentrav_OutputCellGet(int type, void* /*unused*/, int* code, unsigned* nodes) {
  try {
    if (runActive()) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    dll_contexchange* buffer = bufferOf(type);
    bool got = false;
    // As with cell-output begin, only types 3 and 4 reach a buffer; any other type leaves got
    // false.
    if (type == BUFFER_SURFACE)
      got = buffer->outputCellGetSurface(code, nodes);
    else if (type == BUFFER_VOLUME)
      got = buffer->outputCellGetVolume(code, nodes);
    if (!got) return refuse(fc_dll2::ERROR_OUTPUT_ORDER);
    return true;
  } catch (...) {
    exportFailed("fc_dll.1110143");
    return false;
  }
}

ZENTRAV_API void zentrav_OutputEnd(int type) {
  try {
    if (runActive()) {
      refuse(fc_dll2::ERROR_OUTPUT_ORDER);
      return;
    }
    context().ReturnSet.clear();
    // Ending output keeps the object, so the same buffer can be read again, starting from
    // OutputBegin.
    if (dll_contexchange* buffer = bufferOf(type)) buffer->reset(false);
  } catch (...) {
    exportFailed("fc_dll.1110138");
  }
}

// Request parameters

ZENTRAV_API void zentrav_ParsetSetClear(void) {
  try {
    // Not guarded by runActive: the request parameters are not buffer state, so callbacks may
    // change them during a run.
    context().PARSET.clear();
  } catch (...) {
    exportFailed("fc_dll.1110051");
  }
}

ZENTRAV_API void zentrav_ParsetSet_int(const char* name, int value) {
  try {
    // A null name is ignored silently, with no error id set.
    if (name == nullptr) return;
    // The name is copied before the set changes, because a caller may pass back a text that a get
    // export returned.
    const std::string key(name);
    context().PARSET.setInt(key, value);
  } catch (...) {
    exportFailed("fc_dll.1110021");
  }
}

ZENTRAV_API void zentrav_ParsetSet_dbl(const char* name, double value) {
  try {
    if (name == nullptr) return;
    const std::string key(name);
    context().PARSET.setDouble(key, value);
  } catch (...) {
    exportFailed("fc_dll.1110022");
  }
}

ZENTRAV_API void zentrav_ParsetSet_str(const char* name, const char* value) {
  try {
    if (name == nullptr || value == nullptr) return;
    const std::string key(name);
    // Both texts are copied before setString, since value may point at a text ParsetGet_str handed
    // out from this same set, which setString could replace.
    const std::string text(value);
    context().PARSET.setString(key, text);
  } catch (...) {
    exportFailed("fc_dll.1110023");
  }
}

ZENTRAV_API bool zentrav_ParsetGet_int(const char* name, int* value) {
  try {
    // The null checks short-circuit, so the set is never asked to fill through a null value
    // pointer. A missing name gives false as well.
    return name != nullptr && value != nullptr && context().PARSET.getInt(name, *value);
  } catch (...) {
    exportFailed("fc_dll.1110011");
    return false;
  }
}

ZENTRAV_API bool zentrav_ParsetGet_dbl(const char* name, double* value) {
  try {
    return name != nullptr && value != nullptr && context().PARSET.getDouble(name, *value);
  } catch (...) {
    exportFailed("fc_dll.1110012");
    return false;
  }
}

ZENTRAV_API bool zentrav_ParsetGet_str(const char* name, const char** text) {
  try {
    // The pointer handed out refers to the set's own text, which is why the setters copy their
    // arguments.
    return name != nullptr && text != nullptr && context().PARSET.getStringData(name, *text);
  } catch (...) {
    exportFailed("fc_dll.1110013");
    return false;
  }
}

// Return values

ZENTRAV_API bool zentrav_ReturnGet_int(const char* name, int* value) {
  try {
    // Buffer exports clear the return set once they get past the run check, so values read after
    // such a call come only from later calls.
    return name != nullptr && value != nullptr && context().ReturnSet.getInt(name, *value);
  } catch (...) {
    exportFailed("fc_dll.1110001");
    return false;
  }
}

ZENTRAV_API bool zentrav_ReturnGet_dbl(const char* name, double* value) {
  try {
    return name != nullptr && value != nullptr && context().ReturnSet.getDouble(name, *value);
  } catch (...) {
    exportFailed("fc_dll.1110002");
    return false;
  }
}

ZENTRAV_API bool zentrav_ReturnGet_str(const char* name, const char** text) {
  try {
    return name != nullptr && text != nullptr && context().ReturnSet.getStringData(name, *text);
  } catch (...) {
    exportFailed("fc_dll.1110003");
    return false;
  }
}

// Caller functions

ZENTRAV_API void zentrav_SetCallerFunction_GetKey(CallerFunction_GetKey f) {
  try {
    // The callback is only stored here, not called. A null function is accepted as given.
    fc_dll2::callerFunctions.getKey = f;
  } catch (...) {
    // This tag is shared with the SetProgress and USF_GetRatio setters, so the log alone does not
    // say which of the three failed.
    exportFailed("fc_dll.11553337");
  }
}

ZENTRAV_API void zentrav_SetCallerFunction_SetProgress(CallerFunction_SetProgress f) {
  try {
    fc_dll2::callerFunctions.setProgress = f;
  } catch (...) {
    exportFailed("fc_dll.11553337");
  }
}

ZENTRAV_API void zentrav_SetCallerFunction_PS_GetNumPatches(CallerFunction_PS_GetNumPatches f) {
  try {
    fc_dll2::callerFunctions.psGetNumPatches = f;
  } catch (...) {
    // Each of the PS setters has its own tag, unlike the three that share one.
    exportFailed("fc_dll.11553338");
  }
}

ZENTRAV_API void zentrav_SetCallerFunction_PS_GetIedgeGlued(CallerFunction_PS_GetIedgeGlued f) {
  try {
    fc_dll2::callerFunctions.psGetIedgeGlued = f;
  } catch (...) {
    exportFailed("fc_dll.11553339");
  }
}

ZENTRAV_API void zentrav_SetCallerFunction_PS_GetPoint(CallerFunction_PS_GetPoint f) {
  try {
    fc_dll2::callerFunctions.psGetPoint = f;
  } catch (...) {
    exportFailed("fc_dll.11553531");
  }
}

ZENTRAV_API void zentrav_SetCallerFunction_USF_GetRatio(CallerFunction_USF_GetRatio f) {
  try {
    fc_dll2::callerFunctions.usfGetRatio = f;
  } catch (...) {
    exportFailed("fc_dll.11553337");
  }
}

}  // extern "C"
