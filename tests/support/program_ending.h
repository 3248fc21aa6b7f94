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

namespace tev::test {

template <class Body>
[[noreturn]] void EndAsTheProgram(TextStream& stream, Body&& body) {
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
