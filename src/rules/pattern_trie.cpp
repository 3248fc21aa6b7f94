#include "rules/pattern_trie.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/heap.h"
#include "base/helper_crew.h"
#include "base/processors.h"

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

void PatternTrie::Store::Resize(std::size_t size, bool zeroed) {
  if (size == 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  void* grown = std::realloc(data_, size);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  if (zeroed && size > size_) std::memset(data_ + size_, 0, size - size_);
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

void PatternTrie::GrowArenaTo(std::size_t capacity, bool zeroed) {
  const std::size_t growth = capacity - arena_.size();
  if (!heap::Charge(growth)) throw Failure::OutOfMemory();
  try {
    arena_.Resize(capacity, zeroed);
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

// The texts [from, to) of LaySorted: those under some of the root's
// children, with the nodes below the root they make (in the order of a
// depth-first walk) and what the whole needs of them.
struct PatternTrie::Subtrees {
  std::size_t from = 0;
  std::size_t to = 0;
  // First pass: the children of each node, the bytes of the root's
  // children among them, the blocks' bytes, the duplicate to report.
  std::vector<std::uint16_t> children;
  std::vector<std::uint8_t> rootBytes;
  std::uint64_t blockBytes = 0;
  std::uint32_t duplicate = kNoRule;
  // Set between the passes: the root's cells before this part's, and the
  // place of its first block.
  std::uint32_t rootCellsBefore = 0;
  std::uint64_t firstPlace = 0;
  // Second pass: the bytes its paths use.
  std::array<bool, 256> bytesUsed{};
};

namespace {

// Texts from which LaySorted lays the trie with threads.
constexpr std::size_t kTextsForThreads = 16384;
// common[i] is the length text i shares with the text before it, or
// kEqual when the two are equal.
constexpr std::uint32_t kEqual = 0xFFFFFFFFu;
// path[0] in a part's node numbers: the root.
constexpr std::uint32_t kRootOfPart = 0xFFFFFFFFu;

std::uint16_t BlockSize(std::uint32_t children) {
  using Trie = PatternTrie;
  return static_cast<std::uint16_t>(children < Trie::kListLimit
                                        ? Trie::kHeaderSize + children * Trie::kListEntrySize
                                        : Trie::kBitmapHeaderSize + children * Trie::kChildSize);
}

// The texts cut into at most parts runs of about equal size, each ending
// where the first byte changes (the empty texts, which come first, go with
// the first run); one empty run for no texts.
std::vector<std::pair<std::size_t, std::size_t>> CutAtFirstBytes(
    std::span<const PatternTrie::SortedText> texts, std::size_t parts) {
  auto first = [&](std::size_t i) { return texts[i].length == 0 ? -1 : int{texts[i].bytes[0]}; };
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  const std::size_t share = texts.size() / parts + 1;
  std::size_t from = 0;
  while (from < texts.size()) {
    std::size_t to = std::min(texts.size(), from + share);
    // On to the last text with that first byte.
    const int value = first(to - 1);
    std::size_t high = texts.size();
    while (to < high) {
      const std::size_t mid = to + (high - to) / 2;
      if (first(mid) == value) {
        to = mid + 1;
      } else {
        high = mid;
      }
    }
    runs.emplace_back(from, to);
    from = to;
  }
  if (runs.empty()) runs.emplace_back(0, 0);
  return runs;
}

}  // namespace

void PatternTrie::CountSubtrees(std::span<const SortedText> texts,
                                std::vector<std::uint32_t>& common, Subtrees& part) const {
  std::vector<std::uint32_t> path(1, kRootOfPart);  // node numbers by depth
  for (std::size_t i = part.from; i < part.to; ++i) {
    const SortedText& text = texts[i];
    common[i] = i == 0 ? 0 : CommonLength(texts[i - 1], text);
    if (i > 0 && common[i] == text.length && common[i] == texts[i - 1].length) {
      common[i] = kEqual;
      if (part.duplicate == kNoRule || text.rule < part.duplicate) part.duplicate = text.rule;
      continue;
    }
    path.resize(common[i] + 1);
    for (std::uint32_t depth = common[i]; depth < text.length; ++depth) {
      if (depth == 0) {
        part.rootBytes.push_back(text.bytes[0]);
      } else {
        ++part.children[path[depth]];
      }
      path.push_back(static_cast<std::uint32_t>(part.children.size()));
      part.children.push_back(0);
    }
  }
  for (const std::uint16_t n : part.children) part.blockBytes += BlockSize(n);
}

void PatternTrie::LaySubtrees(std::span<const SortedText> texts,
                              const std::vector<std::uint32_t>& common, Subtrees& part) {
  // The part's bytes of the arena, which LaySorted leaves unfilled: each
  // part's memory is first touched by the thread that lays it.
  std::memset(At(static_cast<std::uint32_t>(part.firstPlace)), 0, part.blockBytes);
  // The blocks' places, one after the other.
  std::vector<std::uint32_t> place(part.children.size());
  std::uint64_t end = part.firstPlace;
  for (std::size_t node = 0; node < part.children.size(); ++node) {
    const std::uint16_t n = part.children[node];
    place[node] = static_cast<std::uint32_t>(end);
    WriteHeader(place[node], BlockSize(n), n < kListLimit ? kListKind : kBitmapKind, kNoRule);
    end += BlockSize(n);
  }
  // Every node's reference in its parent (children are met in ascending
  // order, so each goes to the parent's next cell) and the rules.
  // next[depth] is the next free cell of the node on the path.  The root's
  // character set is left to LaySorted: the parts share its bytes.
  const bool rootIsList = NodeKind(root_) == kListKind;
  std::vector<std::uint32_t> next(
      1, root_ + (rootIsList ? kHeaderSize + part.rootCellsBefore * kListEntrySize
                             : kBitmapHeaderSize + part.rootCellsBefore * kChildSize));
  std::vector<std::uint32_t> path(1, kRootOfPart);
  std::uint32_t met = 0;
  for (std::size_t i = part.from; i < part.to; ++i) {
    if (common[i] == kEqual) continue;
    const SortedText& text = texts[i];
    path.resize(common[i] + 1);
    next.resize(common[i] + 1);
    for (std::uint32_t depth = common[i]; depth < text.length; ++depth) {
      const std::uint8_t c = text.bytes[depth];
      const std::uint32_t parent = depth == 0 ? root_ : place[path[depth]];
      const std::uint32_t child = place[met];
      part.bytesUsed[c] = true;
      if (NodeKind(parent) == kListKind) {
        *At(next[depth]) = c;
        Store32(At(next[depth] + 1), child);
        next[depth] += kListEntrySize;
      } else {
        if (depth > 0) *At(parent + kHeaderSize + (c >> 3)) |= kBitMaskTable[c];
        Store32(At(next[depth]), child);
        next[depth] += kChildSize;
      }
      path.push_back(met++);
      next.push_back(child + (NodeKind(child) == kListKind ? kHeaderSize : kBitmapHeaderSize));
    }
    SetRule(text.length == 0 ? root_ : place[path[text.length]], text.rule);
  }
}

std::uint32_t PatternTrie::LaySorted(std::span<const SortedText> texts) {
  const std::size_t processors =
      texts.size() < kTextsForThreads ? 1 : static_cast<std::size_t>(UsableProcessors());
  std::vector<Subtrees> parts;
  for (const auto& [from, to] : CutAtFirstBytes(texts, processors)) {
    parts.emplace_back();
    parts.back().from = from;
    parts.back().to = to;
  }
  std::vector<std::uint32_t> common(texts.size());

  // Each pass takes part k on crew thread k (part 0, and any part no
  // thread took, on this one); between them this thread lays out the root
  // and sizes the arena.
  {
    HelperWork counting(parts.size(), [&](std::size_t k) { CountSubtrees(texts, common, parts[k]); });
    CountSubtrees(texts, common, parts[0]);
    counting.Finish();
  }
  // The root first, at offset 1, then each part's blocks.
  std::uint32_t rootChildren = 0;
  for (const Subtrees& part : parts) rootChildren += static_cast<std::uint32_t>(part.rootBytes.size());
  std::uint64_t end = 1 + BlockSize(rootChildren);
  std::size_t nodes = 1;
  std::uint32_t cellsBefore = 0;
  for (Subtrees& part : parts) {
    part.rootCellsBefore = cellsBefore;
    part.firstPlace = end;
    cellsBefore += static_cast<std::uint32_t>(part.rootBytes.size());
    end += part.blockBytes;
    nodes += part.children.size();
  }
  // The arena is sized and charged for the blocks at once, with the little
  // room beyond the last one that Compact leaves.
  const std::uint64_t size = end + kHeaderSize;
  if (size > kArenaLimit) throw Failure::OutOfMemory();
  heap::Refund(arena_.size());
  arena_.Resize(0);
  GrowArenaTo(size, false);
  std::memset(At(0), 0, 1 + BlockSize(rootChildren));
  std::memset(At(static_cast<std::uint32_t>(end)), 0, size - end);
  used_ = static_cast<std::uint32_t>(end);
  nodeCount_ = nodes;
  root_ = 1;
  const bool rootIsList = rootChildren < kListLimit;
  WriteHeader(root_, BlockSize(rootChildren), rootIsList ? kListKind : kBitmapKind, kNoRule);
  if (!rootIsList) {
    for (const Subtrees& part : parts) {
      for (const std::uint8_t c : part.rootBytes) *At(root_ + kHeaderSize + (c >> 3)) |= kBitMaskTable[c];
    }
  }
  {
    HelperWork laying(parts.size(), [&](std::size_t k) { LaySubtrees(texts, common, parts[k]); });
    LaySubtrees(texts, common, parts[0]);
    laying.Finish();
  }
  std::uint32_t duplicate = kNoRule;
  for (const Subtrees& part : parts) {
    if (part.duplicate != kNoRule && (duplicate == kNoRule || part.duplicate < duplicate)) {
      duplicate = part.duplicate;
    }
    for (int c = 0; c < 256; ++c) bytesUsed_[c] = bytesUsed_[c] || part.bytesUsed[c];
  }
  ResetCursor();
  return duplicate;
}

}  // namespace tev
