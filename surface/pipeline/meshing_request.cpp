#include "surface/pipeline/meshing_request.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/mesh.h"
#include "geometry/geom_measure.h"
#include "geometry/mesh_measure.h"
#include "geometry/mesh_quality.h"
#include "services/argument.h"
#include "services/config.h"
#include "services/daf.h"
#include "services/error_ids.h"
#include "services/out_log.h"
#include "services/parset.h"
#include "services/run_control.h"
#include "services/string.h"
#include "services/sys.h"
#include "services/time.h"
#include "surface/pipeline/method_names.h"
#include "surface/pipeline/model_frame.h"
#include "surface/pipeline/parametric_surface.h"
#include "surface/pipeline/sizing.h"
#include "surface/pipeline/subdivision.h"
#include "surface/pipeline/surface_correction.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/pipeline/triangle_count.h"
#include "surface/pipeline/volume_seam.h"
#include "surface/topology/node_frames.h"
#include "surface/topology/quad_diagonal.h"

namespace fc_mesh {

// The sizing counts as checkSizingParameters accepts them; trace takes any
// int (its units and tens digits are the trace levels).
const IntParameterRange meshingIntParameters[7] = {
    {"skip_nodes", 0, 1},     {"trace", INT_MIN, INT_MAX}, {"type_ini_refine", 0, INT_MAX}, {"cells", 1, INT_MAX},
    {"cells_min", 0, INT_MAX}, {"cells_max", 1, INT_MAX},  {"use_subdivide", 0, 1},
};
const IntParameterRange subdivideIntParameters[4] = {
    {"level", 1, INT_MAX},
    {"make_quads", 0, 1},
    {"points_in_boundary_layer", 0, 1},
    {"trace", 0, INT_MAX},
};

namespace {

using namespace fc_dll2;

template <std::size_t N>
const IntParameterRange& rangeOf(const IntParameterRange (&table)[N], const std::string& key) {
  for (const IntParameterRange& r : table)
    if (key == r.key) return r;
  fc_out_log::fail();
}

// Reads a whole-number parameter; false, after the warning that names it,
// when it is given outside its range.
template <std::size_t N>
bool readInt(const Parset& params, const IntParameterRange (&table)[N], const char* key, int& value) {
  const IntParameterRange& r = rangeOf(table, key);
  if (!params.getInt(key, value) || (value >= r.low && value <= r.high)) return true;
  fc_argument::refuse(fc_argument::subject(key, value), fc_argument::outOfRange(r.low, r.high, true));
  return false;
}

void info(const std::string& text) { fc_out_log::message(fc_out_log::MK_INFO, text, fc_out_log::TO_BOTH); }
void alert(const std::string& text) { fc_out_log::message(fc_out_log::MK_ALERT, text, fc_out_log::TO_BOTH); }

// How a request tells its failures: caller 1 as error ids of the return set,
// caller 0 as a command status; any other caller only by the result.
struct Outcome {
  int caller;
  int* status;

