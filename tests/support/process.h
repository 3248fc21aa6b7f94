// Test helpers: temporary directories, files, running the program and
// reading a real terminal (tmux, 80 by 25).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tev::test {

// Paths of the built programs.
std::string ProgramPath();        // build/tev (never run it with options that save!)
std::string TestHostPath();       // tev_testhost: [--heap=N] args; screen dump on stderr
std::string ConsoleProbePath();   // the console layer alone
std::string SourceDir();

// A fresh directory, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // A private copy of build/tev in this directory (settings saves go there).
  std::string CopyProgram(const std::string& name = "tev") const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in directory dir, sorted ("." and ".." left out).
std::vector<std::string> NamesIn(const std::string& dir);
// The files without a name (unlinked, or made anonymous) in directory dir
// that process pid holds open: the stream's scratch files.
int AnonymousFilesIn(pid_t pid, const std::string& dir);

// UTF-8 to CP866 for expected texts written readably in tests.
std::string Cp(const std::string& utf8);

struct RunResult {
  int exitCode = -1;    // exit status, or 128 + signal
  std::string out;      // standard output bytes
  std::string err;      // standard error bytes (then the test host's screen dump)
  // Standard error up to the test host's screen dump (all of it when there
  // is none): what the program itself wrote there.
  std::string Messages() const;
  // The test host's screen rows 1..25 (index 0 is row 1), UTF-8, trailing
  // blanks cut; empty when there was no dump.
  std::vector<std::string> Rows() const;
  std::string Cursor() const;  // "C,R" from the dump
  // The spill files the test host's streams created, from the dump; -1
  // when there was no dump.
  int SpillFiles() const;

 private:
  std::string Dump() const;  // the dump after its first line, or empty
};

// Runs the program without a controlling terminal (setsid), LC_ALL=C, in
// the directory cwd, with the given bytes on its standard input, its
// per-user settings (XDG_CONFIG_HOME) in a fresh empty directory of its
// own; the environment entries ("NAME=value", or "NAME" to unset it) are
// set after these.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& input = "",
              const std::vector<std::string>& environment = {});

// A tmux session (80 by 25 unless told) running one command, its per-user
// settings (XDG_CONFIG_HOME) in a fresh directory of the session's own.  After the command ends the
// pane keeps its screen exactly as the command left it (a shell waits on in
// it, with the terminal modes the command left behind), and WaitExit gives
// the command's exit status (128 + signal when a signal ended it).
struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

// Tag: a tmux session running an interactive bash instead of one command.
struct InteractiveBash {};

class Tmux {
 public:
  // The command runs in cwd with the given environment prefix (for example
  // "LANG=C.UTF-8 LC_ALL=C.UTF-8").
  Tmux(const std::string& command, const std::string& cwd,
       const std::string& environment = "LANG=C.UTF-8 LC_ALL=C.UTF-8");
  // An interactive bash with job control (no start-up files, prompt "$ ")
  // in cwd, in a terminal of the size; commands are typed with Type.
  Tmux(InteractiveBash, const std::string& cwd, TerminalSize size = {},
       const std::string& environment = "LANG=C.UTF-8 LC_ALL=C.UTF-8");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  void SendKeys(const std::string& keys);   // tmux key names, e.g. "Right" "Enter"
  void SendLiteral(const std::string& text);  // literal text (send-keys -l)
  void SendRaw(const std::string& bytes);     // raw bytes through the pane's input
  void Type(const std::string& commandLine);  // literal text, then Enter
  void Resize(TerminalSize size);
  // The rows as UTF-8 text (trailing blanks cut).
  std::vector<std::string> Screen() const;
  std::string ScreenWithEscapes() const;    // capture-pane -e (colours)
  // Waits until some row contains text; false after timeoutMs.
  bool WaitFor(const std::string& text, int timeoutMs = 5000) const;
  // Every line: the scrollback, oldest first, then the rows (trailing
  // blanks cut).
  std::vector<std::string> Lines() const;
  // Waits until some line of the scrollback or the screen contains text.
  bool WaitForLine(const std::string& text, int timeoutMs = 5000) const;
  // Waits until the command has ended; its exit status, or -1 on timeout.
  int WaitExit(int timeoutMs = 10000) const;
  std::string Query(const std::string& format) const;  // display-message -p
  std::string Socket() const { return socket_; }

 private:
  void NameSession();  // the server's socket and the state directory
  std::string ConfigHome() const;  // the XDG_CONFIG_HOME entry, quoted
  std::string Tm(const std::string& args) const;
  std::string socket_;
  std::string stateDir_;  // holds the file with the command's exit status
  TerminalSize size_;
};

// Runs a shell command, returns its standard output.
std::string Shell(const std::string& command, int* status = nullptr);

// The exit status a shell around a run wrote into statusFile ("echo $? >
// file"; the pane's own dead status is not always known to tmux in time),
// waited for up to 10 s; -1 when the run does not end.
int ExitStatus(const std::string& statusFile);

}  // namespace tev::test
