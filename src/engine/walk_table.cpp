#include "engine/walk_table.h"

#include <algorithm>

namespace tev {
namespace {

bool HasChildren(const PatternTrie& trie, PatternTrie::NodeRef node) {
  bool any = false;
  trie.ForEachChild(node, [&](std::uint8_t, PatternTrie::NodeRef) { any = true; });
  return any;
}

}  // namespace

WalkTable BuildWalkTable() {
  const PatternTrie& trie = TheTrie();
  WalkTable table;
  // The nodes with children in breadth-first order, and the bytes in use.
  std::vector<PatternTrie::NodeRef> inner{trie.root()};
  std::array<bool, 256> used{};
  for (std::size_t k = 0; k < inner.size(); ++k) {
    trie.ForEachChild(inner[k], [&](std::uint8_t c, PatternTrie::NodeRef child) {
      used[c] = true;
      if (HasChildren(trie, child)) inner.push_back(child);
    });
  }
  std::uint32_t classes = 1;
  for (int c = 0; c < 256; ++c) {
    if (used[c]) table.classOf[c] = static_cast<std::uint8_t>(classes++);
  }
  table.width = classes;
  // Row 0 is the empty row; then the rows of as many inner nodes as fit.
  const std::size_t rows =
      std::min(inner.size(), WalkTable::kMaxEntries / classes - 1);
  const std::size_t entries = (rows + 1) * classes;
  table.next.assign(entries, 0);
  table.nodeAt.assign(entries, 0);
  table.ruleAt.assign(entries, 0);
  table.rootRow = classes;
  // Inner nodes get their rows in the order they were queued, which is the
  // order their parents' rows visit them here.
  std::uint32_t nextRow = classes * 2;  // the row of the next inner child
  for (std::size_t k = 0; k < rows; ++k) {
    const auto row = static_cast<std::uint32_t>((k + 1) * classes);
    trie.ForEachChild(inner[k], [&](std::uint8_t c, PatternTrie::NodeRef child) {
      const std::uint32_t index = row + table.classOf[c];
      std::uint32_t entry = 0;  // the empty row
      if (trie.RuleOf(child) == PatternTrie::kNoRule && !HasChildren(trie, child)) {
        entry = WalkTable::kTrieBit;  // a dead end, walked as the trie walks it
      } else if (HasChildren(trie, child)) {
        if (nextRow < entries) {
          entry = nextRow;
        } else {
          entry = WalkTable::kTrieBit;
        }
        nextRow += classes;
      }
      if (trie.RuleOf(child) != PatternTrie::kNoRule) entry |= WalkTable::kRuleBit;
      table.next[index] = entry;
      table.nodeAt[index] = child;
      table.ruleAt[index] = trie.RuleOf(child);
    });
  }
  return table;
}

}  // namespace tev
