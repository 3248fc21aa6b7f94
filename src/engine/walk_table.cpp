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
  while ((1u << table.shift) < classes) ++table.shift;
  const std::uint32_t width = 1u << table.shift;
  // Row 0 is the empty row; then the rows of as many inner nodes as fit.
  const std::size_t rows = std::min<std::size_t>(
      {inner.size(), WalkTable::kRowMask, WalkTable::kMaxEntries / width - 1});
  const std::size_t entries = (rows + 1) * width;
  table.next.assign(entries, 0);
  table.nodeAt.assign(entries, 0);
  table.ruleAt.assign(entries, 0);
  // Inner nodes get their rows in the order they were queued, which is the
  // order their parents' rows visit them here.
  std::uint32_t nextRow = 2;  // the row of the next inner child
  for (std::size_t k = 0; k < rows; ++k) {
    const auto row = static_cast<std::uint32_t>((k + 1) * width);
    trie.ForEachChild(inner[k], [&](std::uint8_t c, PatternTrie::NodeRef child) {
      const std::uint32_t index = row + table.classOf[c];
      const std::uint32_t rule = trie.RuleOf(child);
      std::uint16_t entry = 0;  // the empty row
      if (rule == PatternTrie::kNoRule && !HasChildren(trie, child)) {
        entry = WalkTable::kTrieBit;  // a dead end, walked as the trie walks it
      } else if (HasChildren(trie, child)) {
        entry = nextRow <= rows ? static_cast<std::uint16_t>(nextRow) : WalkTable::kTrieBit;
        ++nextRow;
      }
      if (rule != PatternTrie::kNoRule) entry |= WalkTable::kRuleBit;
      table.next[index] = entry;
      table.nodeAt[index] = child;
      table.ruleAt[index] = rule;
    });
  }
  return table;
}

}  // namespace tev
