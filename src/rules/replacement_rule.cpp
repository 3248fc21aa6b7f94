#include "rules/replacement_rule.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/failure.h"
#include "base/heap.h"
#include "base/helper_crew.h"
#include "base/processors.h"
#include "rules/pattern_trie.h"
#include "rules/texts.h"

namespace tev {
namespace {

// The heap room of one record as laid out in a list's memory: offset(4),
// confirm mode(1), operator(1), value(2) and three text references(4 each).
constexpr std::size_t kRecordBytes = 20;

// The first eight bytes of the text of length bytes at begin (in a buffer
// of size bytes) as a big-endian number, padded with zeros.  Eight bytes
// are read at once where the buffer holds them, those beyond the text
// masked off.
std::uint64_t HeadOf(const std::uint8_t* bytes, std::size_t size, std::uint32_t begin,
                     std::uint32_t length) {
  const std::uint32_t count = std::min<std::uint32_t>(length, 8);
  if (count == 0) return 0;
  std::uint64_t head = 0;
  std::memcpy(&head, bytes + begin, begin + std::size_t{8} <= size ? 8 : count);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  return count == 8 ? head : head & ~(~std::uint64_t{0} >> (8 * count));
}

// The items make(0), ..., make(count - 1), sorted by less; each has
// heads[0], whose top sixteen bits order it before anything else.  A large
// set is made straight into its places dealt by those bits (counted first,
// with the items made twice), so that it lies in runs of neighbouring
// values; the runs are then sorted by threads at once, as many as the
// processors allow (the calling thread alone where no thread can be had).
template <class Item, class Make, class Less>
std::vector<Item, NoFillAllocator<Item>> SortedInPieces(std::size_t count, Make make, Less less) {
  constexpr std::size_t kLeastForThreads = 16384;
  std::vector<Item, NoFillAllocator<Item>> items;
  const int processors = count < kLeastForThreads ? 1 : UsableProcessors();
  if (processors < 2) {
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.push_back(make(i));
    std::sort(items.begin(), items.end(), less);
    return items;
  }
  auto top = [](const Item& item) { return static_cast<std::size_t>(item.heads[0] >> 48); };
  std::vector<std::uint32_t> starts(65537, 0);
  for (std::size_t i = 0; i < count; ++i) ++starts[top(make(i)) + 1];
  for (std::size_t value = 1; value < starts.size(); ++value) starts[value] += starts[value - 1];
  items.resize(count);
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      const Item item = make(i);
      items[next[top(item)]++] = item;
    }
  }
  // Runs of whole values, each of about a quarter of a thread's share.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  const std::size_t share = count / (static_cast<std::size_t>(processors) * 4) + 1;
  std::uint32_t runStart = 0;
  for (std::size_t value = 1; value < starts.size(); ++value) {
    if (starts[value] - runStart >= share || value + 1 == starts.size()) {
      if (starts[value] > runStart) runs.emplace_back(runStart, starts[value]);
      runStart = starts[value];
    }
  }
  std::atomic<std::size_t> taken{0};
  auto sortRuns = [&] {
    for (std::size_t run; (run = taken.fetch_add(1)) < runs.size();) {
      std::sort(items.begin() + runs[run].first, items.begin() + runs[run].second, less);
    }
  };
  HelperWork helpers(std::min(static_cast<std::size_t>(processors), runs.size()),
                     [&](std::size_t) { sortRuns(); });
  sortRuns();
  helpers.Finish();
  return items;
}

}  // namespace

RuleSet::~RuleSet() { heap::Refund(kRecordBytes * rules_.size()); }

void RuleSet::Attach(std::string_view replacementText, std::int32_t resumeOffset,
                     std::int16_t conditionValue, char conditionOp, char confirmMode,
                     std::string_view questionText, std::string_view messageText,
                     const ShownText& ruleLabel) {
  PatternTrie& trie = trie_;
  if (trie.RuleOf(trie.current()) != PatternTrie::kNoRule) {
    throw Failure::ListError(ShownText{std::string(rule_texts::kDuplicate.view())}, ruleLabel);
  }
  if (!heap::Charge(kRecordBytes)) throw Failure::OutOfMemory();
  ReplacementRule& rule = rules_.emplace_back();
  trie.SetRule(trie.current(), Count());
  Store(rule, replacementText, resumeOffset, conditionValue, conditionOp, confirmMode,
        questionText, messageText);
  trie.ResetCursor();
}

void RuleSet::Store(ReplacementRule& rule, std::string_view replacementText,
                    std::int32_t resumeOffset, std::int16_t conditionValue, char conditionOp,
                    char confirmMode, std::string_view questionText,
                    std::string_view messageText) {
  rule.resumeOffset = resumeOffset;
  rule.confirmMode = confirmMode;
  rule.replacementText = texts_.Store(replacementText);
  rule.questionText = texts_.Store(questionText);
  rule.messageText = texts_.Store(messageText);
  rule.conditionOp = conditionOp;
  rule.conditionValue = conditionValue;
  if (conditionOp != ' ') anyCondition_ = true;
  largestMoveForward_ = std::max(largestMoveForward_, resumeOffset);
  largestMoveBack_ = std::max(largestMoveBack_, -std::int64_t{resumeOffset});
  if (confirmMode == 'Y' || confirmMode == 'N') anyAsks_ = true;
}

