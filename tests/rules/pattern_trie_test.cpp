// The pattern trie: both node kinds, growth with patched references,
// conversion at 23 entries, block reuse, the layout from sorted texts and
// memory exhaustion.
#include "rules/pattern_trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap.h"
#include "support/failures.h"
#include "support/process.h"

namespace tev {
namespace {

using NodeRef = PatternTrie::NodeRef;

// Inserts the bytes of text from the root and returns the node reached.
NodeRef InsertPath(PatternTrie& trie, const std::string& text) {
  trie.ResetCursor();
  for (char c : text) trie.InsertChar(static_cast<std::uint8_t>(c));
  return trie.current();
}

// Walks text from the root with FindChild/StepToChild; 0 when it is absent.
NodeRef Walk(PatternTrie& trie, const std::string& text) {
  trie.ResetCursor();
  for (char c : text) {
    std::uint16_t index = 0;
    if (!trie.FindChild(static_cast<std::uint8_t>(c), index)) return 0;
    trie.StepToChild(index);
  }
  return trie.current();
}

// Children of the root for the given characters, by walking.
std::map<int, NodeRef> RootChildren(PatternTrie& trie, const std::vector<int>& chars) {
  std::map<int, NodeRef> children;
  for (int c : chars) children[c] = Walk(trie, std::string(1, static_cast<char>(c)));
  return children;
}

TEST(PatternTrieTest, FreshTrieFindsNothing) {
  PatternTrie trie;
  EXPECT_EQ(trie.NodeSize(trie.root()), 7);
  EXPECT_EQ(trie.NodeKind(trie.root()), PatternTrie::kListKind);
  EXPECT_EQ(trie.RuleOf(trie.root()), PatternTrie::kNoRule);
  trie.ResetCursor();
  for (int c = 0; c < 256; ++c) {
    std::uint16_t index = 0;
    EXPECT_FALSE(trie.FindChild(static_cast<std::uint8_t>(c), index)) << c;
  }
}

TEST(PatternTrieTest, FullListNodeConvertsOnNextInsertionThroughIt) {
  PatternTrie trie;
  // 23 characters including 0 and 255, inserted out of order.
  std::vector<int> chars = {255, 0, 128, 7, 8, 9, 200, 1, 65, 66, 67, 90,
                            10, 13, 32, 33, 100, 101, 150, 151, 240, 254, 2};
  ASSERT_EQ(chars.size(), 23u);
  for (int c : chars) InsertPath(trie, std::string(1, static_cast<char>(c)));
  NodeRef root = trie.root();
  EXPECT_EQ(trie.NodeKind(root), PatternTrie::kListKind);
  EXPECT_EQ(trie.NodeSize(root), 122);
  std::map<int, NodeRef> before = RootChildren(trie, chars);
  for (auto& [c, child] : before) EXPECT_NE(child, 0u) << c;

  // An existing character: converted all the same, nothing else added.
  trie.SetRule(root, 42);
  NodeRef reached = InsertPath(trie, std::string(1, static_cast<char>(65)));
  EXPECT_NE(trie.root(), root);
  EXPECT_EQ(trie.NodeKind(trie.root()), PatternTrie::kBitmapKind);
  EXPECT_EQ(trie.NodeSize(trie.root()), 131);
  EXPECT_EQ(trie.RuleOf(trie.root()), 42u);
  EXPECT_EQ(reached, before[65]);
  EXPECT_EQ(trie.CellValue(trie.parentSlot()), reached);
  EXPECT_EQ(RootChildren(trie, chars), before);
  std::uint16_t index = 0;
  trie.ResetCursor();
  EXPECT_FALSE(trie.FindChild(3, index));
  EXPECT_FALSE(trie.FindChild(254 - 1, index));

  // The bitmap root grows too, and keeps every child and its rule.
  NodeRef bitmapRoot = trie.root();
  NodeRef added = InsertPath(trie, std::string(1, static_cast<char>(3)));
  EXPECT_NE(trie.root(), bitmapRoot);
  EXPECT_EQ(trie.NodeSize(trie.root()), 135);
  EXPECT_EQ(trie.RuleOf(trie.root()), 42u);
  EXPECT_EQ(Walk(trie, std::string(1, static_cast<char>(3))), added);
  EXPECT_EQ(RootChildren(trie, chars), before);
}

TEST(PatternTrieTest, ChildIndexCountsTheBitsBelowTheCharacter) {
  std::uint8_t charSet[32] = {};
  charSet[0] = 0xFF;  // characters 0..7
  charSet[1] = 0x01;  // character 8
  charSet[31] = 0x80;  // character 255
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(PatternTrie::ChildIndex(static_cast<std::uint8_t>(c), charSet), c + 1);
  }
  EXPECT_EQ(PatternTrie::ChildIndex(8, charSet), 9);
  EXPECT_EQ(PatternTrie::ChildIndex(9, charSet), 10);
  EXPECT_EQ(PatternTrie::ChildIndex(255, charSet), 10);
  charSet[0] = 0x05;  // characters 0 and 2
  EXPECT_EQ(PatternTrie::ChildIndex(1, charSet), 2);
  EXPECT_EQ(PatternTrie::ChildIndex(2, charSet), 2);
  EXPECT_EQ(PatternTrie::ChildIndex(8, charSet), 3);
}

TEST(PatternTrieTest, InnerNodesGrowIntoBothKindsWithTheirParentCellPatched) {
  PatternTrie trie;
  NodeRef a = InsertPath(trie, "a");
  // Grow node "a" through 30 children, past its conversion, with the cursor
  // going on from each new child so the cell patching is exercised.
  std::vector<NodeRef> grandchildren;
  for (int c = 0; c < 30; ++c) {
    std::string path = std::string("a") + static_cast<char>(c * 8 + 3);
    InsertPath(trie, path);
    trie.InsertChar('z');  // grows the new leaf through its parent cell
    grandchildren.push_back(Walk(trie, path));
  }
  NodeRef grown = Walk(trie, "a");
  EXPECT_NE(grown, a);
  EXPECT_EQ(trie.NodeKind(grown), PatternTrie::kBitmapKind);
  EXPECT_EQ(trie.NodeSize(grown), 39 + 4 * 30);
  for (int c = 0; c < 30; ++c) {
    std::string path = std::string("a") + static_cast<char>(c * 8 + 3);
    EXPECT_EQ(Walk(trie, path), grandchildren[c]) << c;
    EXPECT_NE(Walk(trie, path + "z"), 0u) << c;
  }
  EXPECT_EQ(Walk(trie, "b"), 0u);
}

TEST(PatternTrieTest, ExistingPathAllocatesNothingAndEndsOnTheSameNode) {
  PatternTrie trie;
  NodeRef end = InsertPath(trie, "abc");
  InsertPath(trie, "abd");
  std::uint32_t used = trie.ArenaUsed();
  EXPECT_EQ(InsertPath(trie, "abc"), end);
  EXPECT_EQ(trie.ArenaUsed(), used);
  EXPECT_EQ(Walk(trie, "ab"), InsertPath(trie, "ab"));
  EXPECT_EQ(trie.ArenaUsed(), used);
}

TEST(PatternTrieTest, ReleasedBlocksAreReusedForBlocksOfTheirSize) {
  PatternTrie trie;
  InsertPath(trie, "a");  // root 7 -> 12; the old 7-byte root is released
  std::uint32_t used = trie.ArenaUsed();
  InsertPath(trie, "b");  // a new 17-byte root; the new leaf takes the old root
  EXPECT_EQ(trie.ArenaUsed(), used + 17);
  InsertPath(trie, "c");  // 22 new; the leaf reuses nothing of 7 (none free)
  EXPECT_EQ(trie.ArenaUsed(), used + 17 + 22 + 7);
}

TEST(PatternTrieTest, RuleStaysOnItsNodeThroughGrowthAndConversion) {
  PatternTrie trie;
  NodeRef node = InsertPath(trie, "k");
  trie.SetRule(node, 7);
  for (int c = 0; c < 40; ++c) InsertPath(trie, std::string("k") + static_cast<char>(c));
  NodeRef moved = Walk(trie, "k");
  EXPECT_NE(moved, node);
  EXPECT_EQ(trie.NodeKind(moved), PatternTrie::kBitmapKind);
  EXPECT_EQ(trie.RuleOf(moved), 7u);
}

// Many random byte strings against a plain map: every stored string leads
// to its own rule, and no other path carries one.
TEST(PatternTrieTest, RandomStringsAgreeWithAMap) {
  PatternTrie trie;
  std::mt19937 random(12345);
  std::map<std::string, std::uint32_t> model;
  for (std::uint32_t id = 1; id <= 3000; ++id) {
    std::string text(1 + random() % 6, '\0');
    for (char& c : text) {
      // Skewed towards a few characters so that some nodes fill up.
      c = static_cast<char>(random() % 3 == 0 ? random() % 256 : 'a' + random() % 30);
    }
    NodeRef node = InsertPath(trie, text);
    if (model.count(text) == 0) {
      EXPECT_EQ(trie.RuleOf(node), PatternTrie::kNoRule);
      trie.SetRule(node, id);
      model[text] = id;
    }
  }
  EXPECT_EQ(trie.NodeKind(trie.root()), PatternTrie::kBitmapKind);
  for (auto& [text, id] : model) {
    NodeRef node = Walk(trie, text);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(trie.RuleOf(node), id);
    std::string prefix = text.substr(0, text.size() - 1);
    NodeRef above = Walk(trie, prefix);
    ASSERT_NE(above, 0u);
    if (model.count(prefix) == 0) {
      EXPECT_EQ(trie.RuleOf(above), PatternTrie::kNoRule);
    }
  }
}

// Every path that carries a rule, with the rule, by a walk over the
// children.
void CollectRules(const PatternTrie& trie, NodeRef node, std::string& path,
                  std::map<std::string, std::uint32_t>& found) {
  if (trie.RuleOf(node) != PatternTrie::kNoRule) found[path] = trie.RuleOf(node);
  trie.ForEachChild(node, [&](std::uint8_t c, NodeRef child) {
    path.push_back(static_cast<char>(c));
    CollectRules(trie, child, path, found);
    path.pop_back();
  });
}

std::map<std::string, std::uint32_t> RulesOf(const PatternTrie& trie) {
  std::map<std::string, std::uint32_t> found;
  std::string path;
  CollectRules(trie, trie.root(), path, found);
  return found;
}

// A trie laid out at once from sorted texts holds what inserting the texts
// one by one makes: the same paths, rules and nodes, the first rule of
// equal texts kept and the smallest of the others reported.  The sets
// reach both node kinds at every depth, equal and empty texts, texts that
// extend others and ones that differ only beyond sixteen bytes.  The two
// largest sets are laid by threads, each taking some of the root's
// children; in the wider one the root is a bitmap node.
TEST(PatternTrieTest, LaidOutTrieHoldsWhatInsertionMakes) {
  struct Case {
    const char* name;
    int count;
    int longest;
    int alphabet;  // characters drawn from; 256 for any byte
  };
  const std::vector<Case> cases = {
      {"few short", 40, 3, 4},       {"wide nodes", 3000, 3, 256},
      {"skewed", 3000, 6, 30},       {"long shared", 500, 40, 2},
      {"single bytes", 600, 1, 256}, {"one text", 1, 5, 256},
      {"many, by threads", 40000, 6, 30}, {"many wide, by threads", 30000, 4, 256},
  };
  std::mt19937 random(2024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (int i = 0; i < c.count; ++i) {
      std::string text(random() % (c.longest + 1), '\0');
      for (char& ch : text) ch = static_cast<char>(random() % c.alphabet);
      if (c.alphabet < 256 && !text.empty() && random() % 4 == 0) text = "\xFF" + text;
      texts.push_back(text);
      if (random() % 10 == 0) texts.push_back(text);  // a duplicate
    }
    PatternTrie inserted;
    std::uint32_t firstDuplicate = PatternTrie::kNoRule;
    for (std::uint32_t rule = 1; rule <= texts.size(); ++rule) {
      NodeRef node = InsertPath(inserted, texts[rule - 1]);
      if (inserted.RuleOf(node) == PatternTrie::kNoRule) {
        inserted.SetRule(node, rule);
      } else if (firstDuplicate == PatternTrie::kNoRule) {
        firstDuplicate = rule;
      }
    }
    std::vector<PatternTrie::SortedText> sorted;
    for (std::uint32_t rule = 1; rule <= texts.size(); ++rule) {
      const std::string& text = texts[rule - 1];
      sorted.push_back({reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint32_t>(text.size()), rule});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      const std::string_view x(reinterpret_cast<const char*>(a.bytes), a.length);
      const std::string_view y(reinterpret_cast<const char*>(b.bytes), b.length);
      return x != y ? x < y : a.rule < b.rule;
    });
    PatternTrie laid;
    EXPECT_EQ(laid.LaySorted(sorted), firstDuplicate);
    EXPECT_EQ(RulesOf(laid), RulesOf(inserted));
    EXPECT_EQ(laid.NodeCount(), inserted.NodeCount());
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(laid.ByteUsed(static_cast<std::uint8_t>(b)),
                inserted.ByteUsed(static_cast<std::uint8_t>(b))) << b;
    }
    // The cursor's walk finds the laid paths as it finds inserted ones, and
    // insertion goes on from a laid trie.
    for (const auto& [text, rule] : RulesOf(inserted)) {
      NodeRef node = Walk(laid, text);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(laid.RuleOf(node), rule);
    }
    NodeRef added = InsertPath(laid, std::string(3, '\x7F') + "new");
    EXPECT_EQ(Walk(laid, std::string(3, '\x7F') + "new"), added);
  }
}

TEST(PatternTrieTest, ExhaustedHeapIsTheOutOfMemoryFailure) {
  const Failure failure = test::FailureOf([] {
    PatternTrie trie;
    heap::SetCapacity(4096);
    for (int i = 0; i < 100000; ++i) trie.InsertChar(static_cast<std::uint8_t>(i));
  });
  heap::SetCapacity(heap::kUnlimited);
  EXPECT_EQ(failure.code, 203);
  EXPECT_EQ(failure.message, test::Cp("Не хватает памяти для списка замен"));
}

}  // namespace
}  // namespace tev
