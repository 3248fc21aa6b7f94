#include "ui/messages.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "base/conversions.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "app/run_state.h"
#include "app/texts.h"
#include "stream/text_stream.h"

namespace tev {

RunState& TheRunState() {
  static RunState state;
  return state;
}

// A Ctrl-C noticed during DOS character output ends the program (255).
void DosWrite(std::string_view text) {
  TheKeyboard().EndIfBreakNoted();
  DosOutput(text);
}

void DosWriteLine(std::string_view text) {
  DosWrite(text);
  DosOutput("\r\n");
}

void StatusMessage(std::string_view text) {
  if (!TheRunState().screenOutput) return;
  Screen& screen = TheScreen();
  screen.ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 2);
  screen.MoveCursor(1, kScreenRows - 1);
  screen.WriteText(text);
}

void BottomLine(std::string_view text) {
  if (!TheRunState().screenOutput) return;
  Screen& screen = TheScreen();
  screen.MoveCursor(1, kScreenRows);
  screen.WriteText(text);
  screen.ClearToLineEnd();
}

void ScrollMessage(std::string_view text) {
  if (!TheRunState().screenOutput) return;
  Screen& screen = TheScreen();
  screen.WriteText(text);
  screen.ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 1);
  screen.MoveCursor(1, kScreenRows);
}

// Output blocks still pending reach the file before the message, as they
// would have been written before the error; if that write fails, its own
// message is shown instead.
void FatalError(std::string_view text) {
  TheStream().WritePending();
  StatusMessage(text.substr(0, kMaxText));
  Terminate(kExitFatal);
}

void ListError(std::string_view first, std::string_view second) {
  ScrollMessage("");
  ScrollMessage(first.substr(0, kMaxText));
  ScrollMessage(JoinCut({"   ", second}));
  Terminate(kExitListError);
}

void ListErrorAt(std::string_view listName, std::string_view message) {
  TextStream& stream = TheStream();
  std::string column = IntegerToText(stream.CurrentColumn());
  std::string location = JoinCut({listName, texts::kLineLabel, IntegerToText(stream.line),
                                  texts::kColumnLabel, column, " - "});
  ListError(location, message);
}

void UsageError() {
  StatusMessage(texts::kUsage);
  Terminate(kExitUsage);
}

void AbortRun() {
  TheStream().Close();
  StatusMessage(texts::kAborted);
  Terminate(kExitFatal);
}

void OutOfMemory() {
  StatusMessage(texts::kOutOfMemory);
  Terminate(kExitOutOfMemory);
}

namespace {

ExitHook exitHook = nullptr;

constexpr std::size_t kEndingReserve = std::size_t{1} << 20;
void* endingReserve = nullptr;
std::atomic<bool> allocationFailed{false};
thread_local bool endingHere = false;

void OnAllocationFailure() {
  if (allocationFailed.exchange(true)) {
    if (endingHere) {
      // The ending itself ran out: only the terminal is restored.
      RestoreTerminalNow();
      _exit(kExitOutOfMemory);
    }
    for (;;) pause();  // another thread is ending the program
  }
  endingHere = true;
  std::free(endingReserve);
  endingReserve = nullptr;
  OutOfMemory();
}

}  // namespace

void WatchAllocations() {
  if (endingReserve == nullptr) endingReserve = std::malloc(kEndingReserve);
  std::set_new_handler(OnAllocationFailure);
}

void SetExitHook(ExitHook hook) { exitHook = hook; }

void Terminate(int code) {
  // Every ending leaves the output file with all blocks written out so far.
  TheStream().WritePending();
  if (exitHook != nullptr) exitHook(code);
  EndConsole();
  FlushDosOutput();
  _exit(code);
}

}  // namespace tev
