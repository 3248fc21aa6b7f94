#include "base/timer_tick.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/failure.h"
#include "base/signals_held.h"

namespace tev {

std::atomic<std::uint32_t> gTickCount{0};

namespace {

// The PC timer ticks 1193182 / 65536 times a second, about 18.2.
constexpr auto kTickPeriod = std::chrono::nanoseconds(54'925'493);

void RunTimer() {
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    next += kTickPeriod;
    std::this_thread::sleep_until(next);
    gTickCount.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void StartTimer() {
  static std::once_flag started;
  // The thread only advances the counter; it ends with the process.
  bool failed = false;
  std::call_once(started, [&failed] {
    try {
      StartHelperThread(RunTimer).detach();
    } catch (const std::system_error&) {
      failed = true;
    }
  });
  if (failed) throw Failure::OutOfMemory();
}

}  // namespace tev
