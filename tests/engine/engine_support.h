// Running a whole replacement run in a fresh directory: the input file, one
// replacement list and the program (the test host, without a terminal).
#pragma once

#include <cstdio>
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
  // True when the run left anything beside its input, list and output.
  bool TemporaryFilesLeft() const {
    for (const std::string& name : NamesIn(dir.path())) {
      if (name != "in.txt" && name != "rules.tev" && name != "out.txt") return true;
    }
    return false;
  }

  TempDir dir;
};

// A list field: letters and digits as they are, every other byte in its
// hexadecimal form behind the code prefix ' (so no byte of the text can be
// taken for a delimiter or a prefix).
inline std::string ListField(const std::string& text) {
  std::string field;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      field += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "'%02X", c);
      field += hex;
    }
  }
  return field;
}

}  // namespace tev::test
