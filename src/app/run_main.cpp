#include "app/run_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ending.h"
#include "app/help_pager.h"
#include "app/options.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "app/settings_screen.h"
#include "app/texts.h"
#include "base/failure.h"
#include "console/terminal.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"
#include "ui/confirm_dialog.h"
#include "ui/messages.h"
#include "ui/progress_line.h"

namespace tev {
namespace {

// Everything one run of the program owns.  It is never destroyed: the
// process ends right after the run, and giving back a large list rule by
// rule would only delay that.
struct Run {
  RunState state;
  TextStream stream;
  RuleSet rules;
  std::optional<ConfirmDialog> confirm;  // built once the settings are final
  ProgressLine progress;
};

ListOptions ListOptionsOf(const SettingsBlock& settings) {
  return ListOptions{settings.codePrefix, ListDirectory()};
}

// A file argument at its place: input name, output name, then lists, each
// loaded the moment its name is met.
void TakeFileArgument(Run& run, std::string_view argument) {
  RunState& state = run.state;
  if (state.fileArgumentCount == 1) {
    state.inputName = argument;
  } else if (state.fileArgumentCount == 2) {
    state.outputName = argument;
  } else {
    std::string listName(argument);
    if (LacksExtension(listName)) listName += ".tev";
    state.guardedFiles.push_back(
        LoadReplacementList(listName, ListOptionsOf(TheSettings()), run.stream, run.rules));
  }
  ++state.fileArgumentCount;
}

void ScanArguments(Run& run, int argc, char** argv) {
  std::string key;
  std::string value;
  std::string rawValue;  // option P keeps the letters as typed
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty()) continue;
    if (SplitOption(argument, key, value, rawValue)) {
      HandleOption(run.state, key, value, rawValue);
    } else {
      TakeFileArgument(run, argument);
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

// The run from its arguments to its exit code, failures thrown.
int Execute(Run& run, int argc, char** argv, const EngineOptions& engine) {
  RunState& state = run.state;
  // The program file is known from the start: the running file, whatever
  // happens to its name later, is never an output.
  OwnProgramPath();
  Guard(state, "/proc/self/exe");
  InitScreen();
  InitMouse();
  if (!HasArgument(argc, argv)) throw Failure::Message(texts::kUsage, kExitUsage);
  state.fileArgumentCount = 1;
  ScanArguments(run, argc, argv);

  if (state.settingsChanged) SaveSettings();
  if (state.helpRequested) ShowHelp();
  if (state.settingsRequested) ShowSettings();
  if (state.fileArgumentCount <= 3) {
    if (state.helpRequested) return kExitHelp;
    throw Failure::Message(texts::kUsage, kExitUsage);
  }
  BannerStep();
  // The dialog is built with the settings in their final state.
  run.confirm.emplace(DialogLookOf(TheSettings()));
  run.confirm->Build();
  // Nor is the file now at the program's path (a settings save has renamed
  // a new copy there).
  Guard(state, OwnProgramPath().c_str());
  RunReplacement(RunParts{run.stream, run.rules, *run.confirm, run.progress, engine},
                 state.inputName, state.outputName, state.guardedFiles);
  return kExitDone;
}

}  // namespace

int RunMain(int argc, char** argv, const EngineOptions& engine) {
  FillStandardDescriptors();
  WatchAllocations();
  Run& run = *new Run;
  RunStreamIs(run.stream);
  int code = kExitDone;
  try {
    code = Execute(run, argc, argv, engine);
  } catch (const Failure& failure) {
    return FinishRun(run.stream, failure);
  }
  return FinishRun(run.stream, Failure::Quiet(code));
}

}  // namespace tev