void RuleSet::BeginGathering() {
  gathering_ = true;
  firstGathered_ = Count() + 1;
  gatheredBytes_.clear();
  gathered_.clear();
}

void RuleSet::AttachGathered(std::string_view replacementText, std::int32_t resumeOffset,
                             std::int16_t conditionValue, char conditionOp, char confirmMode,
                             std::string_view questionText, std::string_view messageText,
                             std::uint64_t labelKey) {
  if (!heap::Charge(kRecordBytes)) throw Failure::OutOfMemory();
  if (gatheredBytes_.size() > 0xFFFFFFFFu) throw Failure::OutOfMemory();
  ReplacementRule& rule = rules_.emplace_back();
  gathered_.push_back({static_cast<std::uint32_t>(gatheredBytes_.size()), labelKey});
  Store(rule, replacementText, resumeOffset, conditionValue, conditionOp, confirmMode,
        questionText, messageText);
}

std::size_t RuleSet::MakePlainRoom(std::size_t count, std::size_t searchBytes) {
  const std::size_t searchAt = gatheredBytes_.size();
  if (searchAt + searchBytes > 0xFFFFFFFFu) throw Failure::OutOfMemory();
  if (!heap::Charge(kRecordBytes * count)) throw Failure::OutOfMemory();
  plainRoom_ = rules_.size();
  plainSearchAt_ = searchAt;
  rules_.resize(rules_.size() + count);
  gathered_.resize(gathered_.size() + count);
  gatheredBytes_.resize(searchAt + searchBytes);
  return searchAt;
}

void RuleSet::SetPlain(std::size_t index, std::size_t searchAt, std::string_view searchText,
                       std::string_view replacementText, std::uint64_t labelKey,
                       TextPool& texts) {
  std::memcpy(gatheredBytes_.data() + searchAt, searchText.data(), searchText.size());
  const std::size_t rule = plainRoom_ + index;
  gathered_[rule - (firstGathered_ - 1)] = {
      static_cast<std::uint32_t>(searchAt + searchText.size()), labelKey};
  ReplacementRule& record = rules_[rule];
  record.replacementText = texts.Store(replacementText);
  record.questionText = texts.Store({});
  record.messageText = texts.Store({});
}

void RuleSet::DropPlainRoom() {
  heap::Refund(kRecordBytes * (rules_.size() - plainRoom_));
  rules_.resize(plainRoom_);
  gathered_.resize(plainRoom_ - (firstGathered_ - 1));
  gatheredBytes_.resize(plainSearchAt_);
}

void RuleSet::AdoptPlainTexts(TextPool& texts) {
  if (!texts_.Adopt(texts)) throw Failure::OutOfMemory();
}

std::optional<std::uint64_t> RuleSet::LayGathered() {
  gathering_ = false;
  // The texts in ascending byte order, equal ones by rule.  Most texts
  // differ within their first sixteen bytes, so these are compared first
  // as two numbers (big-endian, padded with zeros: where the numbers
  // differ, so do the texts, in the same order).
  struct Keyed {
    std::uint64_t heads[2];
    std::uint32_t begin;
    std::uint32_t length;
    std::uint32_t index;
  };
  const std::uint8_t* bytes = gatheredBytes_.data();
  const std::size_t size = gatheredBytes_.size();
  auto beginOf = [this](std::size_t i) { return i == 0 ? 0 : gathered_[i - 1].end; };
  auto make = [&](std::size_t i) {
    const std::uint32_t begin = beginOf(i);
    const std::uint32_t length = gathered_[i].end - begin;
    Keyed k;
    k.heads[0] = HeadOf(bytes, size, begin, length);
    k.heads[1] = length > 8 ? HeadOf(bytes, size, begin + 8, length - 8) : 0;
    k.begin = begin;
    k.length = length;
    k.index = static_cast<std::uint32_t>(i);
    return k;
  };
  auto less = [bytes](const Keyed& a, const Keyed& b) {
    if (a.heads[0] != b.heads[0]) return a.heads[0] < b.heads[0];
    if (a.heads[1] != b.heads[1]) return a.heads[1] < b.heads[1];
    const std::uint32_t common = std::min(a.length, b.length);
    if (common > 16) {
      const int order = std::memcmp(bytes + a.begin + 16, bytes + b.begin + 16, common - 16);
      if (order != 0) return order < 0;
    }
    if (a.length != b.length) return a.length < b.length;
    return a.index < b.index;
  };
  auto keyed = SortedInPieces<Keyed>(gathered_.size(), make, less);
  // The texts copied in that order, so that the trie is laid from bytes
  // that follow one another.
  ByteBuffer sorted(gatheredBytes_.size());
  std::vector<PatternTrie::SortedText> texts;
  texts.reserve(keyed.size());
  std::uint8_t* to = sorted.data();
  for (const Keyed& k : keyed) {
    if (k.length > 0) std::memcpy(to, bytes + k.begin, k.length);  // (no buffer when all are empty)
    texts.push_back({to, k.length, firstGathered_ + k.index});
    to += k.length;
  }
  keyed = {};
  gatheredBytes_ = {};
  const std::uint32_t duplicate = trie_.LaySorted(texts);
  std::optional<std::uint64_t> label;
  if (duplicate != PatternTrie::kNoRule) label = gathered_[duplicate - firstGathered_].labelKey;
  gathered_ = {};
  return label;
}

}  // namespace tev
