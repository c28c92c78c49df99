#include "surface/pipeline/meshing_request.h"

#include "services/out_log.h"

namespace fc_mesh {

namespace {
// The surface and volume pipelines are not part of this version: every
// request ends as an internal failure that names the reason.
[[noreturn]] void notBuilt() {
  fc_out_log::message(fc_out_log::MK_INTERNAL, "meshing methods are not built in this version",
                      fc_out_log::TO_BOTH);
  fc_out_log::fail();
}
}  // namespace

bool meshingRequest(int, int, const Parset&, bool, Facet<R3>**, Mesh**, int*, const std::string&) { notBuilt(); }

bool subdivideRequest(int, int, const Parset&, Facet<R3>*, int*) { notBuilt(); }

}  // namespace fc_mesh
