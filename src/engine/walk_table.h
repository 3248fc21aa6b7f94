// WalkTable: a side index of TheTrie() for the search loop, built once
// after the lists are loaded.  The trie itself stays as it is.
//
// Every node with children gets a row of entries, one per byte class (the
// bytes that occur in no search string share class 0, whose entry is
// always 0); rows are numbered in breadth-first order from 1, row 0 is the
// empty row that childless nodes share, and a row is 1 << shift entries
// wide.  An entry describes a child in 16 bits: its row (kRowMask) and
// kRuleBit when it carries a rule.  0 is "no child".  A step is one load
// that depends on the step before; the entries are small so that the rows
// in use stay in the nearer caches.  nodeAt and ruleAt, at the same index
// as an entry, hold the child's node and rule, looked up once a walk ends.
// Nodes whose rows would not fit (deep ones of very large lists) are
// marked kTrieBit and walked in the trie.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rules/pattern_trie.h"

namespace tev {

struct WalkTable {
  static constexpr std::uint16_t kRuleBit = 0x8000u;
  static constexpr std::uint16_t kTrieBit = 0x4000u;
  static constexpr std::uint16_t kRowMask = 0x3FFF;
  // The table is kept below this many entries.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 18;

  std::array<std::uint8_t, 256> classOf{};
  unsigned shift = 0;  // a row holds 1 << shift entries
  std::vector<std::uint16_t> next;
  std::vector<PatternTrie::NodeRef> nodeAt;
  std::vector<std::uint32_t> ruleAt;

  // The index of the entry for byte c in the row of the node that entry
  // leads to (the root's row is 1).
  std::uint32_t IndexOf(std::uint32_t entry, std::uint8_t c) const {
    return ((entry & kRowMask) << shift) + classOf[c];
  }
};

WalkTable BuildWalkTable();

}  // namespace tev
