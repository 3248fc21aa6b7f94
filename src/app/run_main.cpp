#include "app/run_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ending.h"
#include "app/help_pager.h"
#include "app/options.h"
#include "app/plain_requests.h"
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

ListOptions ListOptionsOf(const SettingsBlock& settings, TextEncoding encoding) {
  return ListOptions{settings.codePrefix, ListDirectory(), encoding};
}

std::string ListNameOf(std::string_view argument) {
  std::string listName(argument);
  if (LacksExtension(listName)) listName += ".tev";
  return listName;
}

// Where the list parser will find a list: the name as it is, or behind
// the list directory when that cannot be read or is empty.
std::string ListPathOf(const std::string& listName) {
  struct stat status;
  if (stat(listName.c_str(), &status) == 0 && status.st_size > 0 &&
      access(listName.c_str(), R_OK) == 0) {
    return listName;
  }
  return ListDirectory() + listName;
}

// The value of the last valid option E among the arguments: the encoding
// holds for every list, wherever the option stands.
EncodingChoice EncodingChoiceOf(int argc, char** argv) {
  EncodingChoice choice = EncodingChoice::kAuto;
  std::string key;
  std::string value;
  std::string rawValue;
  for (int i = 1; i < argc; ++i) {
    if (SplitOption(argv[i], key, value, rawValue) && key == "E") {
      ParseEncodingChoice(value, choice);
    }
  }
  return choice;
}

// Decided when the first list is met, from the input and every list the
// arguments from there on name.
void DecideRunEncoding(RunState& state, int argc, char** argv, int firstList) {
  std::vector<std::string> listPaths;
  std::string key;
  std::string value;
  std::string rawValue;
  for (int i = firstList; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty() || SplitOption(argument, key, value, rawValue)) continue;
    listPaths.push_back(ListPathOf(ListNameOf(argument)));
  }
  state.encoding = DecideEncoding(state.encodingChoice, state.inputName, listPaths);
  state.encodingDecided = true;
}

// A file argument at its place: input name, output name, then lists, each
// loaded the moment its name is met.
void TakeFileArgument(Run& run, int argc, char** argv, int index) {
  RunState& state = run.state;
  std::string_view argument = argv[index];
  if (state.fileArgumentCount == 1) {
    state.inputName = argument;
  } else if (state.fileArgumentCount == 2) {
    state.outputName = argument;
  } else {
    if (argument == "-") throw Failure::Fatal(texts::kListFromStandardInput);
    if (!state.encodingDecided) DecideRunEncoding(state, argc, argv, index);
    state.guardedFiles.push_back(LoadReplacementList(
        ListNameOf(argument), ListOptionsOf(TheSettings(), state.encoding.encoding), run.stream,
        run.rules));
  }
  ++state.fileArgumentCount;
}

void ScanArguments(Run& run, int argc, char** argv) {
  std::string key;
  std::string value;
  std::string rawValue;  // option P keeps the letters as typed
  run.state.encodingChoice = EncodingChoiceOf(argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty()) continue;
    if (SplitOption(argument, key, value, rawValue)) {
      HandleOption(run.state, key, value, rawValue);
    } else {
      TakeFileArgument(run, argc, argv, i);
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
  if (int code = kExitDone; AnswerPlainRequest(argc, argv, code)) return code;
  LoadUserSettings();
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
  for (const ShownText& warning : state.encoding.warnings) {
    StatusMessage(warning.text, warning.encoding);
  }
  // The dialog is built with the settings in their final state.
  run.confirm.emplace(DialogLookOf(TheSettings()));
  run.confirm->Build();
  // Nor is the file now at the program's path (a settings save has renamed
  // a new copy there).
  Guard(state, OwnProgramPath().c_str());
  RunReplacement(RunParts{run.stream, run.rules, *run.confirm, run.progress, engine,
                          state.encoding.encoding},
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
