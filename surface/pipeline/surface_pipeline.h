#pragma once
// The surface pipeline: turns a closed input surface in place into the final
// surface mesh (isotropic triangles, or quad-dominant with quads), running
// its stages in a fixed order with a timer and a progress stage each, an
// interrupt check between them and a trace file after them. And three small
// services of a surface that other code shares: border edges, the triangle
// count (triangle_count.h) and the largest frame weight.
//
// The stages themselves are the entries of PipelineStages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "geometry/quad_shape.h"
#include "surface/pipeline/atom_triangulation.h"
#include "surface/pipeline/sizing_result.h"
#include "surface/pipeline/trace_files.h"
#include "surface/topology/ridgeline.h"

namespace fc_mesh {

// The most faces, and the most atoms, the stages of one run may make: twice
// num_faces_max_sys, far above any prediction. It stops a size field without
// a lower bound (a caller's ratio of 1e-9, a sharp curvature without
// h_ratio_curvature_min) before memory runs out. Every stage that creates
// faces or atoms asks passed() as it grows and stops once it answers true.
struct ElementBudget {
  std::uint64_t limit = 0;
  bool exceeded = false;
  // True, and from then on always, once faces or atoms pass the limit.
  bool passed(std::uint64_t faces, std::uint64_t atoms) {
    if (faces > limit || atoms > limit) exceeded = true;
    return exceeded;
  }
};

// What the stages of one meshSurface call hand to each other. It lives for
// the call and frees what it holds on every way out, an interrupt or an
// exception included.
struct PipelineRun {
  Facet<R3>* surface = nullptr;
  int quads = 0;             // 1: quad-dominant result
  int subdivisionLevel = 0;  // F
  int skipNodes = 0;
  int typeIniRefine = 2;
  SizingResult sizing;       // the request's sizing, h x 2^F and hMinRatio / 2^F
  TraceOutput trace;
  ridgelinecont ridgeLines;  // the feature lines, built by findRefinedRidgeEdges, read by sowing
  int sowingTraceCounter = 0;
  // The surface as it was before triangulation; every node and atom of the
  // working surface is twinned with its copy. Destroying it clears the twins.
  std::unique_ptr<Facet<R3>> clone;
  QuadShapeLimits lastQuadingLimits;  // of the last quading loop
  ElementBudget budget;
  std::uint64_t foldedNodes = 0;  // nodes without a normal, the surface folding flat there (node frames)
  int triangulationResult = 0;  // what the atom triangulation returned
  int stalledRegions = 0;       // regions dropped after sowing stalled on them, not too small for their sizes
  // The atom links whose atoms both became nodes; filled by the atom
  // triangulation, read by the tri-to-quad conversion.
  std::vector<AtomLinkEdge> atomLinks;
};

// One stage step over the run's data. It answers false when an interrupt
// check inside it answered true: the driver then pops the stage, stops its
// timer, writes the trace files due before its next interrupt check, and that
// check ends the run. A step that passes the element budget ends the run at
// once. (subdivideAndSmooth holds the driver's own checks of the subdivision:
// its false ends the run at once.)
using StageStep = bool (*)(PipelineRun& run);

// The stages of the pipeline, in the order they run: every entry is set
// (builtStages() in surface_pipeline.cpp); tests put doubles here.
struct PipelineStages {
  StageStep markPeakNodes = nullptr;             // peak nodes at the configured angle; timer 1
  StageStep meshingTriShredding = nullptr;       // initial refinement (type_ini_refine != 0); timer 2, stage 1
  StageStep findRefinedRidgeEdges = nullptr;     // feature edges and ridge lines; timer 3, stage 2
  StageStep defineFacetNodesTripoles = nullptr;  // node frames for the size run.sizing.h; timer 4, stage 3
  StageStep smoothFacetNodeTripoles = nullptr;   // after the size limits and grading; timer 5, stage 4
  StageStep sowAtoms = nullptr;                  // timer 6, stage 5
  StageStep removeSparseComponents = nullptr;    // after sowing
  StageStep cloneFacet = nullptr;                // fills run.clone
  StageStep triangulateAtoms = nullptr;          // fills run.triangulationResult and run.atomLinks; timer 7, stage 6
  StageStep meshingTriToQuad = nullptr;          // quads only, reads run.atomLinks; timer 8, stage 7
  // With F > 0, inside stage 9 after the sizes were scaled by 1 / 2^F:
  // subdivision, smoothing and the last quading loop; timer 9.
  StageStep subdivideAndSmooth = nullptr;
  // The subdivision of the subdivide request (mode 0).
  void (*subdivide)(Facet<R3>& surface, int level, int mode) = nullptr;
};
// The stages meshSurface and the subdivide request run.
PipelineStages& pipelineStages();
// Puts the built stages back.
void resetPipelineStages();

// How a pipeline run ended.
enum class PipelineEnd {
  COMPLETE,         // every step ran
  INTERRUPTED,      // an interrupt check answered true
  NO_FACES,         // no face was left after sowing
  OVER_BUDGET,      // a stage passed the element budget
  FOLDED_FLAT,      // the surface folds flat onto itself: nodes there have no normal for their frames
};

struct PipelineResult {
  PipelineEnd end = PipelineEnd::COMPLETE;
  int triangulation = 0;                // the atom triangulation's result; 0 when it did not run
  std::uint64_t budget = 0;             // the run's element budget
  std::uint64_t foldedNodes = 0;        // with FOLDED_FLAT, the nodes without a normal
  int stalledRegions = 0;               // with NO_FACES, the regions dropped where sowing stalled
};

// Runs the pipeline on the surface in place: quads 1 for a quad-dominant
// result, F the subdivision level (0 none; requires skipNodes 0), skipNodes 1
// to keep the input nodes (only the tri-to-quad conversion and the steps
// after it run), sizing the request's record (h and hMinRatio read),
// typeIniRefine 0 to skip shredding, traceLevel and tracePath for the trace
// files. Timers 1 to 9 are reset and named at the start and printed at the
// end (message_level >= 1).
PipelineResult meshSurface(int quads, Facet<R3>* surface, int F, int skipNodes, const SizingResult& sizing,
                           int typeIniRefine, int traceLevel, const std::string& tracePath);

// Sets MARK_BORDER_EDGE on every face edge without a neighbouring face (in
// that face's edge word); the number marked.
int markBorderEdges(Facet<R3>& surface);

// The largest frame weight over the surface's nodes, starting from 0: 0
// without nodes or without a positive weight.
double maxTripoleWeight(const Facet<R3>& surface);

}  // namespace fc_mesh
