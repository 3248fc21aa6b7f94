// The timer tick: a counter advancing about 18.2 times per second (a
// background thread updating an atomic), read with one memory load.
#pragma once

#include <atomic>
#include <cstdint>

namespace tev {

extern std::atomic<std::uint32_t> gTickCount;

// Starts the timer thread once; later calls do nothing.  A thread that
// cannot be had (no memory for its stack) throws Failure::OutOfMemory, as
// an allocation without a check of its own ends the run.
void StartTimer();

inline std::uint32_t TickCount() { return gTickCount.load(std::memory_order_relaxed); }

}  // namespace tev
