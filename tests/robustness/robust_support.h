// Shared pieces of the robustness tests: rule lines, the test host's rows,
// spilling inputs, the program under a wrapper on a real terminal, waits,
// and checks that a run left nothing behind and the terminal as it was.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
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

// True when dir holds no name a scratch file could have had: neither the
// old names "t.tmp" and "o.tmp" nor a fallback name.
inline bool NoTemporaryFiles(const std::string& dir) {
  for (const std::string& name : NamesIn(dir)) {
    if (name == "t.tmp" || name == "o.tmp" || name.rfind(".tev-scratch-", 0) == 0) return false;
  }
  return true;
}

// The input begins with a line of 40000 characters of `letter` that ends
// in "Q\n"; the rule deleting "Q\n" leaves the column undetermined, so the
// next match attempt (at the "b" after it) scans the line back through the
// spill file, which stays open from then on.  Then come `units` units
// "abc\n".
inline void WriteSpillingInput(const std::string& path, int units, char letter = 'a') {
  std::ofstream out(path, std::ios::binary);
  out << std::string(40000, letter) << "Q\nb\n";
  std::string block;
  for (int i = 0; i < 65536; ++i) block += "abc\n";
  for (int written = 0; written < units; written += 65536) out << block;
}

// The program under a shell that writes the terminal modes to stty.before,
// the program's process id to tev.pid, and afterwards its exit status to
// rc.txt and the terminal modes to stty.txt.
// The shell catches SIGINT, so that Ctrl-C (sent to the whole foreground
// group) ends only the program; the program starts with SIGINT in its
// default disposition.  The shell then stays (a dead pane would be marked
// by tmux, which changes the pane's modes).
inline std::string WrapperCommand(const std::string& args,
                                  const std::string& program = ProgramPath()) {
  return "sh -c 'trap : INT; stty -a > stty.before; sh -c \"echo \\$\\$ > tev.pid; exec " + program + " " + args +
         "\"; echo $? > rc.txt; stty -a > stty.tmp; mv stty.tmp stty.txt; exec sleep 600'";
}

// Waits until the predicate holds; false after timeoutMs.
template <typename Predicate>
bool WaitUntil(Predicate holds, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool WaitForFile(const std::string& path, int timeoutMs) {
  return WaitUntil([&] { return FileExists(path); }, timeoutMs);
}

// The process id the wrapper wrote into dir/tev.pid, once its whole line
// is there (the file exists a moment before it holds the number).
inline pid_t WrappedProcess(const std::string& dir) {
  std::string line;
  if (!WaitUntil([&] { return !(line = ReadFile(dir + "/tev.pid")).empty() && line.back() == '\n'; },
                 5000)) {
    return -1;
  }
  return static_cast<pid_t>(std::atoi(line.c_str()));
}

// Waits until the run of process pid (in directory dir, writing `output`
// there) has its spill file: the lists are loaded, so an anonymous file in
// dir is the spill file.
inline bool WaitForSpill(pid_t pid, const std::string& dir, const std::string& output,
                         int timeoutMs = 10000) {
  return WaitUntil(
      [&] { return FileExists(dir + "/" + output) && AnonymousFilesIn(pid, dir) >= 1; },
      timeoutMs);
}

// Checks that the terminal is as before a run: the modes the wrapper wrote
// to dir/stty.txt, and tmux's cursor and mouse flags.
inline void ExpectTerminalRestored(const Tmux& tmux, const std::string& dir) {
  std::string stty = " " + ReadFile(dir + "/stty.txt") + " ";
  for (char& c : stty) {
    if (c == '\n' || c == ';') c = ' ';
  }
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_NE(stty.find(" icanon "), std::string::npos) << stty;
  EXPECT_EQ(tmux.Query("#{cursor_flag}"), "1\n") << "cursor left hidden";
  EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "0\n") << "mouse reporting left on";
}

}  // namespace tev::test
