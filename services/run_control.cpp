#include "services/run_control.h"

namespace fc_run_control {

// Constant-initialised: the hooks exist, all null, before any initialiser of
// the library runs, so a call at any point of loading or unloading is safe.
constinit Hooks hooks{};

void install(const Hooks& h) {
  auto take = [](auto& slot, auto value) {
    if (value != nullptr) slot = value;
  };
  take(hooks.beginProgress, h.beginProgress);
  take(hooks.endProgress, h.endProgress);
  take(hooks.pushStage, h.pushStage);
  take(hooks.popStage, h.popStage);
  take(hooks.pushSubRange, h.pushSubRange);
  take(hooks.popSubRange, h.popSubRange);
  take(hooks.setStageFraction, h.setStageFraction);
  take(hooks.isInterrupted, h.isInterrupted);
  take(hooks.setInterrupted, h.setInterrupted);
  take(hooks.setError, h.setError);
  take(hooks.psGetNumPatches, h.psGetNumPatches);
  take(hooks.psGetPoint, h.psGetPoint);
  take(hooks.usfGetRatio, h.usfGetRatio);
  take(hooks.saveTrace, h.saveTrace);
  take(hooks.saveGridTrace, h.saveGridTrace);
}

void uninstallAll() { hooks = Hooks{}; }

}  // namespace fc_run_control
