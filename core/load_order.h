#pragma once
// The order in which the library's globals are built when it loads; unloading
// destroys them in the reverse order. A global takes its place with
//   [[gnu::init_priority(fc_load_order::SYS_ENV)]] SomeType global;
// Prioritised initialisers run in rising order across all files of the
// library, before any unprioritised one, so link order plays no part. Values
// up to 100 belong to the compiler and the runtime.
//
// Globals of constant data (status words, message prefixes, method and
// placement names, the ortho grid's module name, the run-control hooks) need
// no initialiser and exist before all of these; their places are kept so
// that the list reads in the order the globals come to life.

namespace fc_load_order {

inline constexpr int TYPE_NAMES = 101;            // type-name table
inline constexpr int MARK_NAMES = 102;            // mark-name table
inline constexpr int TYPE_IDS_BY_NAME = 103;      // type name -> type id
inline constexpr int COMMAND_QUEUE = 104;         // pending command frames
inline constexpr int COMMAND_STATUS_WORDS = 105;  // constant data
inline constexpr int SIZING_RECORDS = 106;        // the sizing step's three records
inline constexpr int MESHING_PROGRESS = 107;      // progress record
inline constexpr int CONSOLE_CAPTURE = 108;       // captured lines and their flag
inline constexpr int KIND_PREFIXES = 109;         // constant data
inline constexpr int EXEC_PREFIXES = 110;         // constant data
// The system record: configuration, instance lock and id registry.
inline constexpr int SYS_ENV = 111;
// The exchange context of the exported interface; its destructor frees the
// buffers' meshes while the system record above still exists.
inline constexpr int EXCHANGE_CONTEXT = 112;
// The interface installs its run control and file commands behind the seams
// of the lower layers, and removes them at unload before anything they use
// is destroyed.
inline constexpr int RUN_CONTROL = 113;
// The surface pipeline installs the caller's parametric surface services
// (projection onto a patch, principal directions) behind the surface
// topology's seam, and removes them at unload.
inline constexpr int PARAMETRIC_HOOKS = 114;
// The volume layer installs its entry points behind the meshing request's
// seam and the grid cell's side of the atom record, and removes them at unload.
inline constexpr int VOLUME_HOOKS = 115;
inline constexpr int MESHING_TIMERS = 116;        // meshing timer table
inline constexpr int ORTHO_GRID_TEXT = 117;       // constant data: the ortho grid's module name
inline constexpr int METHOD_NAMES = 118;          // constant data
inline constexpr int PLACEMENT_NAMES = 119;       // constant data
inline constexpr int METHOD_IDS_BY_NAME = 120;    // method name -> method id
inline constexpr int ELEMENT_KIND_NAMES = 121;    // four tables, 121 to 124
// The application object: built last, so that the start-up finds every
// global above, and destroyed first.
inline constexpr int APPLICATION = 125;

}  // namespace fc_load_order
