#include "engine/walk_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>
#include <vector>

#include "base/helper_crew.h"
#include "base/processors.h"

namespace tev {
namespace {

// Which states are taken, and where the children of the next node can go.
// States are handed out lowest first, so the states of the nodes near the
// root, which every walk visits, lie close together.
class StatePlacer {
 public:
  // States below reserved are taken from the start.
  explicit StatePlacer(std::uint32_t reserved) : firstFree_(reserved) {
    for (std::uint32_t s = 0; s < reserved; ++s) Take(s);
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
  // (In a part's numbers the base may lie below 0: its first class's state
  // is at least 0.)
  std::int64_t FindBase(const std::vector<std::uint8_t>& classes) {
    firstFree_ = NextFree(firstFree_);
    std::uint32_t s = firstFree_;
    for (int tries = 0; tries < kMaxTries && s < end_; ++tries, s = NextFree(s + 1)) {
      const std::int64_t base = std::int64_t{s} - classes[0];
      if (AllFree(base, classes)) return base;
    }
    return std::int64_t{std::max(s, end_)} - classes[0];
  }
  std::uint32_t End() const { return end_; }

 private:
  static constexpr int kMaxTries = 64;

  bool AllFree(std::int64_t base, const std::vector<std::uint8_t>& classes) const {
    for (std::uint8_t k : classes) {
      if (base + k < 0 || IsTaken(static_cast<std::uint32_t>(base + k))) return false;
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
  std::uint32_t firstFree_;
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
  explicit PlacingQueue(std::vector<Placed> first) : items_(std::move(first)) {}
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

// The states that stand for a part's top nodes (whose states lie outside
// the part) in the part's own table: the first top's, the next top's, ...
// down from here.
constexpr std::uint32_t kOutside = WalkTable::kNoParent - 1;
constexpr std::uint32_t kMostTops = 1u << 20;
// Added to the bases in a part's table, where they may lie below 0; a
// base of 0 stays the leaves' mark.
constexpr std::uint32_t kPartBias = 256;

// Places the nodes first and those below them into table, breadth first:
// every node's children get their states together.  A first node whose
// state is kOutside - i (a part's top) lies outside table: its children
// are placed, its base (with bias) goes to outsideBases[i], and its rule
// is left alone.  Stored bases have bias added (0 for a leaf).  Nodes of
// depth stopAt are placed without their children and go to stopped, in
// the order placed.
void PlaceBreadthFirst(const PatternTrie& trie, const std::array<std::uint8_t, 256>& classOf,
                       std::vector<Placed> first, std::uint32_t bias, StatePlacer& placer,
                       WalkTable& table, std::vector<std::uint32_t>* outsideBases = nullptr,
                       std::uint32_t stopAt = UINT32_MAX, std::vector<Placed>* stopped = nullptr) {
  PlacingQueue queue(std::move(first));
  std::vector<std::uint8_t> classes;
  std::vector<PatternTrie::NodeRef> children;
  std::vector<std::pair<std::uint8_t, PatternTrie::NodeRef>> kids;  // by class
  while (!queue.Empty()) {
    const Placed parent = queue.Pop(trie);
    const bool outside = parent.state > kOutside - kMostTops && parent.state <= kOutside;
    if (!outside) SetRule(table, trie, parent);
    if (parent.depth == stopAt) {
      stopped->push_back(parent);
      continue;
    }
    classes.clear();
    children.clear();
    trie.ForEachChild(parent.node, [&](std::uint8_t c, PatternTrie::NodeRef child) {
      kids.push_back({classOf[c], child});
    });
    if (kids.empty()) continue;  // base 0: every step leads to the dead state
    std::sort(kids.begin(), kids.end());
    for (const auto& [cls, child] : kids) {
      classes.push_back(cls);
      children.push_back(child);
    }
    kids.clear();
    const std::int64_t base = placer.FindBase(classes);
    Reserve(table, static_cast<std::size_t>(std::max<std::int64_t>(base + 256 + 1, 0)));
    const auto stored = static_cast<std::uint32_t>(base + bias);
    if (outside) {
      (*outsideBases)[kOutside - parent.state] = stored;
    } else {
      table.entries[parent.state] |= stored;
    }
    for (std::size_t j = 0; j < children.size(); ++j) {
      const Placed child{children[j], static_cast<std::uint32_t>(base + classes[j]), parent.depth + 1};
      placer.Take(child.state);
      SetParent(table, child.state, parent.state);
      queue.Push(child);
      table.maxDepth = std::max(table.maxDepth, child.depth);
    }
  }
}

// Trie nodes from which the table is built by threads.
constexpr std::size_t kNodesForThreads = 65536;
// The depth of the parts' top nodes: the levels above are placed first.
// (The root's grandchildren: some hundreds, no one's subtree large.)
constexpr std::uint32_t kTopDepth = 2;
// Parts for each thread: each a run of top nodes, taken in turn.
constexpr std::size_t kPartsPerThread = 4;

// The part of a large trie below a run of top nodes: placed in a table of
// its own, then moved into the whole one at its offset.
struct Part {
  std::vector<Placed> tops;  // state: each top's state in the whole table
  std::vector<std::uint32_t> topBases;  // with kPartBias; 0: a leaf
  WalkTable table;
  std::uint32_t size = 0;  // the states it took
  std::uint32_t at = 0;    // its state 0's state in the whole table
};

// Moves part's states into table at part.at: bases and parents shifted
// there, the tops' children given their top's state as their parent.
void MoveInto(Part& part, WalkTable& table) {
  for (std::uint32_t s = 0; s < part.size; ++s) {
    const WalkTable::Entry e = part.table.entries[s];
    WalkTable::Entry moved = WalkTable::kDeadEntry;
    const std::uint32_t check = WalkTable::CheckOf(e);
    if (check != WalkTable::kNoParent) {
      const std::uint32_t parent =
          check > kOutside - kMostTops ? part.tops[kOutside - check].state : check + part.at;
      const std::uint32_t base = WalkTable::BaseOf(e) == 0 ? 0 : WalkTable::BaseOf(e) - kPartBias + part.at;
      moved = (e & WalkTable::Entry{1} << 63) | WalkTable::Entry{parent} << 32 | base;
    }
    table.entries[part.at + s] = moved;
    table.ruleAt[part.at + s] = part.table.ruleAt[s];
  }
  part.table = {};
}

// The levels above kTopDepth are placed first, as the build of a small
// table places them; the subtrees of each run of top nodes are then
// placed by one of the threads in a table of its own, and the tables are
// moved into the whole one after each other.  False where no node has
// that depth.
bool BuildInParts(const PatternTrie& trie, WalkTable& table) {
  Reserve(table, WalkTable::kRoot + 256 + 1 + 4096);
  SetParent(table, WalkTable::kRoot, WalkTable::kNoParent);
  StatePlacer placer(WalkTable::kRoot + 1);
  std::vector<Placed> tops;
  PlaceBreadthFirst(trie, table.classOf, {{trie.root(), WalkTable::kRoot, 0}}, 0, placer, table,
                    nullptr, kTopDepth, &tops);
  if (tops.empty()) return false;
  const std::size_t threads = static_cast<std::size_t>(UsableProcessors());
  const std::size_t count = std::min(tops.size(), kPartsPerThread * threads);
  std::vector<Part> parts(count);
  for (std::size_t j = 0; j < count; ++j) {
    parts[j].tops.assign(tops.begin() + static_cast<std::ptrdiff_t>(tops.size() * j / count),
                         tops.begin() + static_cast<std::ptrdiff_t>(tops.size() * (j + 1) / count));
  }

  // Both passes take the parts in turn, on this thread and the crew's:
  // placing them, and after the offsets are known, moving them into the
  // whole table.
  std::atomic<std::size_t> nextPlace{0};
  auto place = [&](std::size_t) {
    for (std::size_t j; (j = nextPlace.fetch_add(1)) < parts.size();) {
      Part& part = parts[j];
      std::vector<Placed> first;
      for (std::size_t i = 0; i < part.tops.size(); ++i) {
        first.push_back({part.tops[i].node, kOutside - static_cast<std::uint32_t>(i), kTopDepth});
      }
      part.topBases.assign(part.tops.size(), 0);
      StatePlacer own(0);
      Reserve(part.table, trie.NodeCount() / parts.size() + 512);
      PlaceBreadthFirst(trie, table.classOf, std::move(first), kPartBias, own, part.table,
                        &part.topBases);
      part.size = own.End();
    }
  };
  {
    HelperWork placing(std::min(threads, parts.size()), place);
    place(0);
    placing.Finish();
  }
  std::uint32_t end = placer.End();
  for (Part& part : parts) {
    part.at = end;
    end += part.size;
    table.maxDepth = std::max(table.maxDepth, part.table.maxDepth);
    for (std::size_t i = 0; i < part.tops.size(); ++i) {
      if (part.topBases[i] != 0) table.entries[part.tops[i].state] |= part.topBases[i] - kPartBias + part.at;
    }
  }
  // The parts' states are written as they are moved (from the upper
  // levels' end on, one after the other); the states beyond, here.
  const std::size_t size = std::size_t{end} + 256 + 1;
  table.entries.resize(size);
  table.ruleAt.resize(size);
  std::fill(table.entries.begin() + end, table.entries.end(), WalkTable::kDeadEntry);
  std::fill(table.ruleAt.begin() + end, table.ruleAt.end(), PatternTrie::kNoRule);
  std::atomic<std::size_t> nextMove{0};
  auto move = [&](std::size_t) {
    for (std::size_t j; (j = nextMove.fetch_add(1)) < parts.size();) MoveInto(parts[j], table);
  };
  HelperWork moving(std::min(threads, parts.size()), move);
  move(0);
  moving.Finish();
  return true;
}

}  // namespace

WalkTable BuildWalkTable(const PatternTrie& trie) {
  WalkTable table;
  NumberClasses(trie, table);
  const std::size_t nodes = trie.NodeCount();
  if (nodes >= kNodesForThreads && UsableProcessors() > 1 && BuildInParts(trie, table)) return table;
  Reserve(table, WalkTable::kRoot + 256 + 1 + nodes + nodes / 16);
  SetParent(table, WalkTable::kRoot, WalkTable::kNoParent);
  StatePlacer placer(WalkTable::kRoot + 1);
  PlaceBreadthFirst(trie, table.classOf, {{trie.root(), WalkTable::kRoot, 0}}, 0, placer, table);
  return table;
}

}  // namespace tev