  bool fail(int errorId, int detailId, int statusCode) const {
    if (caller == 1)
      fc_run_control::setError(errorId, detailId, LEVEL_WARNING);
    else if (caller == 0 && status != nullptr)
      *status = statusCode;
    return false;
  }
  bool parameters() const { return fail(ERROR_PARSET, 0, RS_PARAMETERS_REFUSED); }
  bool refused(int detailId) const { return fail(ERROR_BUFFER_OBJECT, detailId, RS_INPUT_REFUSED); }
  // A run that could not be completed although its input was accepted.
  bool unfinished(const std::string& why, int statusCode) const {
    alert(why);
    return fail(ERROR_MESHING_FAILED, 0, statusCode);
  }
  // A success is written to any status output given, whoever the caller.
  bool succeeded() const {
    if (status != nullptr) *status = RS_SUCCESS;
    return true;
  }
};

// The request's parameters, read and checked in the order of the table.
struct RequestParameters {
  int method = MM_UNDEFINED;
  int skipNodes = 0;
  int trace = 0;
  int typeIniRefine = 2;
  int useSubdivide = 0;
  int placement = NP_NONE;
  SizingParameters sizing;
};

bool isVolumeMethod(int method) { return method == MM_TET_ORTO || method == MM_HEX; }

// Tells why the input is refused, as the input checks do, and returns the
// detail id of the refusal.
int stoppedBecause(const std::string& why, int detailId) {
  info("ATTENTION!!! " + why);
  info("Meshing is stopped.");
  return detailId;
}

// Tells that the surface folds flat onto itself at the places given (the
// count and what they are) and returns the detail id of the refusal: the
// two sheets touch, as a self-intersection's do.
int foldsFlat(const std::string& where) {
  return stoppedBecause("Surface is degenerate: it folds flat onto itself at " + where, ERROR_EX_SELF_INTERSECTIONS);
}

// Validation steps 3 to 12 (the method and the slots come first); false at
// the first parameter failure, after the warning that names it.
bool readParameters(const Parset& params, bool parametric, RequestParameters& p) {
  using fc_argument::refuse;
  using fc_argument::subject;
  const auto refused = [](const std::string& what, const std::string& problem) {
    refuse(what, problem);
    return false;
  };
  const char* const withParametric = "not to be given with a parametric surface";
  const auto& ints = meshingIntParameters;
  if (!readInt(params, ints, "skip_nodes", p.skipNodes)) return false;
  params.getInt("trace", p.trace);
  if (p.skipNodes == 1) return !parametric || refused(subject("skip_nodes", 1), withParametric);

  if (!readInt(params, ints, "type_ini_refine", p.typeIniRefine)) return false;
  int i = 0;
  double d = 0.0;
  if (params.getInt("cells", i)) p.sizing.cells = i;
  if (params.getInt("cells_min", i)) p.sizing.cellsMin = i;
  if (params.getInt("cells_max", i)) p.sizing.cellsMax = i;
  if (params.getDouble("h", d)) p.sizing.h = d;
  if (params.getDouble("h_min", d)) p.sizing.hMin = d;
  p.sizing.hRatio = fc_sys::sysEnv().configuration.getDouble("h_ratio_default", 1);
  if (params.getDouble("h_ratio", d)) p.sizing.hRatio = d;
  if (!readInt(params, ints, "use_subdivide", p.useSubdivide)) return false;
  if (parametric) {
    if (!p.sizing.h) return refused("h", "required with a parametric surface");
    for (const char* key : {"cells", "cells_min", "cells_max"})
      if (params.getInt(key, i)) return refused(subject(key, i), withParametric);
  }
  if (!fc_lsize::checkSizingParameters(p.sizing, true)) return false;

  std::string placement;
  const bool placementGiven = params.getString("nodes_placement", placement);
  if (!isVolumeMethod(p.method)) {
    return !placementGiven || refused(subject("nodes_placement", placement),
                                      std::string("not used by the surface method ") + meshingMethodName(p.method));
  }
  if (!placementGiven) {
    p.placement = NP_HEX_ADAPTIVE;
    return true;
  }
  const auto found = placementIdByName.find(placement);
  if (found == placementIdByName.end()) {
    // tet_adaptive is a name the request knows and refuses below: not offered.
    const char* const offered[] = {NodesPlacementNames[NP_CARTESIAN], NodesPlacementNames[NP_HEX_ADAPTIVE]};
    return refused(subject("nodes_placement", placement), fc_argument::unknownName(offered));
  }
  p.placement = found->second;
  if (p.placement == NP_TET_ADAPTIVE) {
    // The volume mesher has no sowing for it; refused here rather than
    // failing inside the run after three stages.
    alert("Nodes placement \"tet_adaptive\" is not supported; use \"hex_adaptive\" (the default) or \"cartesian\".");
    return false;
  }
  return true;
}

std::string countText(std::uint64_t n) { return fc_daf::formatCount(n); }

// "\t (66.7%)": a share in percent with three significant digits.
std::string shareText(std::uint64_t part, std::uint64_t whole) {
  std::string text;
  fc_string::format(text, "\t (%#.3g%%)", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// 100 x part / whole, shortest round-trip digits cut to two decimals.
std::string percentText(double part, double whole) {
  return fc_daf::formatDouble(whole != 0.0 ? 100.0 * part / whole : 0.0, 0, 2, 0, 2);
}

// The cells of a hex-dominant mesh by kind with their shares of count and
// volume, its boundary triangles and quads, and its nodes.
void hexStatistics(const Mesh& mesh, int nonConformal) {
  const std::uint64_t nodes = fc_mesh_measure::countOutputNodes(mesh);
  ElementCounts counts;
  const std::uint64_t cells = fc_mesh_measure::countElementsByKind(mesh, &counts);
  int split[2] = {0, 0};
  const int boundary = fc_mesh_measure::countBoundaryFaces(mesh, split);
  ElementVolumes volumes;
  const double volume = fc_mesh_measure::volumesByKind(mesh, &volumes);
  info("  number of volume cells        = " + countText(cells));
  const std::uint32_t byKind[4] = {counts.tetrahedra, counts.hexahedra, counts.prisms, counts.pyramids};
  const double volumeByKind[4] = {volumes.tetrahedra, volumes.hexahedra, volumes.prisms, volumes.pyramids};
  for (int i = 0; i < 4; ++i) {
    if (byKind[i] == 0) continue;
    const std::string adjective = elementKindAdjective(i);
    info("  number of " + adjective + " cells " + std::string(11 - adjective.size(), ' ') + "  = " +
         countText(byKind[i]) + " ( " + percentText(byKind[i], double(cells)) + "%, volume " +
         percentText(volumeByKind[i], volume) + "% )");
  }
  info("  number of surface cells       = " + std::to_string(boundary));
  info("  number of surface triangles   = " + std::to_string(split[0]) + " ( " + percentText(split[0], boundary) +
       "% )");
  info("  number of surface quads       = " + std::to_string(split[1]) + " ( " + percentText(split[1], boundary) +
       "% )");
  info("  number of nodes               = " + countText(nodes));
  if (nonConformal > 0) info("  number of non-conformal faces = " + std::to_string(nonConformal));
}

void surfaceStatistics(const Facet<R3>& surface, int method, Timer& total) {
  info("Surface meshing was performed successfully");
  info(std::string("  meshing method = ") + meshingMethodName(method));
  info("  meshing time   = " + fc_time::timerSecondsText(total) + " sec.");
  total.reset();
  total.enabled = false;
  const std::uint64_t t = triangleCount(surface);
  const std::uint64_t q = fc_mesh_measure::countQuads(surface);
  const std::uint64_t cells = t + q;
  if (q > 0) {
    info("  number of surface cells     = " + countText(cells));
    info("  number of surface quads     = " + countText(q) + shareText(q, cells));
    info("  number of surface triangles = " + countText(t) + shareText(t, cells));
  } else {
    info("  number of surface triangles = " + countText(t));
  }
  info("  number of surface nodes     = " + countText(surface.nodes->childCount()));
}

// The crossings of the surface, whose area is given: the volume mesher's
// count, and at the nodes, which it passes over.
std::uint64_t countCrossings(Facet<R3>& surface, double area) {
  const auto count = fc_volume_seam::hooks.countSurfaceSelfIntersections;
  if (count == nullptr) fc_out_log::fail();
  // The edge of an equilateral triangle of the mean face area.
  const double size = std::sqrt(area / double(surface.faces->childCount())) * 1.51967137130318;
  if (!(size > 0.0)) fc_out_log::fail();
  // The volume mesher's count passes over faces with a node in common;
  // folded over each other there, they cross all the same.
  return count(&surface, size) + fc_mesh_measure::countCrossingsAtNodes(surface);
}

// The nearest float, as the file writers round a coordinate for a file of
// 32-bit coordinates. Through a volatile: GCC 12's vectorizer drops the
// two conversions when it pairs x with y, leaving the doubles.
double nearestFloat(double v) {
  const volatile float rounded = static_cast<float>(v);
  return rounded;
}

// While it lives, the surface's coordinates are rounded to the nearest
// floats; then the doubles are put back.
class FloatCoordinates {
 public:
  explicit FloatCoordinates(Facet<R3>& surface) : surface_(surface) {
    doubles_.reserve(surface.nodes->childCount());
    forEachPoint([this](R3& p) {
      doubles_.push_back(p);
      p = R3{nearestFloat(p.x), nearestFloat(p.y), nearestFloat(p.z)};
    });
  }
  ~FloatCoordinates() {
    std::size_t i = 0;
    forEachPoint([&](R3& p) { p = doubles_[i++]; });
  }
  FloatCoordinates(const FloatCoordinates&) = delete;
  FloatCoordinates& operator=(const FloatCoordinates&) = delete;

 private:
  template <class Visit> void forEachPoint(Visit visit) {
    if (const de_list* nodes = surface_.nodes->children())
      for (DE* child : *nodes) visit(static_cast<Node<R3>*>(child)->point);
  }
  Facet<R3>& surface_;
  std::vector<R3> doubles_;
};

std::uint64_t countCrossingsAsFloats(Facet<R3>& surface, double area) {
  const FloatCoordinates rounded(surface);
  return countCrossings(surface, area);
}

void tellFloatCrossings(std::uint64_t crossings) {
  info("ATTENTION!!! The 32-bit coordinates of the output file make the surface cross itself (" +
       std::to_string(crossings) + " self-intersection" + (crossings > 1 ? "s" : "") +
       "); a .vtk or .obj file keeps it, with io_mesh_write_dbl=8 (the default).");
}

// Whether the meshed surface crosses itself, counted as the volume mesher
// counts it (the count lives in the volume layer, which installs it), and
// at its nodes; the refusal's lines are printed when it does. A surface that crosses itself
// bounds no solid: no volume can be meshed in it, and as the result of a
// surface method it is no mesh of the input either. A count cut short by an
// interrupt finds nothing; the caller's interrupt check follows.
bool crossesItself(Facet<R3>& surface, const SizingResult& sizing) {
  const std::uint64_t crossings = countCrossings(surface, sizing.area);
  if (crossings == 0) return false;
  info("ATTENTION!!! Surface contains " + std::to_string(crossings) + " self-intersection" +
       (crossings > 1 ? "s." : "."));
  info("Meshing is stopped.");
  return true;
}

// crossesItself for a result that the caller keeps as floats (a file of
// 32-bit coordinates), judged as it will hold it: the floats of a part
// thinner than their spacing (two sheets a few float steps apart, far from
// the origin) can put its sheets through each other where the doubles keep
// them apart. The doubles are counted only when the floats cross: the
// ordinary lines when they cross as well, else the line that says the
// file's coordinates make it cross and which files keep it.
bool crossesItselfAsFloats(Facet<R3>& surface, const SizingResult& sizing) {
  const std::uint64_t crossings = countCrossingsAsFloats(surface, sizing.area);
  if (crossings == 0) return false;
  if (crossesItself(surface, sizing)) return true;
  if (fc_run_control::isInterrupted()) return false;
  tellFloatCrossings(crossings);
  info("Meshing is stopped.");
  return true;
}

// Whether a volume request's input is thick enough everywhere for
// tetrahedra of size h to follow; the alert that says where it is not when it
// is not, or false without a word when the count was interrupted. The volume
// run refuses such a solid at its start: here it is refused before its
// surface is meshed, at an h that the volume bound may have lowered far
// below the one asked.
bool thickEnoughForTetrahedra(Facet<R3>& input, double h) {
  const auto count = fc_volume_seam::hooks.countFacesThinnerThanCells;
  if (count == nullptr) fc_out_log::fail();
  const std::uint64_t thin = count(&input, h);
  if (fc_run_control::isInterrupted()) return false;
  if (thin == 0) return true;
  alert("!!! The solid is thinner than tetrahedra of the linear size can follow at " + countText(thin) +
        " face" + (thin > 1 ? "s" : "") + " of the input. Meshing terminated.");
  return false;
}

// The volume run after the surface run: the surface checked for
// self-intersections, then the volume mesher and its statistics.
bool volumeRun(const RequestParameters& p, Facet<R3>& surface, SizingResult& sizing, const Outcome& outcome,
               Mesh** volumeSlot, const std::string& traceBase, Timer& total, ModelFrame& frame) {
  const int method = p.method;
  if (method == MM_HEX) {
    // The quads' diagonals and the edges to keep guide the hex-dominant
    // conversion; the volume mesher itself takes triangles.
    fc_mark::markFaceEdges(surface, MarkFilter{MARK_QUAD | MARK_RIDGE4QUAD | MARK_REQUIRED, true},
                           MarkAction{MARK_DIRECTIVE_EDGE, true});
    fc_tpl2::unpairAllQuads(&surface);
  }
  // The volume layer installs both entries when the library loads.
  const fc_volume_seam::Hooks& volume = fc_volume_seam::hooks;
  if (volume.meshVolume == nullptr) fc_out_log::fail();
  if (crossesItself(surface, sizing)) return outcome.refused(ERROR_EX_SELF_INTERSECTIONS);
  // A count cut short by an interrupt found nothing; the run ends here.
  if (fc_run_control::isInterrupted()) return outcome.fail(ERROR_COMMAND_TERMINATED, 0, RS_INTERRUPTED);

  const int surfaceMs = total.elapsedMs();
  int nonConformal = 0, atEdges = 0, atFaces = 0;
  const std::string* tracePath = traceBase.empty() ? nullptr : &traceBase;
  Mesh* const mesh = volume.meshVolume(method, &surface, p.skipNodes, p.placement, &sizing, &nonConformal, &atEdges,
                                       &atFaces, (p.trace % 100) / 10, tracePath);
  if (volumeSlot != nullptr) {
    *volumeSlot = mesh;
    frame.add(mesh);
  } else {
    delete mesh;
  }
  if (fc_run_control::isInterrupted()) return outcome.fail(ERROR_COMMAND_TERMINATED, 0, RS_INTERRUPTED);
  fc_run_control::endProgress();
  fc_run_control::setInterrupted(0);
  const int fullMs = total.elapsedMs();
  total.reset();
  total.enabled = false;
  // The volume mesher answers null only after saying why it stopped (the
  // surface it could not take, say); a fault of its own leaves as an
  // exception, which the caller ends as an internal error.
  if (mesh == nullptr) {
    info("Volume meshing failed");
    return outcome.fail(ERROR_MESHING_FAILED, ERROR_EX_SURFACE_RECOVERY, RS_INPUT_REFUSED);
  }
  if (fc_sys::sysEnv().configuration.getInt("message_level", 1) >= 1) info("  " + fc_time::timerText(timerHash));
  info("Volume meshing was performed successfully");
  info(std::string("  meshing method = ") + meshingMethodName(method));
  info("  surface meshing time = " + fc_time::msToSecondsText(surfaceMs) + " sec.");
  info("  volume meshing time  = " + fc_time::msToSecondsText(fullMs - surfaceMs) + " sec.");
  info("  full meshing time    = " + fc_time::msToSecondsText(fullMs) + " sec.");
  const int steiner = atEdges + atFaces;
  info("  number of Steiner nodes       = " + std::to_string(steiner) +
       (steiner > 0 ? " (at_edge " + std::to_string(atEdges) + ", at_face " + std::to_string(atFaces) + ")" : ""));
  if (method == MM_HEX) {
    hexStatistics(*mesh, nonConformal);
  } else {
    info("  number of tetrahedral cells   = " + countText(mesh->cells->childCount()));
    info("  number of surface triangles   = " + std::to_string(fc_mesh_measure::countFreeCellFaces(*mesh)));
    info("  number of nodes               = " + countText(mesh->nodes->childCount()));
  }
  fc_mesh_quality::reportMeshQuality(method, *mesh);
  return outcome.succeeded();
}

bool runRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                Mesh** volume, int* status, const std::string& traceBase, bool resultAsFloats);

}  // namespace

// Memory running out ends the run as a failure of its meshing, whichever
// stage met it: what the run built is gone, the caller's surface is left as
// the run had it, and the next request starts afresh. A run that got past
// a refused block (some caller took the null as "not done") cannot be
// trusted either and fails the same way.
bool meshingRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                    Mesh** volume, int* status, const std::string& traceBase, bool resultAsFloats) {
  const Outcome outcome{reportMode, status};
  const unsigned failuresBefore = fc_out_log::allocationFailures;
  fc_out_log::allocationFailed = false;
  Facet<R3>* const given = surface != nullptr ? *surface : nullptr;
  bool done = false;
  try {
    done = runRequest(doRun, reportMode, params, parametric, surface, volume, status, traceBase, resultAsFloats);
    if (fc_out_log::allocationFailures == failuresBefore) return done;
  } catch (const fc_out_log::AllocationFailure&) {
  }
  fc_out_log::allocationFailed = false;
  if (done) {
    if (volume != nullptr) {
      delete *volume;
      *volume = nullptr;
    }
    if (parametric && surface != nullptr && *surface != given) {
      delete *surface;
      *surface = given;
    }
  }
  fc_run_control::endProgress();
  fc_run_control::setInterrupted(0);
  meshingTimers[0].reset();
  meshingTimers[0].enabled = false;
  std::string methodName;
  params.getString("method", methodName);
  const bool volumeMethod = isVolumeMethod(fc_cmd::methodCodeByName(methodName));
  info(volumeMethod ? "Volume meshing failed" : "Surface meshing failed");
  return outcome.fail(ERROR_MESHING_FAILED, volumeMethod ? ERROR_EX_SURFACE_RECOVERY : 0, RS_INTERNAL_FAILURE);
}

bool meshingRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                    Mesh** volume, int* status, const std::string& traceBase) {
  return meshingRequest(doRun, reportMode, params, parametric, surface, volume, status, traceBase, false);
}

