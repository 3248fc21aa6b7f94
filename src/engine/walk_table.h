// WalkTable: a side index of the rules' trie for the search loops, built once
// after the lists are loaded.  The trie itself stays as it is.
//
// The trie is laid out as a double array: every node is a state, a number
// indexing `entries`.  The bytes that occur in search strings are numbered
// 1.. (classOf; every other byte is class 0, which no child has).  The child
// of state s for class k is state base(s) + k, and it is s's child only if
// that entry's check is s; otherwise s has no such child.  One step is
// therefore one load that depends on the step before, whatever the list's
// size, and every node of the trie has its state.
//
// State 0 is the dead state: its entry is kDeadEntry (base 0), and entries
// 0..255 have a check no state has, so a step from the dead state stays
// there.  The root is kRoot.  ruleAt gives a state's rule (the rule of its
// trie node), looked up once a walk ends.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"
#include "rules/pattern_trie.h"

namespace tev {

struct WalkTable {
  // An entry: base in the low 32 bits, check in bits 32..62, and bit 63
  // set when the state's node carries a rule.  The base comes first so that
  // a step's next index is the entry plus the class, with nothing to take
  // apart on the way from one load to the next.
  using Entry = std::uint64_t;
  static constexpr std::uint32_t kRoot = 256;
  static constexpr std::uint32_t kDead = 0;
  static constexpr std::uint32_t kNoParent = 0x7FFFFFFFu;
  static constexpr Entry kDeadEntry = Entry{kNoParent} << 32;

  std::array<std::uint8_t, 256> classOf{};
  // (Left unfilled as they grow: the build writes every element.)
  std::vector<Entry, NoFillAllocator<Entry>> entries;
  std::vector<std::uint32_t, NoFillAllocator<std::uint32_t>> ruleAt;
  // The deepest state's depth: the longest search string's length.
  std::uint32_t maxDepth = 0;

  static std::uint32_t BaseOf(Entry e) { return static_cast<std::uint32_t>(e); }
  static std::uint32_t CheckOf(Entry e) { return static_cast<std::uint32_t>(e >> 32) & 0x7FFFFFFFu; }
  static bool HasRule(Entry e) { return (e >> 63) != 0; }

  // One step from state s (whose entry is e) on byte c: the state reached,
  // with its entry, or kDead and kDeadEntry.
  std::uint32_t Step(std::uint32_t s, Entry& e, std::uint8_t c) const {
    const std::uint32_t t = BaseOf(e) + classOf[c];
    const Entry next = entries[t];
    const bool child = CheckOf(next) == s;
    e = child ? next : kDeadEntry;
    return child ? t : kDead;
  }
};

WalkTable BuildWalkTable(const PatternTrie& trie);

}  // namespace tev
