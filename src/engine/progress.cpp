#include "engine/progress.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/conversions.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "ui/messages.h"
#include "stream/text_stream.h"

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
  // The thread only advances the counter; it ends with the process.  A
  // thread that cannot be had (no memory for its stack) ends the run as an
  // allocation without a check of its own does.
  std::call_once(started, [] {
    try {
      std::thread(RunTimer).detach();
    } catch (const std::system_error&) {
      OutOfMemory();
    }
  });
}

void ShowProgress() {
  // What the run has written out is on disk while the user watches.
  TheStream().WritePending();
  BottomLine(IntegerToText(TheStream().line));
  // The run does not wait for keys, so the line is sent to the terminal now.
  PresentScreen();
  progress_detail::lastTick =
      static_cast<std::uint8_t>(gTickCount.load(std::memory_order_relaxed));
}

namespace progress_detail {

std::uint8_t lastTick = 0;

void CheckInterruptSlow() {
  ShowProgress();
  Keyboard& keyboard = TheKeyboard();
  if (keyboard.KeyAvailable() && keyboard.GetKey() == kKeyEsc) AbortRun();
}

}  // namespace progress_detail
}  // namespace tev