namespace {

bool runRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                Mesh** volume, int* status, const std::string& traceBase, bool resultAsFloats) {
  const Outcome outcome{reportMode, status};
  RequestParameters p;

  // Parameters.
  std::string methodName;
  if (!params.getString("method", methodName)) {
    fc_argument::refuse("method", "not given");
    return outcome.parameters();
  }
  p.method = fc_cmd::methodCodeByName(methodName);
  if (p.method == MM_UNDEFINED) {
    fc_argument::refuse(fc_argument::subject("method", methodName), fc_argument::unknownName(MeshingMethodNames));
    return outcome.parameters();
  }
  if (doRun != 0 && parametric && surface == nullptr) fc_out_log::fail();
  if (parametric && surface != nullptr && *surface != nullptr) fc_out_log::fail();
  if (!readParameters(params, parametric, p)) return outcome.parameters();
  if (doRun == 0 && (surface == nullptr || (*surface == nullptr && !parametric))) return true;
  if (surface == nullptr || (!parametric && *surface == nullptr)) fc_out_log::fail();

  // The surface built from the caller's patches stays here until it is
  // handed over, so that no failure and no exception leaves it behind.
  std::unique_ptr<Facet<R3>> built;
  if (parametric) {
    bool overBudget = false;
    built = fc_parsurface::gridParametricSurface(*p.sizing.h, &overBudget);
    if (!built) {
      // The grid has said why; a grid past the face budget is refused as
      // every budget stop is.
      info("Parametric input: facet creation failed.");
      return outcome.fail(ERROR_PARAMETRIC_SURFACE, 0, overBudget ? RS_INPUT_REFUSED : RS_PARAMETERS_REFUSED);
    }
  }
  Facet<R3>& input = parametric ? *built : *(*surface);
  // The run works in the model's own frame, entered once the surface holds
  // only nodes in use: a parametric grid at once, for its border edges are
  // judged there; a caller's surface after its unused nodes are gone. A
  // check-only call leaves the caller's surface where it is.
  ModelFrame frame;
  if (parametric) {
    frame.enter(input);
    fc_parsurface::collapsePointSides(input);
  }

  // Input checks; a check-only call changes nothing.
  const bool volumeMethod = isVolumeMethod(p.method);
  const int open = fc_mesh_measure::countBorderEdges(input);
  if (open > 0) {
    if (volumeMethod) {
      info("ATTENTION!!! Surface is not closed. It contains " + std::to_string(open) + " mismatched edges.");
      info("Meshing is stopped.");
      return outcome.refused(ERROR_EX_NOT_CLOSED);
    }
    info("Surface is not closed. It contains " + std::to_string(open) + " mismatched edge" + (open > 1 ? "s." : "."));
  }
  if (doRun != 0) {
    const std::uint64_t unused = removeUnusedNodes(input);
    if (unused > 0) info("Surface correction: " + countText(unused) + " nodes without cells were removed.");
    if (!parametric) frame.enter(input);
    int c = correctSurface(input, 0);
    if (c > 0) info("Surface correction: " + std::to_string(c) + " edges with zero lengths were removed.");
    c = correctSurface(input, 1);
    if (c > 0) info("Surface correction: " + std::to_string(c) + " edges with too short lengths were removed.");
  }
  const std::uint64_t degenerate = fc_mesh_measure::countDegenerateFaces(input);
  if (degenerate > 0) {
    info("ATTENTION!!! Surface contains " + countText(degenerate) + " zero area triangle cell" +
         (degenerate > 1 ? "s." : "."));
    info("Meshing is stopped.");
    return outcome.refused(ERROR_EX_ZERO_AREA_TRIANGLES);
  }
  // Two sheets meeting at a node would be taken as one region by the
  // stages, and one of them could vanish without a word.
  const std::uint64_t nonManifold = countNonManifoldNodes(input);
  if (nonManifold > 0) {
    info("ATTENTION!!! Surface contains " + countText(nonManifold) + " non-manifold node" +
         (nonManifold > 1 ? "s." : "."));
    info("Meshing is stopped.");
    return outcome.refused(ERROR_EX_CONNECTIVITY);
  }
  // A closed surface whose faces all look inward encloses a negative volume;
  // its frames would point the volume's atoms outside and leave the interior
  // empty. Turned over, it meshes like the outward one. A cavity's surface,
  // facing into the cavity, keeps the total positive and stays as it is.
  if (doRun != 0 && volumeMethod && fc_geom::facetVolume6(input) < 0.0) {
    turnAllFacesOver(input);
    info("Surface correction: all faces were turned over to face outward.");
  }
  Timer& total = meshingTimers[0];
  total.enabled = true;
  total.reset();
  total.start();
  total.name = "timing";
  timerHash.name = "timerHash";
  timerHash.enabled = true;
  timerHash.reset();

  // Sizing.
  SizingResult sizing;
  std::int64_t predicted = 0;
  const SizingParameters* wishes = p.skipNodes == 1 ? nullptr : &p.sizing;
  const int predictedResult = volumeMethod ? fc_lsize::predictVolumeSizing(p.method, input, wishes, sizing, &predicted)
                                           : fc_lsize::predictSurfaceSizing(p.method, input, wishes, sizing, &predicted);
  switch (predictedResult) {
    case fc_lsize::PREDICTION_DONE: break;
    case fc_lsize::PREDICTION_NO_SIZE:
      // The wishes passed their checks: what is missing is a size.
      fc_argument::refuse("h", "not given, nor cells");
      return outcome.parameters();
    // Said as the other input checks say theirs: a refusal names its reason.
    case fc_lsize::PREDICTION_ZERO_AREA:
      return outcome.refused(stoppedBecause("Area of the surface is equal to zero.", ERROR_EX_ZERO_AREA));
    case fc_lsize::PREDICTION_ZERO_VOLUME:
      return outcome.refused(stoppedBecause("Volume inside the surface is equal to zero.", ERROR_EX_ZERO_VOLUME));
    default: fc_out_log::fail();
  }
  // A surface whose radius exceeds 1000 h is flat to the frames: over one
  // element it strays from its tangent plane by less than h / 2000. Two
  // triangles folded back onto each other closer than that, and opening no
  // wider than the frames' flat limit, are one sheet folded flat at this
  // size, and no node there has a normal.
  const std::uint64_t folds =
      countFlatFolds(input, 0.5 * fc_tripole::kFlatCurvature * sizing.h, fc_tripole::kFlatCurvature);
  if (folds > 0) return outcome.refused(foldsFlat(countText(folds) + " edge" + (folds > 1 ? "s." : ".")));
  if (doRun == 0) return true;

  info("Meshing sizing parameters:");
  info("  linear size           = " + fc_daf::formatDouble(sizing.h, 0, 0));
  if (sizing.hMinRatio > 0.0) info("  linear size_min ratio = " + fc_daf::formatDouble(sizing.hMinRatio, 0, 0));
  if (p.useSubdivide == 1) predicted *= (p.method == MM_QUAD || p.method == MM_HEX) ? 4 : 3;
  info("  predicted number of surface cells = " + std::to_string(predicted));
  fc_run_control::beginProgress(static_cast<unsigned>(p.method), sizing, p.useSubdivide);
  fc_run_control::setInterrupted(0);
  if (volumeMethod && p.skipNodes == 0 && !thickEnoughForTetrahedra(input, sizing.h)) {
    if (fc_run_control::isInterrupted()) return outcome.fail(ERROR_COMMAND_TERMINATED, 0, RS_INTERRUPTED);
    fc_run_control::endProgress();
    info("Volume meshing failed");
    return outcome.fail(ERROR_MESHING_FAILED, ERROR_EX_SURFACE_RECOVERY, RS_INPUT_REFUSED);
  }

  // The surface run; a volume method meshes its surface with triangles, or
  // quad-dominant for hex.
  const int quads = volumeMethod ? (p.method == MM_HEX ? 1 : 0) : p.method;
  const PipelineResult run = meshSurface(quads, &input, p.useSubdivide, p.skipNodes, sizing, p.typeIniRefine,
                                         p.trace % 10, traceBase);
  if (run.end == PipelineEnd::FOLDED_FLAT)
    return outcome.refused(foldsFlat(countText(run.foldedNodes) + " node" + (run.foldedNodes > 1 ? "s." : ".")));
  // Both ends below are refusals of what the request asks for, not faults:
  // the size field wants more cells than the system allows, or a size that
  // leaves no cell on the object.
  if (run.end == PipelineEnd::OVER_BUDGET) {
    return outcome.unfinished("Surface meshing stopped: the size field asks for more than " +
                                  countText(run.budget) + " cells (twice num_faces_max_sys=" +
                                  countText(run.budget / 2) + ").",
                              RS_INPUT_REFUSED);
  }
  if (fc_run_control::isInterrupted()) return outcome.fail(ERROR_COMMAND_TERMINATED, 0, RS_INTERRUPTED);
  if (input.faces->childCount() == 0) {
    // Only a surface smaller than its sizes everywhere is a matter of the
    // size asked; sowing that stalled on a larger one is not.
    return outcome.unfinished(run.stalledRegions > 0
                                  ? "Surface meshing produced no cells: atom sowing stalled on the surface."
                                  : "Surface meshing produced no cells (linear size too large for the object?)",
                              RS_INPUT_REFUSED);
  }
  if (volumeMethod) return volumeRun(p, input, sizing, outcome, volume, traceBase, total, frame);
  // A closed result that crosses itself is no success: the file is not
  // written and the caller's buffer is emptied. An open one is not counted:
  // the count takes faces that touch for crossing, and the borders of an
  // open surface may touch (a seam left open, its two rows of nodes at the
  // same places). The result is counted where the caller gets it: far from
  // the origin, moving the new nodes back rounds them, and two faces
  // folded flat onto each other in the frame can cross there.
  frame.leave();
  if (fc_mesh_measure::countBorderEdges(input) == 0) {
    if (resultAsFloats ? crossesItselfAsFloats(input, sizing) : crossesItself(input, sizing))
      return outcome.refused(ERROR_EX_SELF_INTERSECTIONS);
    if (fc_run_control::isInterrupted()) return outcome.fail(ERROR_COMMAND_TERMINATED, 0, RS_INTERRUPTED);
  }
  fc_run_control::endProgress();
  fc_run_control::setInterrupted(0);
  total.stop();
  surfaceStatistics(input, p.method, total);
  if (built) *surface = built.release();
  return outcome.succeeded();
}

}  // namespace

