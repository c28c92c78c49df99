#include "surface/topology/parametric_seam.h"

namespace fc_parsurface_seam {

// Constant-initialised: null from before any initialiser of the library runs.
constinit Hooks hooks{};

}  // namespace fc_parsurface_seam
