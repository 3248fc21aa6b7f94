// Shared pieces of the robustness tests: a run directory with an input and
// one list, and checks that a run left nothing half-done behind.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace tev::test {

// Rule lines (UTF-8, converted to CP866), each ended by CR LF.
inline std::string RulesOf(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += Cp(line) + "\r\n";
  return list;
}

// Row `row` (1-based) of the test host's screen.
inline std::string Row(const RunResult& result, int row) {
  std::vector<std::string> rows = result.Rows();
  return rows.size() >= static_cast<std::size_t>(row) ? rows[static_cast<std::size_t>(row) - 1]
                                                      : std::string();
}

// True when the stream's temporary files are absent from dir.
inline bool NoTemporaryFiles(const std::string& dir) {
  return !FileExists(dir + "/t.tmp") && !FileExists(dir + "/o.tmp");
}

}  // namespace tev::test
