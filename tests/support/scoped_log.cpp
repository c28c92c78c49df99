/*
 * Gives a test its own log file and console capture for one scope. The constructor makes a
 * temporary folder and points the "logfile" key of configuration layers 0 and 1 at log.txt inside
 * it. It also saves, then overrides, the out_log capture, exec-mode and header-written flags. The
 * destructor restores all of these and deletes the folder. lines() and contains() reread the file
 * on each call, captured() copies the capture buffer, and clear() empties both.
 */
#include "support/scoped_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "services/out_log.h"
#include "services/sys.h"

ScopedLog::ScopedLog() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zentrav_test_XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern afterwards holds the real folder
  // name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make a temporary folder");
  folder_ = pattern;
  path_ = folder_ + "/log.txt";
  Config& config = fc_sys::sysEnv().configuration;
  for (int layer = 0; layer < 2; ++layer) {
    savedLog_[layer] = config.getString("logfile", layer);
    config.setString(layer, "logfile", path_, true);
  }
  savedCaptureOn_ = fc_out_log::captureOn;
  savedExecMode_ = fc_out_log::ExecMode;
  savedHeaderWritten_ = fc_out_log::logHeaderWritten;
  fc_out_log::captureOn = true;
  fc_out_log::captureLines.clear();
  fc_out_log::ExecMode = 0;
  fc_out_log::logHeaderWritten = true;
}

ScopedLog::~ScopedLog() {
  Config& config = fc_sys::sysEnv().configuration;
  for (int layer = 0; layer < 2; ++layer) config.setString(layer, "logfile", savedLog_[layer], true);
  fc_out_log::captureOn = savedCaptureOn_;
  fc_out_log::captureLines.clear();
  fc_out_log::ExecMode = savedExecMode_;
  fc_out_log::logHeaderWritten = savedHeaderWritten_;
  // Removal errors land in ignored rather than throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> ScopedLog::lines() const {
  std::vector<std::string> result;
  std::ifstream in(path_);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

bool ScopedLog::contains(const std::string& text) const {
  for (const std::string& line : lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> ScopedLog::captured() const {
  return {fc_out_log::captureLines.begin(), fc_out_log::captureLines.end()};
}

void ScopedLog::clear() {
  std::ofstream(path_, std::ios::trunc).close();
  fc_out_log::captureLines.clear();
}
