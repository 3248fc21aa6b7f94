// Progress display and interruption, tied to the timer tick.
//
// The tick counter advances about 18.2 times per second (a background timer
// updating an atomic).  CheckInterrupt costs one memory read and one
// comparison until the low byte of the tick count crosses a multiple of 16
// after the last ShowProgress; then it refreshes the line number on row 25
// and ends the run on Esc.
#pragma once

#include <atomic>
#include <cstdint>

namespace tev {

// The tick count (starts the timer on first use).
extern std::atomic<std::uint32_t> gTickCount;
void StartTimer();

// Shows the stream's line at column 1 of row 25 and notes the tick.
void ShowProgress();

namespace progress_detail {
extern std::uint8_t lastTick;
void CheckInterruptSlow();
}  // namespace progress_detail

// Called at the start of every match attempt.
inline void CheckInterrupt() {
  auto tick = static_cast<std::uint8_t>(gTickCount.load(std::memory_order_relaxed));
  if (((tick ^ progress_detail::lastTick) & 0xF0) != 0) {
    progress_detail::CheckInterruptSlow();
  }
}

}  // namespace tev
