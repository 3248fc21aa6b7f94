// Every message of the program and every way it ends.
//
// Two channels: DOS character output (DosWrite, DosWriteLine) reaches the
// standard output and is always on; direct screen output (StatusMessage,
// BottomLine, ScrollMessage) draws on the screen and does nothing while
// RunState::screenOutput is false (option N).  Fatal conditions end the
// program at once with their exit code; nothing is returned upward.
#pragma once

#include <string_view>

namespace tev {

enum ExitCode : int {
  kExitDone = 0,
  kExitFatal = 1,
  kExitUsage = 2,
  kExitHelp = 3,
  kExitListError = 4,
  kExitOutOfMemory = 203,
  kExitBreak = 255,
};

void DosWrite(std::string_view text);
void DosWriteLine(std::string_view text);

// Scrolls the screen up two rows and writes text at column 1 of row 24.
void StatusMessage(std::string_view text);
// Writes text at column 1 of row 25 and clears the rest of the row.
void BottomLine(std::string_view text);
// Writes text at the cursor, scrolls up one row, cursor to column 1, row 25.
void ScrollMessage(std::string_view text);

[[noreturn]] void FatalError(std::string_view text);                      // exit 1
[[noreturn]] void ListError(std::string_view first, std::string_view second);  // exit 4
// A list error at the open stream's position: "<list> стр.<line> кол.<col> - ".
[[noreturn]] void ListErrorAt(std::string_view listName, std::string_view message);
[[noreturn]] void UsageError();  // exit 2
// The user ended the run: the stream is closed, "Выполнение прервано", exit 1.
[[noreturn]] void AbortRun();
// Allocation without a check of its own failed (the trie growing): exit 203.
[[noreturn]] void OutOfMemory();
// From start-up on, every allocation through operator new that fails, on
// any thread, ends the program through OutOfMemory (never an abort); a
// reserve set aside here is given back first, so that the ending has the
// memory it needs to show its message and restore the terminal.
void WatchAllocations();

// The process ends with the code: the output blocks held pending reach the
// file, the terminal is restored (console end steps), then the buffered
// DOS character output is written, so that a standard output nobody reads
// any more cannot keep the terminal from being restored.
[[noreturn]] void Terminate(int code);

// A hook run by Terminate just before the process ends (test hosts use it
// to report the screen); none in the program itself.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

}  // namespace tev
