#pragma once
// The meshing request and the subdivide request of the surface pipeline, as
// the file commands and the exported meshing runner call them.

#include <string>

#include "core/type_id.h"

class Parset;

namespace fc_mesh {

// Request statuses written in report mode 0 (the values of the command
// statuses they become).
enum RequestStatus : int {
  RS_SUCCESS = 1,
  RS_INTERRUPTED = 3,
  RS_INPUT_REFUSED = 4,
  RS_PARAMETERS_REFUSED = 6,
  RS_INTERNAL_FAILURE = 7,
};

// Meshes a surface with the request parameters (doRun 1), or only checks the
// parameters and, when a surface is given, the surface without changing it
// (doRun 0). reportMode 0 tells a failure through *status; 1 sets error ids
// in the return set (fc_run_control::setError); any other value tells it
// only by the result; a success writes 1 to *status whenever it is given.
// doRun 1 requires the surface slot. A non-parametric *surface is meshed in
// place; a parametric run builds the facet from the caller's patches and
// stores it in *surface on success only. A volume method stores its new Mesh in *volume.
// traceBase names the trace files; empty writes none. False on a reported
// failure; internal errors are thrown. The caller owns the surface and the
// volume afterwards.
bool meshingRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                    Mesh** volume, int* status, const std::string& traceBase);
// The same for a caller that keeps a surface result's coordinates as 32-bit
// floats when resultAsFloats is true (a file command whose file holds no
// more): the check that ends the run judges the result rounded so, as the
// file will hold it.
bool meshingRequest(int doRun, int reportMode, const Parset& params, bool parametric, Facet<R3>** surface,
                    Mesh** volume, int* status, const std::string& traceBase, bool resultAsFloats);

// Judges a closed surface as a file of 32-bit coordinates will hold it:
// its coordinates rounded to the nearest floats, as the writers round them,
// and counted as the check that ends a surface run counts crossings. True,
// after the line that says so, when the floats make it cross itself where
// its doubles do not; false when the floats do not cross, when the doubles
// cross as well, and when an interrupt cut a count short (the caller asks
// fc_run_control::isInterrupted). Not for an open surface, whose borders
// may touch. The surface keeps its doubles.
bool floatsMakeItCross(Facet<R3>& surface);

// A whole-number parameter of a request and the values its checks accept,
// both bounds included.
struct IntParameterRange {
  const char* key;
  int low;
  int high;
};
// The whole-number parameters of meshingRequest and of subdivideRequest.
extern const IntParameterRange meshingIntParameters[7];
extern const IntParameterRange subdivideIntParameters[4];
// The refusal of a value out of the key's range, "out of range (accepted:
// ...)", for a whole-number parameter of the meshing request (subdivide
// false) or of the subdivide request; empty for any other key.
std::string intParameterRefusal(bool subdivide, const std::string& key);

// Subdivides surface in place, flat, "level" times (doRun 1; surface
// required), or only checks the parameters "level", "make_quads",
// "points_in_boundary_layer" and "trace" (doRun 0; surface may be null;
// *status is written only on a failure). *status: 1 success, 6 refused
// parameters, 4 a level whose predicted face count passes
// num_faces_max_sys (with a message). The second argument is not read.
bool subdivideRequest(int doRun, int unused, const Parset& params, Facet<R3>* surface, int* status);

}  // namespace fc_mesh
