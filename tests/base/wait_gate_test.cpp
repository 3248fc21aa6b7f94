// The wait gate: a waiter returns once its condition holds, whether the
// waker comes while it still spins or after it has gone to sleep (a lost
// wake-up would hang the test).
#include "base/wait_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tev {
namespace {

// Two threads hand a turn back and forth; every seventh hand-over comes
// late, after the waiter's spinning is over.
TEST(WaitGate, TurnsHandedOverQuicklyOrLateAllArrive) {
  constexpr int kTurns = 3000;
  std::atomic<int> turn{0};
  WaitGate gate;
  auto play = [&](int parity) {
    for (int k = parity; k < kTurns; k += 2) {
      gate.Await([&] { return turn.load() == k; });
      if (k % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      turn.store(k + 1);
      gate.Wake();
    }
  };
  std::thread other(play, 1);
  play(0);
  other.join();
  EXPECT_EQ(turn.load(), kTurns);
}

// Several sleepers, each woken by WakeOne only, wake each other on: every
// one of them gets its share.
TEST(WaitGate, WakeOneChainsReachEverySleeper) {
  constexpr int kSleepers = 6;
  constexpr int kRounds = 50;
  std::atomic<int> tickets{0};
  std::atomic<int> taken{0};
  WaitGate gate;
  auto take = [&] {
    for (;;) {
      int mine = -1;
      gate.Await([&] {
        int left = tickets.load();
        while (left > 0 && !tickets.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0) mine = left;
        return mine > 0 || taken.load() < 0;
      });
      if (mine < 0) return;
      if (tickets.load() > 0) gate.WakeOne();  // the next one goes on
      taken.fetch_add(1);
    }
  };
  std::vector<std::thread> sleepers;
  for (int k = 0; k < kSleepers; ++k) sleepers.emplace_back(take);
  for (int round = 1; round <= kRounds; ++round) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));  // they are asleep
    tickets.fetch_add(kSleepers);
    gate.WakeOne();
    while (taken.load() < round * kSleepers) std::this_thread::yield();
  }
  taken.store(-1000000);
  gate.Wake();
  for (std::thread& sleeper : sleepers) sleeper.join();
}

}  // namespace
}  // namespace tev
