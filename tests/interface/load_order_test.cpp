// The order in which the library's globals come into being at load. Probes
// with load-order places of their own run between the library's initialisers
// and note which globals exist by then; a probe looks only at globals of
// earlier places, since a later one may not have been built yet. The probe at
// the application's place stands in for the application object, which only
// the shared library holds.

#include <gtest/gtest.h>

#include <string>

#include "core/load_order.h"
#include "core/mark_bits.h"
#include "core/type_id.h"
#include "interface/meshing_control.h"
#include "interface/runners.h"
#include "services/cmd.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "services/time.h"
#include "surface/pipeline/method_names.h"
#include "surface/pipeline/parametric_surface.h"
#include "surface/pipeline/volume_seam.h"
#include "surface/topology/atom.h"
#include "surface/topology/parametric_seam.h"

namespace {

namespace lo = fc_load_order;

struct LoadedGlobal {
  const char* name;
  int place;
  bool (*built)();  // a built global is in its initial state
};

constexpr LoadedGlobal loadedGlobals[] = {
    {"type names", lo::TYPE_NAMES, [] { return de::typeNameOf(IDT_CONT) == "cont"; }},
    {"mark names", lo::MARK_NAMES, [] { return fc_mark::markNames[35] == "MARK_BORDER_EDGE"; }},
    {"type ids by name", lo::TYPE_IDS_BY_NAME, [] { return de::typeIdByName("r3::node") == IDT_R3_NODE; }},
    {"command queue", lo::COMMAND_QUEUE, [] { return fc_cmd::pendingQueue.empty(); }},
    {"meshing progress", lo::MESHING_PROGRESS, [] { return fc_meshing_control::meshingProgress.lastValue == -1; }},
    {"console capture", lo::CONSOLE_CAPTURE, [] { return fc_out_log::captureLines.empty(); }},
    {"system record", lo::SYS_ENV, [] { return fc_sys::sysEnvIfBuilt() != nullptr; }},
    {"exchange context", lo::EXCHANGE_CONTEXT, [] { return fc_dll2::exchangeContextIfBuilt() != nullptr; }},
    {"lower layers' hooks", lo::RUN_CONTROL,
     [] { return fc_run_control::hooks.isInterrupted != nullptr && fc_cmd::fileCommandHandlers.meshingFile != nullptr; }},
    {"parametric surface hooks", lo::PARAMETRIC_HOOKS,
     [] {
       return fc_parsurface_seam::hooks.projectToPatch == &fc_parsurface::projectToPatch &&
              fc_parsurface_seam::hooks.principalCurvatureDirections == &fc_parsurface::principalCurvatureDirections;
     }},
    {"volume layer's hooks", lo::VOLUME_HOOKS,
     [] {
       return fc_volume_seam::hooks.countSurfaceSelfIntersections != nullptr &&
              atom<R3>::removeFromGridCell != nullptr;
     }},
    {"meshing timers", lo::MESHING_TIMERS,
     [] { return meshingTimers[0].enabled && meshingTimers[MESHING_TIMER_COUNT - 1].enabled && timerHash.enabled; }},
    {"method ids by name", lo::METHOD_IDS_BY_NAME,
     [] { return fc_mesh::methodIdByName.size() == 4 && fc_mesh::methodIdByName.count("hex") == 1; }},
};
constexpr int loadedGlobalCount = sizeof(loadedGlobals) / sizeof(loadedGlobals[0]);

// What a probe saw; zero until it runs, so it needs no initialiser itself.
struct Sighting {
  bool ran;
  bool built[loadedGlobalCount];
  bool systemRecordBuilt;
  bool exchangeContextBuilt;
};
Sighting sightings[lo::APPLICATION + 1];

template <int Place>
struct Probe {
  Probe() {
    Sighting& sighting = sightings[Place];
    sighting.ran = true;
    for (int i = 0; i < loadedGlobalCount; ++i)
      if (loadedGlobals[i].place < Place) sighting.built[i] = loadedGlobals[i].built();
    // The record is reached through a pointer that is null until it is built,
    // so it can be asked about at any time.
    sighting.systemRecordBuilt = fc_sys::sysEnvIfBuilt() != nullptr;
    sighting.exchangeContextBuilt = fc_dll2::exchangeContextIfBuilt() != nullptr;
  }
};

// Right after each global, and right before the system record.
[[gnu::init_priority(lo::MARK_NAMES)]] const Probe<lo::MARK_NAMES> afterTypeNames;
[[gnu::init_priority(lo::TYPE_IDS_BY_NAME)]] const Probe<lo::TYPE_IDS_BY_NAME> afterMarkNames;
[[gnu::init_priority(lo::COMMAND_QUEUE)]] const Probe<lo::COMMAND_QUEUE> afterTypeIds;
[[gnu::init_priority(lo::COMMAND_STATUS_WORDS)]] const Probe<lo::COMMAND_STATUS_WORDS> afterCommandQueue;
[[gnu::init_priority(lo::CONSOLE_CAPTURE)]] const Probe<lo::CONSOLE_CAPTURE> afterProgress;
[[gnu::init_priority(lo::EXEC_PREFIXES)]] const Probe<lo::EXEC_PREFIXES> beforeSystemRecord;
[[gnu::init_priority(lo::EXCHANGE_CONTEXT)]] const Probe<lo::EXCHANGE_CONTEXT> afterSystemRecord;
[[gnu::init_priority(lo::RUN_CONTROL)]] const Probe<lo::RUN_CONTROL> afterExchangeContext;
[[gnu::init_priority(lo::PARAMETRIC_HOOKS)]] const Probe<lo::PARAMETRIC_HOOKS> afterLowerLayerHooks;
[[gnu::init_priority(lo::VOLUME_HOOKS)]] const Probe<lo::VOLUME_HOOKS> afterParametricHooks;
[[gnu::init_priority(lo::MESHING_TIMERS)]] const Probe<lo::MESHING_TIMERS> afterVolumeHooks;
[[gnu::init_priority(lo::ORTHO_GRID_TEXT)]] const Probe<lo::ORTHO_GRID_TEXT> afterTimers;
[[gnu::init_priority(lo::APPLICATION)]] const Probe<lo::APPLICATION> atApplication;

const int probePlaces[] = {lo::MARK_NAMES,      lo::TYPE_IDS_BY_NAME, lo::COMMAND_QUEUE,     lo::COMMAND_STATUS_WORDS,
                           lo::CONSOLE_CAPTURE, lo::EXEC_PREFIXES,    lo::EXCHANGE_CONTEXT,  lo::RUN_CONTROL,
                           lo::PARAMETRIC_HOOKS, lo::VOLUME_HOOKS,    lo::MESHING_TIMERS,   lo::ORTHO_GRID_TEXT,   lo::APPLICATION};

TEST(LoadOrder, EveryGlobalIsBuiltBeforeTheNextPlaceBeginsAndAllBeforeTheApplication) {
  for (int place : probePlaces) {
    const Sighting& sighting = sightings[place];
    ASSERT_TRUE(sighting.ran) << "probe at " << place;
    for (int i = 0; i < loadedGlobalCount; ++i) {
      if (loadedGlobals[i].place < place) {
        EXPECT_TRUE(sighting.built[i]) << loadedGlobals[i].name << " not built by place " << place;
      }
    }
  }
}

TEST(LoadOrder, TheSystemRecordAndTheExchangeContextAreBuiltAtTheirOwnPlacesNotEarlier) {
  // The exchange context's destructor frees the buffers' meshes; built after
  // the system record, it is destroyed while the configuration and the id
  // registry still exist, and the record while the tables before it do.
  EXPECT_FALSE(sightings[lo::EXEC_PREFIXES].systemRecordBuilt);
  EXPECT_TRUE(sightings[lo::EXCHANGE_CONTEXT].systemRecordBuilt);
  EXPECT_FALSE(sightings[lo::EXEC_PREFIXES].exchangeContextBuilt);
  EXPECT_TRUE(sightings[lo::RUN_CONTROL].exchangeContextBuilt);
}

}  // namespace
