/*
 * Builds trace file names from a trace path and writes surface, volume-mesh and grid traces
 * through the run-control savers. Each writer first checks its level and path and writes nothing
 * when they do not ask for output.
 */
#include "surface/pipeline/trace_files.h"

#include "services/file.h"
#include "services/run_control.h"

namespace fc_mesh {

std::string traceFileName(const std::string& path, const std::string& number, const std::string& label,
                          const std::string& suffix) {
  return fc_file::pathWithoutExt(path) + "-tri-trace_" + number + label + suffix + ".vtk";
}

void writeTrace(const TraceOutput& trace, int minLevel, DE* object, const std::string& number,
                const std::string& label, const std::string& suffix, std::uint32_t saveFlags) {
  if (!trace.writes(minLevel)) return;
  fc_run_control::saveTrace(saveFlags, object, traceFileName(trace.path, number, label, suffix).c_str());
}

std::string tetTraceFileName(const std::string& path, const std::string& suffix) {
  // No extension is added, so the suffix carries it: "out/part.vtk" with suffix "11_m.vtk" gives
  // "out/part-tet-trace_11_m.vtk".
  return fc_file::pathWithoutExt(path) + "-tet-trace_" + suffix;
}

void writeTetTrace(int level, int minLevel, const std::string* path, DE* object, const std::string& suffix,
                   std::uint32_t saveFlags) {
  // Unlike TraceOutput::writes, a level of 0 or below writes nothing whatever minLevel is.
  if (!path || level < minLevel || level <= 0) return;
  fc_run_control::saveTrace(saveFlags, object, tetTraceFileName(*path, suffix).c_str());
}

void writeTetGridTrace(int level, int minLevel, const std::string* path, GridBase* grid, const std::string& suffix,
                       std::uint32_t flags) {
  if (!path || !grid || level < minLevel || level <= 0) return;
  fc_run_control::saveGridTrace(flags, grid, tetTraceFileName(*path, suffix).c_str());
}

}  // namespace fc_mesh
