// The rule set's plain room: rules filled in by several threads at once
// end as rules attached one by one, and a room dropped again leaves the set
// as it was.
#include "rules/replacement_rule.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "base/signals_held.h"
#include "base/text_pool.h"
#include "engine/search_index.h"
#include "rules/list_parser.h"
#include "stream/text_stream.h"
#include "support/process.h"

namespace tev {
namespace {

// Every rule's path and record, in path order, with the first duplicate.
std::string Outcome(RuleSet& rules, const std::optional<std::uint64_t>& duplicate) {
  std::string outcome = duplicate ? "duplicate " + std::to_string(*duplicate) + "\n" : "";
  for (std::uint32_t id = 1; id <= rules.Count(); ++id) {
    const ReplacementRule& rule = rules.At(id);
    outcome += std::to_string(id) + " [" + std::string(HeapView(rule.replacementText)) + "] [" +
               std::string(HeapView(rule.questionText)) + "] [" +
               std::string(HeapView(rule.messageText)) + "] " +
               std::to_string(rule.resumeOffset) + rule.confirmMode + rule.conditionOp +
               std::to_string(rule.conditionValue) + "\n";
  }
  return outcome + std::to_string(rules.trie().NodeCount()) + " nodes";
}

std::string SearchOf(int i) { return "s" + std::to_string(i % 700); }
std::string ReplacementOf(int i) { return "r" + std::to_string(i); }

// Both ways charge the heap layer alike (the records, the texts, the
// trie), and give it all back when the set goes.
TEST(RuleSetTest, APlainRoomFilledByThreadsEndsAsRulesAttachedOneByOne) {
  constexpr int kRules = 1000;
  heap::SetCapacity(std::size_t{1} << 30);
  const std::size_t before = heap::LargestFree();
  std::string expected;
  std::size_t charged = 0;
  {
    RuleSet oneByOne;
    oneByOne.BeginGathering();
    for (int i = 0; i < kRules; ++i) {
      const std::string search = SearchOf(i);
      oneByOne.Gather(reinterpret_cast<const std::uint8_t*>(search.data()), search.size());
      oneByOne.AttachGathered(ReplacementOf(i), 0, 0, ' ', ' ', "", "", 2u * i);
    }
    expected = Outcome(oneByOne, oneByOne.LayGathered());
    charged = before - heap::LargestFree();
  }
  EXPECT_EQ(heap::LargestFree(), before);
  {
    RuleSet filled;
    filled.BeginGathering();
    std::vector<std::size_t> searchAt(kRules + 1, 0);
    for (int i = 0; i < kRules; ++i) searchAt[i + 1] = searchAt[i] + SearchOf(i).size();
    const std::size_t at = filled.MakePlainRoom(kRules, searchAt[kRules]);
    // Four threads, each filling every fourth rule, their texts in pools
    // of their own.
    std::deque<TextPool> pools;  // not movable: kept in place
    for (int t = 0; t < 4; ++t) pools.emplace_back(TextPool::Charging::kUncharged);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < kRules; i += 4) {
          filled.SetPlain(i, at + searchAt[i], SearchOf(i), ReplacementOf(i), 2u * i, pools[t]);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (TextPool& pool : pools) filled.AdoptPlainTexts(pool);
    EXPECT_EQ(Outcome(filled, filled.LayGathered()), expected);
    EXPECT_EQ(before - heap::LargestFree(), charged);
  }
  EXPECT_EQ(heap::LargestFree(), before);
  {
    // A room dropped, filled in part, leaves the rules attached before it,
    // and what it charged is given back.
    RuleSet dropped;
    dropped.BeginGathering();
    dropped.Gather(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    dropped.AttachGathered("x", 0, 0, ' ', ' ', "", "", 2);
    const std::size_t held = heap::LargestFree();
    const std::size_t at = dropped.MakePlainRoom(3, 9);
    TextPool pool(TextPool::Charging::kUncharged);
    dropped.SetPlain(0, at, "abc", "y", 4, pool);
    dropped.DropPlainRoom();
    EXPECT_EQ(heap::LargestFree(), held);
    dropped.Gather(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    dropped.AttachGathered("z", 0, 0, ' ', ' ', "", "", 6);
    EXPECT_EQ(Outcome(dropped, dropped.LayGathered()),
              "duplicate 6\n1 [x] [] [] 0  0\n2 [z] [] [] 0  0\n3 nodes");
  }
  EXPECT_EQ(heap::LargestFree(), before);
  heap::SetCapacity(heap::kUnlimited);
}

// The threads that read, sort and index a large list take no signal sent
// to the process: its handlers run on the main thread.  Signals come all
// through a load of 30000 rules while the main thread takes them.
TEST(ListLoadingDeathTest, TheThreadsThatLoadALargeListTakeNoSignal) {
  // Made here, so that it goes when the test does (the child ends with
  // _exit).
  test::TempDir dir;
  std::string list;
  for (int i = 0; i < 30000; ++i) list += "/w" + std::to_string(i) + "/r/\r\n";
  test::WriteFile(dir / "big.tev", list);
  EXPECT_EXIT(
      {
        static std::atomic<pid_t> mainThread{0};
        static std::atomic<pid_t> otherThread{0};
        mainThread.store(gettid());
        struct sigaction action {};
        action.sa_handler = [](int) {
          if (gettid() != mainThread.load()) otherThread.store(gettid());
        };
        sigaction(SIGUSR1, &action, nullptr);
        std::atomic<bool> stop{false};
        std::thread sender = StartHelperThread([&] {
          while (!stop.load()) {
            kill(getpid(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        });
        for (int round = 0; round < 12; ++round) {
          RuleSet rules;
          TextStream stream;
          LoadReplacementList(dir / "big.tev", ListOptions{}, stream, rules);
          const SearchIndex index = BuildSearchIndex(rules);
        }
        stop.store(true);
        sender.join();
        _exit(otherThread.load() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tev
