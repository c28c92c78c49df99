#include "core/mark_bits.h"

#include "core/load_order.h"

namespace fc_mark {

// Built when the library loads, destroyed when it unloads.
[[gnu::init_priority(fc_load_order::MARK_NAMES)]] const std::string markNames[markBitCount] = {
    "MARK_PROTECTED",
    "MARK_FIXED",
    "MARK_REQUIRED",
    "MARK_RIDGE",
    "MARK_RIDGECORNER",
    "MARK_RIDGEPEAK",
    "MARK_RIDGE4QUAD",
    "MARK_AUTODELETE_LOCK",
    "MARK_AUTODISCONNECT_LOCK",
    "MARK_CHARMED",
    "MARK_LOCAL1",
    "MARK_LOCAL2",
    "MARK_LOCAL3",
    "MARK_SWAP_DONE",
    "MARK_TREE",
    "MARK_MESH1",
    "MARK_MESH2",
    "MARK_MESH3",
    "MARK_SMOOTH_COLD",
    "MARK_TO_DELETE",
    "MARK_ERROR_1",
    "MARK_ERROR_2",
    "MARK_SFACE_NONCONF",
    "MARK_DIRECTIVE_EDGE",
    "MARK_STEINER_IN_EDGE,",
    "MARK_STEINER_IN_FACE",
    "MARK_QUAD",
    "MARK_SUPER_CELL_TET",
    "MARK_SUPER_CELL_HEX",
    "MARK_SUPER_CELL_PRISM",
    "MARK_SUPER_CELL_PYRAMID",
    "MARK_RIDGE_USER",
    "MARK_FEATURE_USER",
    "MARK_FEATURE_AUTO",
    "MARK_GLOBAL_FIXED",
    "MARK_BORDER_EDGE",
};

}  // namespace fc_mark
