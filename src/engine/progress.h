// Progress display and interruption of a run, tied to the timer tick.
//
// Check costs one memory read and one comparison until the low byte of the
// tick count crosses a multiple of 16 after the last Show; then it shows
// the stream's line through the sink and ends the run on Esc (throws
// Failure::Aborted).
#pragma once

#include <cstdint>

#include "base/timer_tick.h"
#include "engine/interaction.h"
#include "stream/text_stream.h"

namespace tev {

class Progress {
 public:
  Progress(TextStream& stream, ProgressSink& sink) : stream_(stream), sink_(sink) {}

  // What the run has written out reaches the disk, the stream's line is
  // shown, and the tick is noted.
  void Show();

  // Called at the start of every match attempt.
  void Check() {
    auto tick = static_cast<std::uint8_t>(TickCount());
    if (((tick ^ lastTick_) & 0xF0) != 0) CheckSlow();
  }

  std::uint8_t lastTick() const { return lastTick_; }
  ProgressSink& sink() { return sink_; }

 private:
  void CheckSlow();

  TextStream& stream_;
  ProgressSink& sink_;
  std::uint8_t lastTick_ = 0;
};

}  // namespace tev
