#include "rules/pattern_trie.h"

#include <limits>
#include <new>

#include "base/heap.h"
#include "base/failure.h"

namespace tev {
namespace {

// The first arena: room for the reserved byte and a few small nodes.
constexpr std::uint32_t kFirstCapacity = 64;
// The largest block: a bitmap node with all 256 children.
constexpr std::uint32_t kLargestBlock =
    PatternTrie::kBitmapHeaderSize + 256 * PatternTrie::kChildSize;
// Offsets are 32-bit; the arena never grows past this.
constexpr std::uint64_t kArenaLimit = std::numeric_limits<std::uint32_t>::max();

// The length of the common beginning of two texts.
std::uint32_t CommonLength(const PatternTrie::SortedText& a, const PatternTrie::SortedText& b) {
  const std::uint32_t most = a.length < b.length ? a.length : b.length;
  std::uint32_t n = 0;
  while (n < most && a.bytes[n] == b.bytes[n]) ++n;
  return n;
}

}  // namespace

PatternTrie::PatternTrie() { Reset(); }

PatternTrie::~PatternTrie() { heap::Refund(arena_.size()); }

void PatternTrie::Reset() {
  heap::Refund(arena_.size());
  arena_.Resize(0);
  used_ = 1;  // offset 0 stays reserved
  nodeCount_ = 0;
  bytesUsed_ = {};
  freeHeads_.assign(kLargestBlock + 1, 0);
  parentSlot_ = kNoSlot;
  root_ = NewNode();
  current_ = root_;
}

void PatternTrie::Store::Resize(std::size_t size) {
  if (size == 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  void* grown = std::realloc(data_, size);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  if (size > size_) std::memset(data_ + size_, 0, size - size_);
  size_ = size;
}

void PatternTrie::Compact() {
  // A little room stays beyond the last block, as growing leaves it.
  const std::size_t size = std::size_t{used_} + kHeaderSize;
  if (size >= arena_.size()) return;
  heap::Refund(arena_.size() - size);
  arena_.Resize(size);
}

void PatternTrie::SetRule(NodeRef node, std::uint32_t rule) { Store32(At(node + 3), rule); }

// Doubles the arena until needed bytes fit; every growth is charged to the
// heap layer, and a growth that cannot be had is the run's Failure
// OutOfMemory (exit 203).
void PatternTrie::GrowArena(std::uint32_t needed) {
  std::uint64_t capacity = arena_.empty() ? kFirstCapacity : arena_.size();
  while (capacity < needed) capacity *= 2;
  if (capacity > kArenaLimit) capacity = kArenaLimit;
  if (capacity < needed) throw Failure::OutOfMemory();
  GrowArenaTo(capacity);
}

void PatternTrie::GrowArenaTo(std::size_t capacity) {
  const std::size_t growth = capacity - arena_.size();
  if (!heap::Charge(growth)) throw Failure::OutOfMemory();
  try {
    arena_.Resize(capacity);
  } catch (const std::bad_alloc&) {
    heap::Refund(growth);
    throw Failure::OutOfMemory();
  }
}

PatternTrie::NodeRef PatternTrie::AllocateBlock(std::uint16_t size) {
  std::uint32_t reused = freeHeads_[size];
  if (reused != 0) {
    freeHeads_[size] = Load32(At(reused + 3));
    return reused;
  }
  std::uint64_t end = std::uint64_t{used_} + size;
  if (end > kArenaLimit) throw Failure::OutOfMemory();
  if (end > arena_.size()) GrowArena(static_cast<std::uint32_t>(end));
  NodeRef block = used_;
  used_ = static_cast<std::uint32_t>(end);
  return block;
}

// The block keeps its size word; the rule field links it into the free
// list of its size.
void PatternTrie::ReleaseBlock(NodeRef block) {
  std::uint16_t size = NodeSize(block);
  Store32(At(block + 3), freeHeads_[size]);
  freeHeads_[size] = block;
}

void PatternTrie::WriteHeader(NodeRef block, std::uint16_t size, std::uint8_t kind,
                              std::uint32_t rule) {
  Store16(At(block), size);
  *At(block + 2) = kind;
  Store32(At(block + 3), rule);
}

PatternTrie::NodeRef PatternTrie::NewNode() {
  NodeRef node = AllocateBlock(kHeaderSize);
  WriteHeader(node, kHeaderSize, kListKind, kNoRule);
  ++nodeCount_;
  return node;
}

void PatternTrie::PatchReference(NodeRef block) {
  if (parentSlot_ != kNoSlot) Store32(At(parentSlot_), block);
  if (current_ == root_) root_ = block;
}

void PatternTrie::InsertChar(std::uint8_t c) {
  if (NodeKind(current_) == kListKind && NodeSize(current_) >= kConvertSize) {
    ConvertToBitmap();
  }
  std::uint16_t index = 0;
  if (FindChild(c, index)) {
    StepToChild(index);
    return;
  }
  bytesUsed_[c] = true;
  if (NodeKind(current_) == kListKind) {
    InsertIntoList(c);
  } else {
    InsertIntoBitmap(c);
  }
}

// Copies the list node at current into a block one entry larger with
// (c, new child) in its ordered place, then steps to the new child.
void PatternTrie::InsertIntoList(std::uint8_t c) {
  NodeRef old = current_;
  std::uint16_t size = NodeSize(old);
  std::uint32_t n = (size - kHeaderSize) / kListEntrySize;
  std::uint32_t index = 1;
  while (index <= n && *At(old + kHeaderSize + (index - 1) * kListEntrySize) < c) ++index;
  // (FindChild failed, so the entry at index, if any, is greater than c.)

  auto grownSize = static_cast<std::uint16_t>(size + kListEntrySize);
  NodeRef grown = AllocateBlock(grownSize);
  NodeRef child = NewNode();
  std::uint32_t before = (index - 1) * kListEntrySize;
  std::uint32_t after = (n - (index - 1)) * kListEntrySize;
  WriteHeader(grown, grownSize, kListKind, RuleOf(old));
  std::memcpy(At(grown + kHeaderSize), At(old + kHeaderSize), before);
  std::uint32_t entry = grown + kHeaderSize + before;
  *At(entry) = c;
  Store32(At(entry + 1), child);
  std::memcpy(At(entry + kListEntrySize), At(old + kHeaderSize + before), after);

  PatchReference(grown);
  ReleaseBlock(old);
  current_ = child;
  parentSlot_ = entry + 1;
}

// Copies the bitmap node at current into a block one child larger with the
// bit of c set and the new child at its rank, then steps to the new child.
void PatternTrie::InsertIntoBitmap(std::uint8_t c) {
  NodeRef old = current_;
  std::uint16_t size = NodeSize(old);
  std::uint32_t n = (size - kBitmapHeaderSize) / kChildSize;
  std::uint32_t index = ChildIndex(c, At(old + kHeaderSize));

  auto grownSize = static_cast<std::uint16_t>(size + kChildSize);
  NodeRef grown = AllocateBlock(grownSize);
  NodeRef child = NewNode();
  std::uint32_t before = (index - 1) * kChildSize;
  std::uint32_t after = (n - (index - 1)) * kChildSize;
  WriteHeader(grown, grownSize, kBitmapKind, RuleOf(old));
  std::memcpy(At(grown + kHeaderSize), At(old + kHeaderSize), kCharSetSize);
  *At(grown + kHeaderSize + (c >> 3)) |= kBitMaskTable[c];
  std::uint32_t children = grown + kBitmapHeaderSize;
  std::memcpy(At(children), At(old + kBitmapHeaderSize), before);
  std::uint32_t cell = children + before;
  Store32(At(cell), child);
  std::memcpy(At(cell + kChildSize), At(old + kBitmapHeaderSize + before), after);

  PatchReference(grown);
  ReleaseBlock(old);
  current_ = child;
  parentSlot_ = cell;
}

// Replaces the list node at current by a bitmap node with the same children
// and rule.  The entries are in ascending order, so child i of the list is
// the i-th smallest character's child, the place ChildIndex gives it.
void PatternTrie::ConvertToBitmap() {
  NodeRef old = current_;
  std::uint32_t n = (NodeSize(old) - kHeaderSize) / kListEntrySize;
  auto bitmapSize = static_cast<std::uint16_t>(kBitmapHeaderSize + n * kChildSize);
  NodeRef bitmap = AllocateBlock(bitmapSize);
  WriteHeader(bitmap, bitmapSize, kBitmapKind, RuleOf(old));
  std::memset(At(bitmap + kHeaderSize), 0, kCharSetSize);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t entry = old + kHeaderSize + i * kListEntrySize;
    std::uint8_t c = *At(entry);
    *At(bitmap + kHeaderSize + (c >> 3)) |= kBitMaskTable[c];
    std::memcpy(At(bitmap + kBitmapHeaderSize + i * kChildSize), At(entry + 1), kChildSize);
  }
  PatchReference(bitmap);
  ReleaseBlock(old);
  current_ = bitmap;
}

std::uint32_t PatternTrie::LaySorted(std::span<const SortedText> texts) {
  // First pass: the nodes in the order they are met (a depth-first walk,
  // the root first) and the children of each.  Texts equal to the one
  // before them make no node.
  // common[i] is the length text i shares with the text before it, or
  // kEqual when the two are equal.
  constexpr std::uint32_t kEqual = 0xFFFFFFFFu;
  std::vector<std::uint32_t> common(texts.size());
  std::vector<std::uint16_t> children(1, 0);
  std::vector<std::uint32_t> path(1, 0);  // node numbers by depth
  std::uint32_t duplicate = kNoRule;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const SortedText& text = texts[i];
    common[i] = i == 0 ? 0 : CommonLength(texts[i - 1], text);
    if (i > 0 && common[i] == text.length && common[i] == texts[i - 1].length) {
      common[i] = kEqual;
      if (duplicate == kNoRule || text.rule < duplicate) duplicate = text.rule;
      continue;
    }
    path.resize(common[i] + 1);
    for (std::uint32_t depth = common[i]; depth < text.length; ++depth) {
      ++children[path[depth]];
      path.push_back(static_cast<std::uint32_t>(children.size()));
      children.push_back(0);
    }
  }

