#include "app/run_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <string_view>

#include "console/terminal.h"
#include "ui/confirm_dialog.h"
#include "app/help_pager.h"
#include "ui/messages.h"
#include "app/options.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "app/settings_screen.h"
#include "engine/replacement_run.h"
#include "rules/list_parser.h"
#include "rules/pattern_trie.h"

namespace tev {
namespace {

// A file argument at its place: input name, output name, then lists, each
// loaded the moment its name is met.
void TakeFileArgument(std::string_view argument) {
  RunState& state = TheRunState();
  if (state.fileArgumentCount == 1) {
    state.inputName = argument;
  } else if (state.fileArgumentCount == 2) {
    state.outputName = argument;
  } else {
    std::string listName(argument);
    if (LacksExtension(listName)) listName += ".tev";
    state.guardedFiles.push_back(LoadReplacementList(listName));
  }
  ++state.fileArgumentCount;
}

void ScanArguments(int argc, char** argv) {
  std::string key;
  std::string value;
  std::string rawValue;  // option P keeps the letters as typed
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty()) continue;
    if (SplitOption(argument, key, value, rawValue)) {
      HandleOption(key, value, rawValue);
    } else {
      TakeFileArgument(argument);
    }
  }
}

// Standard input, output or error closed by the caller (a daemon, a job
// started with them closed): /dev/null takes the place, so that no file
// the run opens becomes one of them and receives what is meant for it.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Adds the file at path (following links) to the files the output may not
// be.
void Guard(RunState& state, const char* path) {
  if (FileId id = FileIdOf(path); !id.empty()) state.guardedFiles.push_back(id);
}

bool HasArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') return true;
  }
  return false;
}

}  // namespace

void RunMain(int argc, char** argv) {
  FillStandardDescriptors();
  WatchAllocations();
  RunState& state = TheRunState();
  // The program file is known from the start: the running file, whatever
  // happens to its name later, is never an output.
  OwnProgramPath();
  Guard(state, "/proc/self/exe");
  InitScreen();
  InitMouse();
  if (!HasArgument(argc, argv)) UsageError();
  state.fileArgumentCount = 1;
  TheTrie();  // the empty trie exists before the first list
  ScanArguments(argc, argv);

  if (state.settingsChanged) SaveSettings();
  if (state.helpRequested) ShowHelp();
  if (state.settingsRequested) ShowSettings();
  if (state.fileArgumentCount <= 3) {
    if (state.helpRequested) Terminate(kExitHelp);
    UsageError();
  }
  BannerStep();
  BuildConfirmDialog();
  // Nor is the file now at the program's path (a settings save has renamed
  // a new copy there).
  Guard(state, OwnProgramPath().c_str());
  RunReplacement(state.inputName, state.outputName, state.guardedFiles);
  Terminate(kExitDone);
}

}  // namespace tev
