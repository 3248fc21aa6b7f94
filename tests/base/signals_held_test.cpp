// Helper threads take no signal sent to the process: while the main thread
// holds SIGTERM back, a SIGTERM waits for it, whatever helpers run.
#include "base/signals_held.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/timer_tick.h"

namespace tev {
namespace {

TEST(HelperThreadDeathTest, ASignalToTheProcessWaitsForTheMainThread) {
  EXPECT_EXIT(
      {
        // The helpers start while the main thread takes every signal.
        StartTimer();
        std::atomic<bool> stop{false};
        std::vector<std::thread> helpers;
        for (int k = 0; k < 4; ++k) {
          helpers.push_back(StartHelperThread([&] {
            while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }));
        }
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);  // as while an edit takes its name
        kill(getpid(), SIGTERM);  // a helper that took it would end the process
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sigset_t pending;
        sigpending(&pending);
        stop.store(true);
        for (std::thread& helper : helpers) helper.join();
        _exit(sigismember(&pending, SIGTERM) == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tev
