// Failure: a run that cannot go on.
//
// Any layer that meets a condition the run cannot survive (a file that
// cannot be read or written, an error in a list, Esc in the dialog, the
// heap exhausted, Ctrl-C) throws a Failure carrying the exit code and what
// is to be shown.  Nothing below the application ends the process: the
// application catches the Failure once, writes what must be written, shows
// the message and ends with the code.  The signal path is the one exception
// (it restores the terminal and ends at once, async-signal-safe).
//
// Failure does not derive from std::exception, so that no handler for
// library errors can swallow it on its way up.
#pragma once

#include <string>
#include <string_view>

#include "base/cp866.h"
#include "base/shown_text.h"
#include "base/text_encoding.h"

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

namespace failure_texts {
inline constexpr Cp866Text kAborted{"Выполнение прервано"};
inline constexpr Cp866Text kOutOfMemory{"Не хватает памяти для списка замен"};
}  // namespace failure_texts

struct Failure {
  enum class Kind {
    kFatal,      // the output's pending blocks written out, then message on row 24
    kMessage,    // message on row 24 (usage, out of memory)
    kAborted,    // the output finished as it stands, then "Выполнение прервано"
    kListError,  // an empty line, message, then "   " + detail, scrolled in
    kQuiet,      // nothing shown (Ctrl-C, a closed box, a left screen)
  };

  Kind kind = Kind::kQuiet;
  int code = kExitFatal;
  std::string message;
  std::string detail;
  // Of message and detail: CP866 for the program's texts, UTF-8 when a
  // file name or a text of a UTF-8 run is part of them.
  TextEncoding encoding = TextEncoding::kCp866;

  // A fatal condition of the run (exit 1); the message is cut at kMaxText.
  static Failure Fatal(std::string_view message) {
    return {Kind::kFatal, kExitFatal, std::string(message), {}};
  }
  // The same with a message that may hold a file name.
  static Failure Fatal(const ShownText& message) {
    return {Kind::kFatal, kExitFatal, message.text, {}, message.encoding};
  }
  // A message and its own code, nothing written first.
  static Failure Message(std::string_view message, int code) {
    return {Kind::kMessage, code, std::string(message), {}};
  }
  // The user ended the run (Esc): exit 1.
  static Failure Aborted() {
    return {Kind::kAborted, kExitFatal, std::string(failure_texts::kAborted.view()), {}};
  }
  // An allocation without a check of its own failed: exit 203.
  static Failure OutOfMemory() {
    return Message(failure_texts::kOutOfMemory.view(), kExitOutOfMemory);
  }
  // An error in a replacement list: exit 4.
  static Failure ListError(std::string_view first, std::string_view second) {
    return {Kind::kListError, kExitListError, std::string(first), std::string(second)};
  }
  // The same with lines that may hold a file name: both lines are UTF-8
  // when either is.
  static Failure ListError(const ShownText& first, const ShownText& second) {
    if (first.encoding == second.encoding) {
      return {Kind::kListError, kExitListError, first.text, second.text, first.encoding};
    }
    return {Kind::kListError, kExitListError, ToUtf8(first.text, first.encoding),
            ToUtf8(second.text, second.encoding), TextEncoding::kUtf8};
  }
  // An ending without a message.
  static Failure Quiet(int code) { return {Kind::kQuiet, code, {}, {}}; }
};

}  // namespace tev
