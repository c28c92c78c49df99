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

}  // namespace fc_mesh
