// Installs what the lower layers call but can't reach themselves: the run
// control (services/run_control.h: progress and interrupt, the caller's
// functions, the error setter, the file layer's writer for trace files) and
// the handlers of the file commands (services/cmd.h). It takes its place in
// the load order, so the hooks are live before the application object starts
// the system, and are removed again at unload before the globals they use
// are destroyed.

#include "core/load_order.h"
#include "interface/caller_functions.h"
#include "interface/file_commands.h"
#include "interface/meshing_control.h"
#include "interface/runners.h"
#include "io/io_de.h"
#include "io/mesh_fc.h"
#include "services/cmd.h"
#include "services/run_control.h"

namespace {

bool saveTrace(std::uint32_t saveFlags, DE* object, const char* path) {
  return fc_io_de::saveObject(1, static_cast<fc_io_de::SaveFlags>(saveFlags), object, path, true);
}

bool saveGridTrace(std::uint32_t flags, GridBase* grid, const char* path) {
  if (auto* hash = dynamic_cast<HashOrtoMesh<R3>*>(grid)) return fc_io_de::mesh_fc::dumpHashOrtoMesh(hash, path);
  if (auto* frames = dynamic_cast<TripoleOrtoMesh<R3>*>(grid))
    return fc_io_de::mesh_fc::dumpTripoleOrtoMesh(static_cast<fc_io_de::SaveFlags>(flags), frames, path);
  return false;
}

struct LowerLayerHooks {
  LowerLayerHooks() {
    fc_run_control::Hooks h{};
    h.beginProgress = &fc_meshing_control::beginProgress;
    h.endProgress = &fc_meshing_control::endProgress;
    h.pushStage = &fc_meshing_control::pushStage;
    h.popStage = &fc_meshing_control::popStage;
    h.pushSubRange = &fc_meshing_control::pushSubRange;
    h.popSubRange = &fc_meshing_control::popSubRange;
    h.setStageFraction = &fc_meshing_control::setStageFraction;
    h.isInterrupted = &fc_meshing_control::isInterrupted;
    h.setInterrupted = &fc_meshing_control::setInterrupted;
    h.setError = &fc_dll2::setError;
    h.psGetNumPatches = &fc_dll2::callerFunction_PS_GetNumPatches;
    h.psGetPoint = &fc_dll2::callerFunction_PS_GetPoint;
    h.usfGetRatio = &fc_dll2::callerFunction_USF_GetRatio;
    h.saveTrace = &saveTrace;
    h.saveGridTrace = &saveGridTrace;
    fc_run_control::install(h);
    fc_cmd::fileCommandHandlers = {&fc_cmd::cmdMeshingFile, &fc_cmd::cmdSubdivideFile};
  }
  ~LowerLayerHooks() {
    fc_cmd::fileCommandHandlers = {};
    fc_run_control::uninstallAll();
  }
};

[[gnu::init_priority(fc_load_order::RUN_CONTROL)]] const LowerLayerHooks lowerLayerHooks;

}  // namespace
