#include "engine/walk_table.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace tev {
namespace {

// Which states are taken, and where the children of the next node can go.
// States are handed out lowest first, so the states of the nodes near the
// root, which every walk visits, lie close together.
class StatePlacer {
 public:
  StatePlacer() {
    for (std::uint32_t s = 0; s <= WalkTable::kRoot; ++s) Take(s);
  }

  bool IsTaken(std::uint32_t s) const {
    return s / 64 < taken_.size() && ((taken_[s / 64] >> (s % 64)) & 1) != 0;
  }
  void Take(std::uint32_t s) {
    if (s / 64 >= taken_.size()) taken_.resize(s / 64 + 1 + taken_.size() / 2, 0);
    taken_[s / 64] |= std::uint64_t{1} << (s % 64);
    if (s >= end_) end_ = s + 1;
  }

  // A base at which every class in classes (ascending, not empty) finds its
  // state free.  After a bounded search among the free states the base is
  // taken beyond every state in use, so placing stays linear.
  std::uint32_t FindBase(const std::vector<std::uint8_t>& classes) {
    firstFree_ = NextFree(firstFree_);
    std::uint32_t s = firstFree_;
    for (int tries = 0; tries < kMaxTries && s < end_; ++tries, s = NextFree(s + 1)) {
      const std::uint32_t base = s - classes[0];
      if (AllFree(base, classes)) return base;
    }
    return std::max(s, end_) - classes[0];
  }

 private:
  static constexpr int kMaxTries = 64;

  bool AllFree(std::uint32_t base, const std::vector<std::uint8_t>& classes) const {
    for (std::uint8_t k : classes) {
      if (IsTaken(base + k)) return false;
    }
    return true;
  }
  // The first free state from s on.
  std::uint32_t NextFree(std::uint32_t s) const {
    for (std::size_t word = s / 64; word < taken_.size(); ++word) {
      std::uint64_t free = ~taken_[word];
      if (word == s / 64) free &= ~std::uint64_t{0} << (s % 64);
      if (free != 0) return static_cast<std::uint32_t>(word * 64 + std::countr_zero(free));
    }
    return std::max<std::uint32_t>(s, static_cast<std::uint32_t>(taken_.size() * 64));
  }

  std::vector<std::uint64_t> taken_;
  std::uint32_t firstFree_ = WalkTable::kRoot + 1;
  std::uint32_t end_ = 0;  // one past the highest state in use
};

struct Placed {
  PatternTrie::NodeRef node;
  std::uint32_t state;
  std::uint32_t depth;
};

// Numbers the bytes the trie's paths use.
void NumberClasses(const PatternTrie& trie, WalkTable& table) {
  std::uint32_t next = 1;
  for (int c = 0; c < 256; ++c) {
    if (trie.ByteUsed(static_cast<std::uint8_t>(c))) table.classOf[c] = static_cast<std::uint8_t>(next++);
  }
}

// Grows the arrays to hold state s and every state a step from it can
// reach (base + 255).  They were sized for the trie at the start, and the
// states fill them densely, so growing is rare and by small steps: large
// lists do not pay for half-empty arrays.
void Reserve(WalkTable& table, std::size_t size) {
  if (size <= table.entries.size()) return;
  const std::size_t grown = std::max(size, table.entries.size() + table.entries.size() / 8);
  table.entries.resize(grown, WalkTable::kDeadEntry);
  table.ruleAt.resize(grown, PatternTrie::kNoRule);
}

// The nodes still to be placed, breadth first.  Those placed are dropped
// from the front now and then, so that the queue holds about one level of
// the trie, not the whole trie.
class PlacingQueue {
 public:
  explicit PlacingQueue(Placed first) : items_{first} {}
  bool Empty() const { return next_ == items_.size(); }
  // The next node; the one kAhead places later is fetched meanwhile (a
  // large trie's blocks are far apart, and each costs a trip to memory).
  Placed Pop(const PatternTrie& trie) {
    if (next_ >= kCompactAt && 2 * next_ >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(next_));
      next_ = 0;
    }
    if (next_ + kAhead < items_.size()) trie.Prefetch(items_[next_ + kAhead].node);
    return items_[next_++];
  }
  void Push(Placed item) { items_.push_back(item); }

 private:
  static constexpr std::size_t kCompactAt = 4096;
  static constexpr std::size_t kAhead = 16;
  std::vector<Placed> items_;
  std::size_t next_ = 0;
};

// The state's parent; its rule comes when it is taken from the queue.
void SetParent(WalkTable& table, std::uint32_t state, std::uint32_t parent) {
  table.entries[state] = WalkTable::Entry{parent} << 32;
}

void SetRule(WalkTable& table, const PatternTrie& trie, Placed placed) {
  const std::uint32_t rule = trie.RuleOf(placed.node);
  if (rule != PatternTrie::kNoRule) table.entries[placed.state] |= WalkTable::Entry{1} << 63;
  table.ruleAt[placed.state] = rule;
}

}  // namespace

WalkTable BuildWalkTable(const PatternTrie& trie) {
  WalkTable table;
  NumberClasses(trie, table);
  const std::size_t nodes = trie.NodeCount();
  Reserve(table, WalkTable::kRoot + 256 + 1 + nodes + nodes / 16);
  SetParent(table, WalkTable::kRoot, WalkTable::kNoParent);

  // Breadth first: every node's children get their states together.
  StatePlacer placer;
  PlacingQueue queue({trie.root(), WalkTable::kRoot, 0});
  std::vector<std::uint8_t> classes;
  std::vector<PatternTrie::NodeRef> children;
  std::vector<std::pair<std::uint8_t, PatternTrie::NodeRef>> kids;  // by class
  while (!queue.Empty()) {
    const Placed parent = queue.Pop(trie);
    SetRule(table, trie, parent);
    classes.clear();
    children.clear();
    trie.ForEachChild(parent.node, [&](std::uint8_t c, PatternTrie::NodeRef child) {
      kids.push_back({table.classOf[c], child});
    });
    if (kids.empty()) continue;  // base 0: every step leads to the dead state
    std::sort(kids.begin(), kids.end());
    for (const auto& [cls, child] : kids) {
      classes.push_back(cls);
      children.push_back(child);
    }
    kids.clear();
    const std::uint32_t base = placer.FindBase(classes);
    Reserve(table, std::size_t{base} + 256 + 1);
    table.entries[parent.state] |= base;
    for (std::size_t j = 0; j < children.size(); ++j) {
      const Placed child{children[j], base + classes[j], parent.depth + 1};
      placer.Take(child.state);
      SetParent(table, child.state, parent.state);
      queue.Push(child);
      table.maxDepth = std::max(table.maxDepth, child.depth);
    }
  }
  return table;
}

}  // namespace tev
