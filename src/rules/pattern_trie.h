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
// load; running out of memory throws Failure::OutOfMemory (exit 203).
//
// The walk cursor is current (the node reached) and parentSlot (the arena
// offset of the cell that refers to current, kNoSlot at the root).
// FindChild and StepToChild run for every input character that starts a
// search string and are inlined here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace tev {

class PatternTrie {
 public:
  using NodeRef = std::uint32_t;
  static constexpr std::uint32_t kNoRule = 0;
  static constexpr std::uint8_t kBitmapKind = 0;
  static constexpr std::uint8_t kListKind = 1;
  static constexpr int kListLimit = 23;

  // Block layout.
  static constexpr std::uint32_t kHeaderSize = 7;
  static constexpr std::uint32_t kListEntrySize = 5;
  static constexpr std::uint32_t kCharSetSize = 32;
  static constexpr std::uint32_t kBitmapHeaderSize = kHeaderSize + kCharSetSize;  // 39
  static constexpr std::uint32_t kChildSize = 4;
  // A list node of this size or more (23 entries) is converted first.
  static constexpr std::uint16_t kConvertSize = 120;
  // No cell refers to the root: the root is referred to by root() itself.
  static constexpr std::uint32_t kNoSlot = 0;

  // Entry b: the number of set bits of the byte value b.
  static constexpr std::array<std::uint8_t, 256> kBitCountTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      int count = 0;
      for (int v = b; v != 0; v >>= 1) count += v & 1;
      table[b] = static_cast<std::uint8_t>(count);
    }
    return table;
  }();
  // Entry c: 1 shifted left by (c mod 8).
  static constexpr std::array<std::uint8_t, 256> kBitMaskTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(1u << (c % 8));
    return table;
  }();

  PatternTrie();
  ~PatternTrie();
  PatternTrie(const PatternTrie&) = delete;
  PatternTrie& operator=(const PatternTrie&) = delete;

  // Back to a fresh trie holding only an empty root; the arena's memory is
  // given back to the heap layer.
  void Reset();
  // Gives back the arena's room beyond the blocks in use, once the lists
  // are loaded (the arena grows by doubling while they load).
  void Compact();

  void ResetCursor() {
    current_ = root_;
    parentSlot_ = kNoSlot;
  }

  // Looks c up among the children of current; index is 1-based.
  bool FindChild(std::uint8_t c, std::uint16_t& index) const {
    const std::uint8_t* node = arena_.data() + current_;
    std::uint8_t kind = node[2];
    if (kind == kBitmapKind) {
      const std::uint8_t* charSet = node + kHeaderSize;
      if ((charSet[c >> 3] & kBitMaskTable[c]) == 0) return false;
      index = ChildIndex(c, charSet);
      return true;
    }
    if (kind != kListKind) return false;
    std::uint32_t n = (Load16(node) - kHeaderSize) / kListEntrySize;
    const std::uint8_t* entry = node + kHeaderSize;
    for (std::uint32_t i = 0; i < n; ++i, entry += kListEntrySize) {
      if (*entry == c) {
        index = static_cast<std::uint16_t>(i + 1);
        return true;
      }
    }
    return false;
  }

  // Moves current to its child at position index (from a successful
  // FindChild on the same node).
  void StepToChild(std::uint16_t index) {
    parentSlot_ = ChildCell(current_, index);
    current_ = Load32(arena_.data() + parentSlot_);
  }

  // The child of node for c, or 0 when it has none (0 is never a node).
  // The same lookup as FindChild and StepToChild, without the cursor, for
  // the search loop.
  NodeRef ChildOf(NodeRef node, std::uint8_t c) const {
    const std::uint8_t* block = arena_.data() + node;
    std::uint8_t kind = block[2];
    if (kind == kBitmapKind) {
      const std::uint8_t* charSet = block + kHeaderSize;
      if ((charSet[c >> 3] & kBitMaskTable[c]) == 0) return 0;
      return Load32(block + kBitmapHeaderSize + (ChildIndex(c, charSet) - 1u) * kChildSize);
    }
    if (kind != kListKind) return 0;
    const std::uint8_t* entry = block + kHeaderSize;
    const std::uint8_t* end = block + Load16(block);
    for (; entry < end; entry += kListEntrySize) {
      if (*entry == c) return Load32(entry + 1);
    }
    return 0;
  }

  // Calls visit(c, child) for every child of node.
  template <class Visit>
  void ForEachChild(NodeRef node, Visit&& visit) const {
    const std::uint8_t* block = arena_.data() + node;
    if (block[2] == kBitmapKind) {
      const std::uint8_t* charSet = block + kHeaderSize;
      const std::uint8_t* cell = block + kBitmapHeaderSize;
      for (int c = 0; c < 256; ++c) {
        if ((charSet[c >> 3] & kBitMaskTable[c]) == 0) continue;
        visit(static_cast<std::uint8_t>(c), Load32(cell));
        cell += kChildSize;
      }
      return;
    }
    if (block[2] != kListKind) return;
    const std::uint8_t* end = block + Load16(block);
    for (const std::uint8_t* entry = block + kHeaderSize; entry < end; entry += kListEntrySize) {
      visit(*entry, Load32(entry + 1));
    }
  }

  // Finds or adds the child for c under current and steps to it.
  void InsertChar(std::uint8_t c);

  // One search text for LaySorted: its bytes and its rule.
  struct SortedText {
    const std::uint8_t* bytes;
    std::uint32_t length;
    std::uint32_t rule;
  };
  // Lays out the trie afresh, at once, from texts in ascending byte order
  // (equal texts by ascending rule); the trie must hold only its empty root.
  // The nodes come in the order of a depth-first walk, each block sized
  // for its children, none released.  Many texts are laid by threads, as
  // many as the processors allow, each taking the subtrees of some of the
  // root's children.  It is the trie the texts would make
  // inserted one by one but for the blocks' places and a node of 23
  // children, which is a bitmap node here.  Of equal texts the first rule
  // is kept; returns the smallest rule of the others (kNoRule for none).
  // The arena is charged for the blocks alone, as after Compact.
  std::uint32_t LaySorted(std::span<const SortedText> texts);

  // 1-based position of c's child among the children of a bitmap node
  // whose character set is charSet; the bit of c itself does not count.
  static std::uint16_t ChildIndex(std::uint8_t c, const std::uint8_t* charSet) {
    unsigned rank = 1;
    for (unsigned k = 0; k < (c >> 3u); ++k) rank += kBitCountTable[charSet[k]];
    rank += kBitCountTable[charSet[c >> 3] & (kBitMaskTable[c] - 1u)];
    return static_cast<std::uint16_t>(rank);
  }

  NodeRef root() const { return root_; }
  NodeRef current() const { return current_; }
  void SetCurrent(NodeRef node) { current_ = node; }
  std::uint32_t parentSlot() const { return parentSlot_; }
  // The rule id of a node (kNoRule for none).
  std::uint32_t RuleOf(NodeRef node) const { return Load32(arena_.data() + node + 3); }
  void SetRule(NodeRef node, std::uint32_t rule);

  // Introspection for tests and diagnostics.
  std::uint16_t NodeSize(NodeRef node) const { return Load16(arena_.data() + node); }
  std::uint8_t NodeKind(NodeRef node) const { return arena_[node + 2]; }
  // The node a cell (an arena offset from parentSlot) refers to.
  NodeRef CellValue(std::uint32_t cell) const { return Load32(arena_.data() + cell); }
  // Bytes of the arena handed out to blocks so far (released blocks kept for
  // reuse included).
  std::uint32_t ArenaUsed() const { return used_; }
  // The nodes the trie holds (the root included), and whether some path
  // has the byte c: kept as the trie grows, so that the tables built from
  // it need not walk it for them.
  std::size_t NodeCount() const { return nodeCount_; }
  bool ByteUsed(std::uint8_t c) const { return bytesUsed_[c]; }
  // Asks the processor to fetch node's block ahead of its use (the tables
  // built from a large trie visit its nodes in an order known in advance).
  void Prefetch(NodeRef node) const { __builtin_prefetch(arena_.data() + node); }

 private:
  static std::uint16_t Load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
  static void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

  // The arena offset of the cell holding child index (1-based) of node.
  std::uint32_t ChildCell(NodeRef node, std::uint16_t index) const {
    if (arena_[node + 2] == kBitmapKind) {
      return node + kBitmapHeaderSize + (index - 1u) * kChildSize;
    }
    return node + kHeaderSize + (index - 1u) * kListEntrySize + 1u;
  }

  std::uint8_t* At(std::uint32_t offset) { return arena_.data() + offset; }
  NodeRef AllocateBlock(std::uint16_t size);
  void ReleaseBlock(NodeRef block);
  void GrowArena(std::uint32_t needed);
  // Grows the arena to capacity bytes, the growth charged to the heap layer
  // (Failure::OutOfMemory when it cannot be had).  zeroed false: the new
  // bytes are left as they come, for the caller to fill.
  void GrowArenaTo(std::size_t capacity, bool zeroed = true);
  NodeRef NewNode();
  void ConvertToBitmap();
  void WriteHeader(NodeRef block, std::uint16_t size, std::uint8_t kind, std::uint32_t rule);
  // Points the reference to current (parentSlot's cell, or root) at block.
  void PatchReference(NodeRef block);
  void InsertIntoList(std::uint8_t c);
  void InsertIntoBitmap(std::uint8_t c);
  // LaySorted's two passes over the texts under some of the root's
  // children (a Subtrees): the first counts their nodes' children, the
  // second writes their blocks.
  struct Subtrees;
  void CountSubtrees(std::span<const SortedText> texts, std::vector<std::uint32_t>& common,
                     Subtrees& part) const;
  void LaySubtrees(std::span<const SortedText> texts, const std::vector<std::uint32_t>& common,
                   Subtrees& part);

  // The arena: offset 0 is reserved, so that no block sits there and 0 can
  // stand for "no cell".  Its size is the capacity charged to the heap.
  // A byte store grown and shrunk with realloc: a large one is mapped on
  // its own and realloc moves its pages instead of copying them, so that
  // growing never holds the old and the new store at once.  New bytes are
  // zero, as a vector's are.
  class Store {
   public:
    Store() = default;
    ~Store() { std::free(data_); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    // Throws std::bad_alloc when the system has no room (the store is then
    // as it was).
    void Resize(std::size_t size, bool zeroed = true);

   private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
  };
  Store arena_;
  std::uint32_t used_ = 0;
  // Heads of the released blocks by size; each released block holds the
  // offset of the next one of its size right after its size word.
  std::vector<std::uint32_t> freeHeads_;
  std::size_t nodeCount_ = 0;
  std::array<bool, 256> bytesUsed_{};
  NodeRef root_ = 0;
  NodeRef current_ = 0;
  std::uint32_t parentSlot_ = kNoSlot;
};

}  // namespace tev
