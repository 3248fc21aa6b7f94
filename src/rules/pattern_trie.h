// PatternTrie: the search strings of all lists as paths from one root.
//
// Nodes live in one arena and are referred to by 32-bit offsets.  A node is
// one exactly sized block whose first 16-bit word is its size:
//   header   size(2) kind(1) rule(4)                      7 bytes
//   ListNode   (kind 1) n entries of character(1) child(4): 7 + 5n bytes
//   BitmapNode (kind 0) 32-byte character set, n children: 39 + 4n bytes
// A list node becomes a bitmap node on the first insertion through it once
// it holds 23 entries.  Growing a node copies it into a block one entry
// larger and patches the one reference to it (parentSlot).  Released blocks
// are reused for blocks of the same size.  The trie only grows while lists
// load; running out of memory ends the program (exit 203).
#pragma once

#include <cstdint>
#include <vector>

namespace tev {

class PatternTrie {
 public:
  using NodeRef = std::uint32_t;
  static constexpr std::uint32_t kNoRule = 0;
  static constexpr std::uint8_t kBitmapKind = 0;
  static constexpr std::uint8_t kListKind = 1;
  static constexpr int kListLimit = 23;

  PatternTrie();

  void ResetCursor();
  // Looks c up among the children of current; index is 1-based.
  bool FindChild(std::uint8_t c, std::uint16_t& index) const;
  void StepToChild(std::uint16_t index);
  // Finds or adds the child for c under current and steps to it.
  void InsertChar(std::uint8_t c);

  NodeRef root() const { return root_; }
  NodeRef current() const { return current_; }
  void SetCurrent(NodeRef node) { current_ = node; }
  // The rule id of a node (kNoRule for none).
  std::uint32_t RuleOf(NodeRef node) const;
  void SetRule(NodeRef node, std::uint32_t rule);

  // Introspection for tests and diagnostics.
  std::uint16_t NodeSize(NodeRef node) const;
  std::uint8_t NodeKind(NodeRef node) const;

 private:
  // (Arena, free lists and cursor, see pattern_trie.cpp.)
  NodeRef root_ = 0;
  NodeRef current_ = 0;
};

// The program's one trie, created empty at start-up.
PatternTrie& TheTrie();

}  // namespace tev
