#pragma once
// Trace files of the surface pipeline: the surface after a stage, written as
// "<trace path without extension>-tri-trace_<number><label><suffix>.vtk".
// Every stage writes its traces through here, so one rule decides whether
// and under which name:
//
//   writeTrace(run.trace, 1, surface, "01.1", "(mark_border_edges)", "_m", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
//   // trace path "out/part.vtk" -> "out/part-tri-trace_01.1(mark_border_edges)_m.vtk"

#include <cstdint>
#include <string>

class DE;
class GridBase;

namespace fc_mesh {

// How a run traces: the surface trace level (the units digit of the request
// parameter "trace"; 0 none) and the path the files are named after (empty:
// none).
struct TraceOutput {
  int level = 0;
  std::string path;
  // True when files of the given level are written: minLevel 1 needs any
  // level but 0, a higher one at least that level.
  bool writes(int minLevel = 1) const { return level != 0 && !path.empty() && (minLevel <= 1 || level >= minLevel); }
};

// "<path without extension>-tri-trace_" + number + label + suffix + ".vtk".
std::string traceFileName(const std::string& path, const std::string& number, const std::string& label,
                          const std::string& suffix);

// Writes the object to its trace file with the save flags when
// trace.writes(minLevel). A file that can't be written is reported by the
// writer and stops nothing.
void writeTrace(const TraceOutput& trace, int minLevel, DE* object, const std::string& number,
                const std::string& label, const std::string& suffix, std::uint32_t saveFlags);

// The volume mesher's traces: "<path without extension>-tet-trace_" + suffix,
// written when a path is given and level >= minLevel.
//   writeTetTrace(1, 1, &path, mesh, "11(mesh,  final)_m.vtk", fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
std::string tetTraceFileName(const std::string& path, const std::string& suffix);
void writeTetTrace(int level, int minLevel, const std::string* path, DE* object, const std::string& suffix,
                   std::uint32_t saveFlags);
// The same for a dump of the spatial hash or the tripole grid (flags: what the tripole-grid dump adds).
void writeTetGridTrace(int level, int minLevel, const std::string* path, GridBase* grid, const std::string& suffix,
                       std::uint32_t flags);

}  // namespace fc_mesh
