// A death test's child ending as the program ends: body runs on the
// stream; a Failure it throws goes through the application's ending
// (FinishRun), then row 24 of the screen is reported on standard error as
// UTF-8 and the child exits with the code (0 when nothing was thrown).
#pragma once

#include <unistd.h>

#include <string>

#include "app/ending.h"
#include "base/cp866.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace tev::test {

template <class Body>
[[noreturn]] void EndAsTheProgram(TextStream& stream, Body&& body) {
  // The terminal's state is met first, as the program meets it at start-up,
  // before a body takes the descriptors away: the undefined-behaviour
  // sanitizer needs a descriptor when it first checks an object's type, and
  // the ending asks whether there is a terminal.
  (void)HaveTerminal();
  int code = 0;
  try {
    body(stream);
  } catch (const Failure& failure) {
    code = FinishRun(stream, failure);
  }
  std::string row = Cp866ToUtf8(TheScreen().RowText(24), false) + "\n";
  (void)!write(2, row.data(), row.size());
  _exit(code);
}

}  // namespace tev::test
