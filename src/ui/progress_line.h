// The run's progress as the user sees it: the line number on row 25, Esc
// read from the keyboard, message lines on the standard output.  It is
// the run's ProgressSink.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/interaction.h"

namespace tev {

class ProgressLine : public ProgressSink {
 public:
  // The line at column 1 of row 25, sent to the terminal at once (the run
  // does not wait for keys).
  void ShowLine(std::int64_t line) override;
  // A key is read when one is there; only Esc counts.
  bool EscPressed() override;
  // The cursor to column 1 of row 25, then the line (DOS character output,
  // also under option N).
  void MessageLine(std::string_view text, TextEncoding encoding) override;
};

}  // namespace tev
