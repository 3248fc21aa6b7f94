// The walk table against the trie it is built from: from every node's
// state, a step on each of the 256 bytes reaches a live state exactly
// where the node has that child, and every state carries its node's rule.
// Large tries are built by threads, in parts below the root's
// grandchildren; the sets reach both, with leaves above, at and below the
// parts' top depth.
#include "engine/walk_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rules/pattern_trie.h"

namespace tev {
namespace {

// The nodes met and the longest path, by a walk over the trie beside one
// over the table.
struct Compared {
  std::size_t nodes = 0;
  std::uint32_t deepest = 0;
};

void Compare(const PatternTrie& trie, PatternTrie::NodeRef node, const WalkTable& table,
             std::uint32_t state, WalkTable::Entry entry, std::uint32_t depth, Compared& compared) {
  ++compared.nodes;
  compared.deepest = std::max(compared.deepest, depth);
  ASSERT_EQ(table.ruleAt[state], trie.RuleOf(node));
  ASSERT_EQ(WalkTable::HasRule(entry), trie.RuleOf(node) != PatternTrie::kNoRule);
  std::array<PatternTrie::NodeRef, 256> children{};
  trie.ForEachChild(node, [&](std::uint8_t c, PatternTrie::NodeRef child) { children[c] = child; });
  for (int c = 0; c < 256; ++c) {
    WalkTable::Entry next = entry;
    const std::uint32_t reached = table.Step(state, next, static_cast<std::uint8_t>(c));
    ASSERT_EQ(reached != WalkTable::kDead, children[c] != 0) << "byte " << c << " at depth " << depth;
    if (children[c] != 0) Compare(trie, children[c], table, reached, next, depth + 1, compared);
  }
}

TEST(WalkTableTest, EveryStateStepsAsItsNodeAndCarriesItsRule) {
  struct Case {
    const char* name;
    int count;
    int longest;
    int alphabet;  // characters drawn from; 256 for any byte
  };
  const std::vector<Case> cases = {
      {"small", 300, 5, 20},
      {"one byte texts", 256, 1, 256},
      {"large, by threads", 40000, 7, 30},
      {"large and wide, by threads", 60000, 5, 256},
      {"large with short texts, by threads", 150000, 3, 256},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternTrie trie;
    std::uint32_t rules = 0;
    std::uint32_t longest = 0;
    for (int i = 0; i < c.count; ++i) {
      std::string text(1 + random() % c.longest, '\0');
      for (char& ch : text) ch = static_cast<char>(random() % c.alphabet);
      trie.ResetCursor();
      for (char ch : text) trie.InsertChar(static_cast<std::uint8_t>(ch));
      if (trie.RuleOf(trie.current()) == PatternTrie::kNoRule) trie.SetRule(trie.current(), ++rules);
      longest = std::max<std::uint32_t>(longest, static_cast<std::uint32_t>(text.size()));
    }
    const WalkTable table = BuildWalkTable(trie);
    Compared compared;
    Compare(trie, trie.root(), table, WalkTable::kRoot, table.entries[WalkTable::kRoot], 0, compared);
    EXPECT_EQ(compared.nodes, trie.NodeCount());
    EXPECT_EQ(table.maxDepth, longest);
    EXPECT_EQ(compared.deepest, longest);
  }
}

}  // namespace
}  // namespace tev
