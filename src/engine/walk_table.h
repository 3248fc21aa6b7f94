// WalkTable: a side index of TheTrie() for the search loop, built once
// after the lists are loaded.  The trie itself stays as it is.
//
// Every node with children gets a row of entries, one per byte class (the
// bytes that occur in no search string share class 0, whose entry is
// always 0); rows are laid out in breadth-first order.  An entry is the
// index of the child's row in next (childless nodes share the empty row at
// index 0), with kRuleBit when the child carries a rule, or 0 for no child.
// A step is then one load that depends on the step before.  nodeAt and
// ruleAt, at the same index as an entry, hold the child's node and rule.
// When the rows would exceed kMaxEntries, the nodes beyond them (deep ones
// of very large lists) are marked kTrieBit and walked in the trie.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rules/pattern_trie.h"

namespace tev {

struct WalkTable {
  static constexpr std::uint32_t kRuleBit = 0x80000000u;
  static constexpr std::uint32_t kTrieBit = 0x40000000u;
  static constexpr std::uint32_t kRowMask = kTrieBit - 1;
  // The table is kept below this many entries.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;

  std::array<std::uint8_t, 256> classOf{};
  std::uint32_t width = 1;     // entries per row: the classes
  std::uint32_t rootRow = 0;   // the root's row
  std::vector<std::uint32_t> next;
  std::vector<PatternTrie::NodeRef> nodeAt;
  std::vector<std::uint32_t> ruleAt;

  // The index of the entry for the child for byte c of the node whose row
  // is row.
  std::uint32_t IndexOf(std::uint32_t row, std::uint8_t c) const { return row + classOf[c]; }
};

WalkTable BuildWalkTable();

}  // namespace tev
