#include "surface/pipeline/surface_pipeline.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "services/time.h"
#include "surface/pipeline/atom_sowing.h"
#include "surface/pipeline/facet_clone.h"
#include "surface/pipeline/feature_edges.h"
#include "surface/pipeline/mesh_atoms.h"
#include "surface/pipeline/peak_nodes.h"
#include "surface/pipeline/quad_cleanup.h"
#include "surface/pipeline/quad_joining.h"
#include "surface/pipeline/sizing.h"
#include "surface/pipeline/smoothing.h"
#include "surface/pipeline/subdivision.h"
#include "surface/pipeline/tri_shredding.h"
#include "surface/pipeline/tri_to_quad.h"
#include "surface/topology/crossing_guard.h"
#include "surface/topology/frame_smoothing.h"
#include "surface/topology/node_frames.h"
#include "surface/topology/quad_diagonal.h"

namespace fc_mesh {

namespace {

// The stages of the pipeline, each behind its entry of PipelineStages.

// Peaks at the configured peak_angle.
bool markPeaks(PipelineRun& run) {
  fc_mesh_edgelines::markPeakNodes(*run.surface, -1.0);
  return true;
}

// The feature edges and the run's ridge lines. An interrupt inside leaves
// the lines unfinished; the driver's check after the stage ends the run.
bool findRidgeEdges(PipelineRun& run) {
  fc_mesh_edgelines::findRefinedRidgeEdges(*run.surface, run.ridgeLines, run.sizing, run.trace);
  return true;
}

// The node frames for the run's linear size. An interrupt leaves the rest of
// the nodes as they were; the driver's check after the stage reads the
// latched flag and ends the run (asking the caller's key again here would
// add a check of its own). Nodes where the surface folds flat onto itself
// get no frame; the driver ends the run after the stage.
bool defineNodeFrames(PipelineRun& run) {
  run.foldedNodes = defineFacetNodesTripoles(*run.surface, run.sizing.h);
  return true;
}

// The smoothed frame field; an interrupt ends the run at the driver's check
// after the stage, as above.
bool smoothNodeFrames(PipelineRun& run) {
  smoothFacetNodeTripoles(*run.surface);
  return true;
}

// The input triangles refined and coarsened to the run's size; the faces
// it adds count against the budget.
bool shred(PipelineRun& run) {
  meshingTriShredding(*run.surface, run.sizing, static_cast<unsigned>(run.typeIniRefine), &run.budget);
  return !fc_run_control::isInterrupted();
}

// The regions of faces left with fewer than 4 atoms go. Those among them
// where sowing stalled, not too small for their sizes, are counted first:
// losing them is no matter of the size asked.
bool removeSparse(PipelineRun& run) {
  run.stalledRegions = fc_mesh_atoms::countStalledRegions(*run.surface);
  if (run.stalledRegions > 0) {
    const bool one = run.stalledRegions == 1;
    fc_out_log::message(fc_out_log::MK_ALERT,
                        "sowAtoms stalled on " + std::to_string(run.stalledRegions) + (one ? " region" : " regions") +
                            " of the surface larger than " + (one ? "its" : "their") +
                            " sizes: fewer than 4 atoms there, dropped",
                        fc_out_log::TO_BOTH);
  }
  removeSparseComponents(*run.surface);
  return true;
}

// The surface as sowing left it, for the stages after the triangulation.
bool cloneSurface(PipelineRun& run) {
  run.clone = fc_clone::cloneFacet(run.surface);
  return true;
}

// Atoms along the run's ridge lines, a seed in every region without them,
// and atoms sown from all of these; an interrupt keeps the atoms made so far
// and ends the run, as does passing the element budget.
bool sowSurfaceAtoms(PipelineRun& run) {
  sowAtoms(*run.surface, run.sizing, &run.ridgeLines, run.trace, run.sowingTraceCounter, &run.budget);
  return !fc_run_control::isInterrupted();
}

// The atoms become the nodes; the links between them go to the run's list.
// An interrupt ends the stage after its half in progress; the driver's check
// after the stage reads the latched flag and ends the run.
bool triangulate(PipelineRun& run) {
  run.triangulationResult = triangulateAtoms(*run.surface, &run.atomLinks, run.trace.level, run.trace.path);
  return true;
}

// The triangles joined into quads along the atom links. An interrupt ends
// the stage at its next check, with the flag latched; the driver's check
// after the stage's trace files reads it and ends the run.
bool triToQuad(PipelineRun& run) {
  meshingTriToQuad(*run.surface, &run.atomLinks, run.trace.level, run.trace.path);
  return true;
}

const Config& config() { return fc_sys::sysEnv().configuration; }

void traceQuads(const PipelineRun& run, const std::string& number, const char* label) {
  writeTrace(run.trace, 1, run.surface, number, label, "_m", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
  writeTrace(run.trace, 1, run.surface, number, label, "_q", fc_io_de::SAVE_PLAIN_SURFACE);
}

// The last quading loop's limits: those of the bounded join, in zol mode
// any corner up to 179 degrees, folds up to 89.9 degrees and one pair, and
// the corners of required and ridge nodes may open to 140 degrees.
QuadShapeLimits lastQuadingLimits(QuadShapeLimits limits) {
  if (config().getString("meshing_mode", 1) == "zol") {
    limits.requiredPairs = 1;
    limits.minCornerCosine = std::cos(3.12413936106985);
    limits.minNormalCosine = std::cos(1.5690509975429023);
  }
  limits.cornerNodeMask = MARK_REQUIRED | MARK_RIDGE;
  return limits;
}

// Inside stage 9, with the sizes already scaled back: the subdivision on the
// clone, the smoothing and, for quads, passes of joins and clean-up (each
// followed by a smoothing of what they changed) until a pass changes
// nothing. False at an interrupt check that answers; the driver ends the
// run there. Passing the element budget ends the subdivision early and the
// run after it.
bool subdivideAndSmooth(PipelineRun& run) {
  Facet<R3>& surface = *run.surface;
  subdivide(surface, run.subdivisionLevel, 1, &run.budget);
  if (run.budget.exceeded) return true;
  traceQuads(run, "10", "(subdivide)");
  if (fc_run_control::isInterrupted()) return false;
  double fraction = 0.05;
  fc_run_control::setStageFraction(fraction);
  const bool smoothing = config().getInt("smooth_in_meshing", 1) > 0;
  if (smoothing) {
    fc_smooth2::thawAllNodes(surface);
    const double end = fraction + (run.quads == 1 ? 0.9 : 0.97);
    fc_run_control::pushSubRange(fraction, end);
    fc_smooth2::smoothNodes(surface, 6);
    fc_run_control::popSubRange();
    fraction = end;
    traceQuads(run, "11", "(smooth)");
    if (fc_run_control::isInterrupted()) return false;
  }
  if (run.quads != 1) return true;

  const QuadShapeLimits limits = lastQuadingLimits(run.lastQuadingLimits);
  for (int pass = 0;; ++pass) {
    if (pass == kSettleRoundLimit) {
      alertUnsettled("Last quading loop");
      break;
    }
    if (smoothing) fc_smooth2::freezeAllNodes(surface);
    int changes = 0;
    while (const int joined = fc_mesh_cleanup::doQuadsJoiningTris_MetrixBased(surface, nullptr, nullptr,
                                                                              MARK_QUAD | MARK_REQUIRED, &limits))
      changes += joined;
    bool cleanupStopped = false;
    changes += cleanupUntilSettled(surface, &cleanupStopped);
    const std::string number = "12." + std::to_string(pass);
    if (changes > 0) traceQuads(run, number, "(last_quading,join)");
    if (fc_run_control::isInterrupted()) return false;
    fraction += 0.04;
    fc_run_control::setStageFraction(fraction);
    if (changes == 0) break;
    if (smoothing) {
      fc_run_control::pushSubRange(fraction, fraction + 0.03);
      fc_smooth2::smoothNodes(surface, 3);
      fc_run_control::popSubRange();
      fraction += 0.03;
      traceQuads(run, number, "(last_quading,smooth)");
      if (fc_run_control::isInterrupted()) return false;
    }
    // A clean-up stopped at its bound would try the same changes again.
    if (cleanupStopped) break;
  }
  return true;
}

constexpr PipelineStages builtStages() {
  PipelineStages stages{};
  stages.markPeakNodes = &markPeaks;
  stages.findRefinedRidgeEdges = &findRidgeEdges;
  stages.meshingTriShredding = &shred;
  stages.defineFacetNodesTripoles = &defineNodeFrames;
  stages.smoothFacetNodeTripoles = &smoothNodeFrames;
  stages.sowAtoms = &sowSurfaceAtoms;
  stages.removeSparseComponents = &removeSparse;
  stages.cloneFacet = &cloneSurface;
  stages.triangulateAtoms = &triangulate;
  stages.meshingTriToQuad = &triToQuad;
  stages.subdivideAndSmooth = &subdivideAndSmooth;
  stages.subdivide = [](Facet<R3>& surface, int levels, int mode) { subdivide(surface, levels, mode); };
  return stages;
}

// Made by the compiler, not at load.
constinit PipelineStages stages = builtStages();

using fc_run_control::MeshingStage;
using namespace fc_io_de;

const char* const stageTimerNames[10] = {
    "",         "markPeakNodes", "meshingTriShredding", "findRefinedRidgeEdges", "defineFacetNodesTripoles",
    "smoothFacetNodeTripoles", "sowAtoms", "triangulateAtoms", "meshingTriToQuad", "subdivide"};

std::uint64_t faceCount(const Facet<R3>& surface) {
  const de_list* list = surface.faces->children();
  return list != nullptr ? list->count : 0;
}

// One meshSurface call: the steps in order. Each step function answers false
// when the run ends there; result.end then says why.
class Pipeline {
 public:
  Pipeline(PipelineRun& run, const PipelineStages& stages, PipelineResult& result)
      : run_(run), stages_(stages), result_(result) {}

  bool run() {
    // The caller's own triangles, of any size, are watched for all the run.
    if (run_.skipNodes != 0) watchEverywhere();
    if (run_.skipNodes == 0 && !newNodes()) return false;
    return finish();
  }

 private:
  // The edits of the stages are watched (fc_tpl2::crossing) only where
  // they can take the surface through itself. An edit moves the surface
  // across itself by far less than its faces are long (the shape tests
  // keep the faces it makes close to those it replaces), and the cut edges
  // are at most 2.25 sizes long, sizes that only shrink after shredding
  // sets them: only a part of the surface within about a size can be
  // crossed. None of the shapes tried (thin families down to 1e-9, scanned
  // and CAD parts, every method and preset) drew a refusal from a part
  // more than a fifth of a size away, so the region is the surface within
  // half the largest size of another part, in cells the largest size wide
  // (fc_tpl2::crossing::nearRegion), and its edits are tested a cell
  // farther out still. On
  // a solid whose walls and gaps are all wider, the watch's tree and its
  // tests would cost a third of the run and refuse nothing, and on one
  // with a thin part they are needed only there. Without shredding, the
  // input's own faces are edited as they are, and a run whose faces are
  // larger than that reach is watched everywhere; so are the caller's own
  // triangles (skip_nodes) and the subdivision of a coarser run.
  void watchWhereNeeded() {
    const Facet<R3>& surface = *run_.surface;
    reach_ = kReachSizes * largestNodeSize(surface);
    if (run_.typeIniRefine == 0 && longestEdge(surface) > reach_) {
      watchEverywhere();
      return;
    }
    watchNearParts();
  }

  // The shredding gives new nodes the sizes at their places, which a
  // caller's size function may make larger than at the input's nodes: the
  // surface is measured again at the larger reach.
  void watchAfterShredding() {
    const double reach = kReachSizes * largestNodeSize(*run_.surface);
    if (watchedEverywhere_ || !(reach > reach_)) return;
    reach_ = reach;
    watch_.reset();
    watchNearParts();
  }

  void watchEverywhere() {
    if (watchedEverywhere_) return;
    watch_.reset();
    watch_.emplace(*run_.surface);
    watchedEverywhere_ = true;
  }

  void watchNearParts() {
    fc_tpl2::crossing::NearRegion near =
        fc_tpl2::crossing::nearRegion(*run_.surface, reach_, static_cast<double>(run_.budget.limit));
    if (near.isEmpty()) return;
    watchedEverywhere_ = near.isEverywhere();
    watch_.emplace(*run_.surface, std::move(near));
  }

  static double largestNodeSize(const Facet<R3>& surface) {
    double largest = 0.0;
    if (const de_list* list = surface.nodes->children())
      for (DE* child : *list) largest = std::max(largest, double(static_cast<const Node<R3>*>(child)->frame.size));
    return largest;
  }

  static double longestEdge(const Facet<R3>& surface) {
    double longest = 0.0;
    if (const de_list* list = surface.faces->children())
      for (DE* child : *list) {
        const Face<R3>* face = static_cast<const Face<R3>*>(child);
        for (int i = 0; i < 3; ++i) longest = std::max(longest, face->edgeLength(i));
      }
    return longest;
  }

  static constexpr double kReachSizes = 1.0;

  // Steps 5 to 11: everything that builds the new set of nodes.
  bool newNodes() {
    Facet<R3>& surface = *run_.surface;
    fc_tpl2::unpairAllQuads(&surface);
    markBorderEdges(surface);
    trace("01.1", "(mark_border_edges)", "_m", SAVE_TOPOLOGY_AND_MARKS);
    fc_lsize::setNodeSizes(surface, run_.sizing.h);
    watchWhereNeeded();

    timer(1).start();
    const bool peaksDone = step(stages_.markPeakNodes);
    timer(1).stop();
    if (!peaksDone) return false;
    trace("01.2", "(mark_peak_nodes)", "_m", SAVE_TOPOLOGY_AND_MARKS);

    if (run_.typeIniRefine != 0) {
      if (!stage(2, fc_run_control::STAGE_TRI_SHREDDING, stages_.meshingTriShredding)) return false;
      tracePlainAndMarks("01.3", "(after_shredding)");
      watchAfterShredding();
    }
    if (!interruptCheck()) return false;

    if (!stage(3, fc_run_control::STAGE_RIDGE_EDGES, stages_.findRefinedRidgeEdges)) return false;
    if (!interruptCheck()) return false;
    tracePlainAndMarks("03", "(req_edges_refined)");

    if (!stage(4, fc_run_control::STAGE_NODE_TRIPOLES, stages_.defineFacetNodesTripoles)) return false;
    if (!interruptCheck()) return false;
    if (run_.foldedNodes > 0) {
      result_.end = PipelineEnd::FOLDED_FLAT;
      result_.foldedNodes = run_.foldedNodes;
      return false;
    }

    timer(5).start();
    fc_run_control::pushStage(fc_run_control::STAGE_SMOOTH_TRIPOLES);
    run_.sizing.sizeFloor = fc_lsize::limitSizesByCurvature(surface);
    fc_lsize::gradeNodeSizes(surface);
    const bool smoothed = step(stages_.smoothFacetNodeTripoles);
    fc_run_control::popStage();
    timer(5).stop();
    if (!smoothed || !interruptCheck()) return false;
    trace("04", "(node_tripoles)", "", SAVE_TRIPOLES);

    if (!stage(6, fc_run_control::STAGE_SOW_ATOMS, stages_.sowAtoms)) return false;
    if (!interruptCheck()) return false;
    trace("05." + fc_daf::formatUInt(static_cast<unsigned>(++run_.sowingTraceCounter), 1, 2), "(atoms_sowed)", "",
          SAVE_ATOMS);
    if (!step(stages_.removeSparseComponents)) return false;
    if (faceCount(surface) == 0) {
      result_.end = PipelineEnd::NO_FACES;
      result_.stalledRegions = run_.stalledRegions;
      return false;
    }
    if (!step(stages_.cloneFacet)) return false;
    if (!stage(7, fc_run_control::STAGE_TRIANGULATE, stages_.triangulateAtoms)) return false;
    result_.triangulation = run_.triangulationResult;
    if (!interruptCheck()) return false;
    const std::string number = run_.trace.level > 1 ? "06.5" : "06.2";
    trace(number, "(atoms_triangulated)", "", SAVE_TRIPOLES);
    trace(number, "(atoms_triangulated)", "_m", SAVE_TOPOLOGY_AND_MARKS);
    return true;
  }

  // Steps 12 to 17: the quads, the mark clean-up, the subdivision, the timers.
  bool finish() {
    Facet<R3>& surface = *run_.surface;
    if (run_.quads == 1) {
      if (!stage(8, fc_run_control::STAGE_TRI_TO_QUAD, stages_.meshingTriToQuad)) return false;
      trace("09", "(quads_done)", "_m", SAVE_TOPOLOGY_AND_MARKS);
      trace("09", "(quads_done)", "_q", SAVE_PLAIN_SURFACE);
    }
    if (!interruptCheck()) return false;

    fc_mark::markAllFaceEdges(surface, MARK_SWAP_DONE, false);
    surface.faces->clearMarkOnChildren(MARK_SWAP_DONE);

    if (run_.subdivisionLevel > 0) {
      timer(9).start();
      fc_run_control::pushStage(fc_run_control::STAGE_SUBDIVIDE);
      // Meshed at 2^F times the size, the surface is subdivided F times:
      // the sizes go back to the requested ones first, on the clone too.
      const double factor = std::ldexp(1.0, -run_.subdivisionLevel);
      for (Facet<R3>* s : {run_.surface, run_.clone.get()}) {
        if (s == nullptr) continue;
        fc_lsize::scaleNodeSizes(*s, factor);
        fc_lsize::scaleFaceAtomSizes(*s, factor);
      }
      // The subdivision puts the middles of edges onto the input, farther
      // than the reach measured for the coarse run allows for, and a
      // middle near a sharp edge can fold its fan through faces near it on
      // one sheet: from here on the surface is watched whole.
      watchEverywhere();
      // Its interrupt checks are the driver's own: one that answers ends
      // the run there, inside stage 9.
      const bool goOn = stages_.subdivideAndSmooth(run_);
      if (budgetPassed()) return false;
      if (!goOn) {
        result_.end = PipelineEnd::INTERRUPTED;
        return false;
      }
      if (!interruptCheck()) return false;
      fc_run_control::setStageFraction(1.0);
      fc_run_control::popStage();
      timer(9).stop();
    }

    // The joins, the clean-up and the smoothing each keep their quads
    // convex; a quad that still is not goes back to its two triangles
    // rather than leave as an invalid element.
    if (run_.quads == 1) {
      const int split = fc_mesh_cleanup::splitNonConvexQuads(surface);
      if (split > 0 && config().getInt("message_level", 1) >= 1)
        fc_out_log::message(fc_out_log::MK_INFO, "Quads not convex, split into their triangles = " + std::to_string(split),
                            fc_out_log::TO_BOTH);
    }

    fc_mark::markAllFaceEdges(surface, MARK_SWAP_DONE, false);
    surface.faces->clearMarkOnChildren(MARK_PROTECTED | MARK_FIXED | MARK_REQUIRED | MARK_SWAP_DONE |
                                        MARK_GLOBAL_FIXED);

    if (config().getInt("message_level", 1) >= 1) {
      for (int i = 1; i <= 9; ++i)
        fc_out_log::message(fc_out_log::MK_INFO, "  " + fc_time::timerText(timer(i)), fc_out_log::TO_BOTH);
    }
    return true;
  }

  static Timer& timer(int i) { return meshingTimers[i]; }

  // Runs a step; false when the run ends at once: the step passed the
  // element budget. A step that stopped at an interrupt check of its own
  // answers false, and the run goes on as after any stage (its pop, its
  // timer and the trace files before the next check) up to the driver's next
  // check, which ends it.
  bool step(StageStep s) {
    if (!s(run_)) stoppedInside_ = true;
    return !budgetPassed();
  }

  bool budgetPassed() {
    if (!run_.budget.exceeded) return false;
    result_.end = PipelineEnd::OVER_BUDGET;
    return true;
  }

  // A step inside its timer and progress stage.
  bool stage(int timerIndex, MeshingStage progressStage, StageStep s) {
    timer(timerIndex).start();
    fc_run_control::pushStage(progressStage);
    const bool goOn = step(s);
    fc_run_control::popStage();
    timer(timerIndex).stop();
    return goOn;
  }

  // The flag is asked for in any case: a stage that stopped inside has
  // latched it, so the caller's key is not asked again.
  bool interruptCheck() {
    const bool interrupted = fc_run_control::isInterrupted();
    if (!interrupted && !stoppedInside_) return true;
    result_.end = PipelineEnd::INTERRUPTED;
    return false;
  }

  void trace(const std::string& number, const char* label, const char* suffix, std::uint32_t flags) {
    writeTrace(run_.trace, 1, run_.surface, number, label, suffix, flags);
  }
  void tracePlainAndMarks(const std::string& number, const char* label) {
    trace(number, label, "", 0);
    trace(number, label, "_m", SAVE_TOPOLOGY_AND_MARKS);
  }

  PipelineRun& run_;
  const PipelineStages& stages_;
  PipelineResult& result_;
  bool stoppedInside_ = false;  // a step answered that an interrupt stopped it
  // The watch over the run's edits, where they need one; it ends with the
  // run, before a volume run hangs its own grid on the surface.
  std::optional<fc_tpl2::crossing::Watch> watch_;
  double reach_ = 0.0;             // of the edits, measured by
  bool watchedEverywhere_ = false;
};

}  // namespace

PipelineStages& pipelineStages() { return stages; }

void resetPipelineStages() { stages = builtStages(); }

PipelineResult meshSurface(int quads, Facet<R3>* surface, int F, int skipNodes, const SizingResult& sizing,
                           int typeIniRefine, int traceLevel, const std::string& tracePath) {
  try {
    if (surface == nullptr) fc_out_log::fail();
    for (int i = 1; i <= 9; ++i) {
      Timer& t = meshingTimers[i];
      t.enabled = true;
      t.reset();
      t.name = stageTimerNames[i];
    }

    const Config& cfg = config();
    PipelineRun run;
    run.surface = surface;
    run.quads = quads;
    run.subdivisionLevel = F;
    run.skipNodes = skipNodes;
    run.typeIniRefine = typeIniRefine;
    run.trace = TraceOutput{traceLevel, tracePath};
    run.budget.limit = 2 * static_cast<std::uint64_t>(cfg.getInt("num_faces_max_sys", 1));
    run.lastQuadingLimits = QuadShapeLimits{cfg.cosRidgeAngleForQuad, cfg.cosMaxAngleForQuad, -0.766044443118978, 2, 0};

    writeTrace(run.trace, 1, surface, "00", "(initial)", "", 0);
    writeTrace(run.trace, 1, surface, "00", "(initial)", "_m", SAVE_TOPOLOGY_AND_MARKS);

    // Meshed at 2^F times the size and subdivided F times afterwards; the
    // absolute minimum size stays.
    run.sizing = sizing;
    if (F > 0) {
      const double scale = std::ldexp(1.0, F);
      run.sizing.h *= scale;
      if (run.sizing.hMinRatio >= 0.0) run.sizing.hMinRatio /= scale;
    }

    PipelineResult result;
    result.budget = run.budget.limit;
    Pipeline(run, pipelineStages(), result).run();
    return result;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1257335412");
  }
}

int markBorderEdges(Facet<R3>& surface) {
  try {
    int marked = 0;
    if (const de_list* list = surface.faces->children())
      for (DE* child : *list) {
        Face<R3>* face = static_cast<Face<R3>*>(child);
        for (int i = 0; i < 3; ++i) {
          if (face->neighbours[i].face != nullptr) continue;
          face->edgeMarks[i] |= MARK_BORDER_EDGE;
          ++marked;
        }
      }
    return marked;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1257335416");
  }
}

double maxTripoleWeight(const Facet<R3>& surface) {
  try {
    double largest = 0.0;
    if (const de_list* list = surface.nodes->children())
      for (DE* child : *list) {
        const double w = static_cast<const Node<R3>*>(child)->frame.weight;
        if (w > largest) largest = w;
      }
    return largest;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1175570");
  }
}

}  // namespace fc_mesh
