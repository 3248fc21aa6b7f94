// Running a whole replacement run in a fresh directory: the input file, one
// replacement list and the program (the test host, without a terminal).
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace tev::test {

// Rule lines (UTF-8, converted to CP866) joined with CR LF, each line ended.
inline std::string ListOf(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += Cp(line) + "\r\n";
  return list;
}

class EngineRun {
 public:
  // Writes in.txt and rules.tev, runs "options... in.txt out.txt rules.tev".
  RunResult Start(const std::string& list, const std::string& input,
                  const std::vector<std::string>& options = {}) {
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "rules.tev", list);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.txt", "out.txt", "rules.tev"});
    return Run(TestHostPath(), args, dir.path());
  }
  std::string Output() const { return ReadFile(dir / "out.txt"); }
  bool TemporaryFilesLeft() const {
    return FileExists(dir / "t.tmp") || FileExists(dir / "o.tmp");
  }

  TempDir dir;
};

}  // namespace tev::test
