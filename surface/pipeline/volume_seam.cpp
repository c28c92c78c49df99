#include "surface/pipeline/volume_seam.h"

namespace fc_volume_seam {

// Constant-initialised: null from before any initialiser runs.
Hooks hooks{};

}  // namespace fc_volume_seam
