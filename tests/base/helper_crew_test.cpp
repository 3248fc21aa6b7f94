// Work lent to the crew: every job runs once, on a thread of its own beside
// the caller; a failure comes back to the caller; later work wakes the same
// threads; and pieces of work lent at once (one from inside another's job)
// each get threads of their own.
#include "base/helper_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tev {
namespace {

struct Seen {
  std::mutex mutex;
  std::vector<int> runs = std::vector<int>(8, 0);
  std::set<std::thread::id> threads;
  void Ran(std::size_t k) {
    std::lock_guard<std::mutex> lock(mutex);
    ++runs[k];
    threads.insert(std::this_thread::get_id());
  }
};

TEST(HelperWorkTest, RunsEveryJobOnceOnThreadsOfItsOwnAndWakesThemAgain) {
  Seen first;
  std::atomic<int> running{0};
  {
    HelperWork work(8, [&](std::size_t k) {
      first.Ran(k);
      // All at once: each waits until every started job runs.
      ++running;
      while (running.load() < 7) std::this_thread::yield();
    });
    ASSERT_EQ(work.Started(), 7u);
    work.Finish();
  }
  EXPECT_EQ(first.runs, std::vector<int>({0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(first.threads.size(), 7u);
  EXPECT_EQ(first.threads.count(std::this_thread::get_id()), 0u);

  Seen again;
  HelperWork work(8, [&](std::size_t k) { again.Ran(k); });
  work.Finish();
  EXPECT_EQ(again.runs, first.runs);
  for (const std::thread::id& id : again.threads) EXPECT_EQ(first.threads.count(id), 1u);
}

TEST(HelperWorkTest, TheFirstFailureComesBackToTheCaller) {
  std::atomic<int> ran{0};
  HelperWork work(6, [&](std::size_t k) {
    ++ran;
    if (k == 3) throw std::runtime_error("job 3");
  });
  try {
    work.Finish();
    ADD_FAILURE() << "no failure came back";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "job 3");
  }
  EXPECT_EQ(ran.load(), 5);
  work.Wait();  // (a failure comes back once)
}

TEST(HelperWorkTest, WorkLentFromInsideAJobGetsThreadsOfItsOwn) {
  // Each outer job holds its thread while its nested jobs run, and they
  // all wait for each other: a thread lent twice would never get to them.
  std::atomic<int> nestedRunning{0};
  HelperWork outer(3, [&](std::size_t) {
    HelperWork nested(4, [&](std::size_t) {
      ++nestedRunning;
      while (nestedRunning.load() < 6) std::this_thread::yield();
    });
    ASSERT_EQ(nested.Started(), 3u);
    nested.Finish();
  });
  ASSERT_EQ(outer.Started(), 2u);
  outer.Finish();
  EXPECT_EQ(nestedRunning.load(), 6);
}

}  // namespace
}  // namespace tev