std::string intParameterRefusal(bool subdivide, const std::string& key) {
  const auto refusal = [&key](const auto& table) {
    for (const IntParameterRange& r : table)
      if (key == r.key) return fc_argument::outOfRange(r.low, r.high, true);
    return std::string();
  };
  return subdivide ? refusal(subdivideIntParameters) : refusal(meshingIntParameters);
}

bool floatsMakeItCross(Facet<R3>& surface) {
  try {
    if (surface.faces->childCount() == 0) return false;
    const double area = 0.5 * fc_geom::facetDoubledArea(surface);
    const std::uint64_t crossings = countCrossingsAsFloats(surface, area);
    if (crossings == 0 || countCrossings(surface, area) > 0 || fc_run_control::isInterrupted()) return false;
    tellFloatCrossings(crossings);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.1227132");
  }
}

bool subdivideRequest(int doRun, int, const Parset& params, Facet<R3>* surface, int* status) {
  try {
    if (doRun != 0 && surface == nullptr) fc_out_log::fail();
    // The defaults of the keys, in the order of subdivideIntParameters.
    int values[] = {1, 1, 0, 0};
    for (std::size_t i = 0; i < std::size(values); ++i) {
      if (!readInt(params, subdivideIntParameters, subdivideIntParameters[i].key, values[i])) {
        if (status != nullptr) *status = RS_PARAMETERS_REFUSED;
        return false;
      }
    }
    if (doRun == 0) return true;

    // Each level multiplies the faces by up to 6: a level the system can't
    // hold is refused before the first one runs.
    const int level = values[0];
    const std::uint64_t most =
        static_cast<std::uint64_t>(std::max(0, fc_sys::sysEnv().configuration.getInt("num_faces_max_sys", 1)));
    const std::uint64_t predicted = predictedSubdivisionFaces(*surface, level);
    if (predicted > most) {
      // The prediction stops at the largest count it can hold: past it, the
      // number printed would be that cap, not the faces.
      const std::string faces = predicted == std::numeric_limits<std::uint64_t>::max()
                                    ? "more faces than can be counted"
                                    : std::to_string(predicted) + " faces";
      info("Subdivision level " + std::to_string(level) + " would make " + faces + ", more than num_faces_max_sys (" +
           std::to_string(most) + ").");
      // The level is well formed; the system's face budget refuses it.
      if (status != nullptr) *status = RS_INPUT_REFUSED;
      return false;
    }

    Timer& total = meshingTimers[0];
    total.enabled = true;
    total.reset();
    total.start();
    total.name = "timing";
    const auto subdivide = pipelineStages().subdivide;
    if (subdivide == nullptr) fc_out_log::fail();
    subdivide(*surface, level, 0);
    total.stop();
    info("SubDividing was performed successfully");
    info("  subdividing time   = " + fc_time::timerSecondsText(total) + " sec.");
    total.reset();
    total.enabled = false;
    if (status != nullptr) *status = RS_SUCCESS;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.12251982");
  }
}

}  // namespace fc_mesh