  // The blocks' places, one after the other from offset 1.
  auto blockSize = [](std::uint32_t n) {
    return static_cast<std::uint16_t>(n < kListLimit ? kHeaderSize + n * kListEntrySize
                                                     : kBitmapHeaderSize + n * kChildSize);
  };
  std::vector<std::uint32_t> place(children.size());
  std::uint64_t end = 1;
  for (std::size_t node = 0; node < children.size(); ++node) {
    place[node] = static_cast<std::uint32_t>(end);
    end += blockSize(children[node]);
  }
  // The arena is sized and charged for the blocks at once, with the little
  // room beyond the last one that Compact leaves.
  const std::uint64_t size = end + kHeaderSize;
  if (size > kArenaLimit) throw Failure::OutOfMemory();
  heap::Refund(arena_.size());
  arena_.Resize(0);
  GrowArenaTo(size);
  used_ = static_cast<std::uint32_t>(end);
  nodeCount_ = children.size();
  for (std::size_t node = 0; node < children.size(); ++node) {
    const std::uint16_t n = children[node];
    WriteHeader(place[node], blockSize(n), n < kListLimit ? kListKind : kBitmapKind, kNoRule);
  }
  root_ = place[0];

  // Second pass: every node's reference in its parent (children are met
  // in ascending order, so each goes to the parent's next cell) and the
  // rules.  next[depth] is the next free cell of the node on the path.
  std::vector<std::uint32_t> next(1, root_ + (children[0] < kListLimit ? kHeaderSize
                                                                       : kBitmapHeaderSize));
  path.assign(1, 0);
  std::uint32_t met = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (common[i] == kEqual) continue;
    const SortedText& text = texts[i];
    path.resize(common[i] + 1);
    next.resize(common[i] + 1);
    for (std::uint32_t depth = common[i]; depth < text.length; ++depth) {
      const std::uint8_t c = text.bytes[depth];
      const std::uint32_t parent = place[path[depth]];
      const std::uint32_t child = place[++met];
      bytesUsed_[c] = true;
      if (NodeKind(parent) == kListKind) {
        *At(next[depth]) = c;
        Store32(At(next[depth] + 1), child);
        next[depth] += kListEntrySize;
      } else {
        *At(parent + kHeaderSize + (c >> 3)) |= kBitMaskTable[c];
        Store32(At(next[depth]), child);
        next[depth] += kChildSize;
      }
      path.push_back(met);
      next.push_back(child + (NodeKind(child) == kListKind ? kHeaderSize : kBitmapHeaderSize));
    }
    SetRule(place[path[text.length]], text.rule);
  }
  ResetCursor();
  return duplicate;
}

}  // namespace tev
