#pragma once
// The return set's error setter and the two runners behind zentrav_Command
// and zentrav_Meshing. The runners never let an exception out: anything
// unexpected becomes error id 1000.

#include <string>

#include "core/type_id.h"

class Parset;
class ExchangeContext;

namespace fc_dll2 {

// The one exchange context of the library.
ExchangeContext& exchangeContext();
// The same once it is built, null before that and after it is destroyed.
ExchangeContext* exchangeContextIfBuilt();

// Empties the return set and stores the error: a known id's text is logged
// as a message of kind level (to log and console) and stored with the id;
// an unknown id is stored alone. Id 0 stores nothing; the same for the
// detail id, logged after the main text.
void setError(int id, int detailId, int level);

// True while runCommand or runMeshing runs, callbacks of the caller
// included: the exports that would start another run or touch the buffers
// are then refused.
bool runActive();

// Runs a command line: mode "do" executes, "check" only checks; any other
// mode (or a null pointer) gives 1011. Failing statuses 3..7 give 1100..1104.
// When the low byte of echo is set, the captured lines become "echo", also
// after an internal error (1000). Called while a run is active: 1101, and
// nothing else changes. The texts are copied first, so they may point into
// the return set or the request parameters.
bool runCommand(const char* mode, const char* line, int echo);

// Stores the captured lines that are empty or start with "[" as "echo",
// each followed by "\n".
void collectEcho();

// Meshes the surface buffer, or the caller's parametric surface when its
// functions answer, with the request parameters; moves the result into the
// buffers (a volume result into the volume buffer). Called while a run is
// active: 1016, and nothing else changes.
bool runMeshing();

// The request that runMeshing calls; tests put a double in its place.
using MeshingRequestFunction = bool (*)(int doRun, int reportMode, const Parset& params, bool parametric,
                                        Facet<R3>** surface, Mesh** volume, int* status,
                                        const std::string& traceBase);
extern MeshingRequestFunction meshingRequestFunction;

}  // namespace fc_dll2
