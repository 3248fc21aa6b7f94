// ReplacementRule: everything of one list rule except its search text,
// which is the path from the trie's root to the node carrying the rule;
// RuleSet: the rules of a run.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/conversions.h"
#include "base/shown_text.h"
#include "base/text_pool.h"
#include "rules/pattern_trie.h"

namespace tev {

struct ReplacementRule {
  std::int32_t resumeOffset = 0;  // move after the replacement
  char confirmMode = ' ';         // ' ' replace, 'Y'/'N' ask, '-' never
  char conditionOp = ' ';         // ' ' none, or '=', '#', '<', '>'
  std::int16_t conditionValue = 0;
  HeapString replacementText = nullptr;
  HeapString questionText = nullptr;
  HeapString messageText = nullptr;
};

// Whether a column condition holds for column (the column of a match's
// first character + 1): op is ' ' for none (it always holds), or '>', '<',
// '=' or '#' (not equal) against value.
inline bool ConditionHolds(char op, std::int16_t value, std::int16_t column) {
  switch (op) {
    case '>': return column > value;
    case '<': return column < value;
    case '=': return column == value;
    case '#': return column != value;
    default: return true;
  }
}

// The rules of a run: the trie of their search texts and one record per
// rule, kept in the order attached (a node's rule is the record's id, 1 for
// the first rule, 0 for none).  The run owns it and hands it to the list
// parser and the engine.  Records, their heap strings and the trie's arena
// are charged to the heap layer and given back when the set goes.
class RuleSet {
 public:
  RuleSet() = default;
  RuleSet(const RuleSet&) = delete;
  RuleSet& operator=(const RuleSet&) = delete;
  ~RuleSet();

  PatternTrie& trie() { return trie_; }
  const PatternTrie& trie() const { return trie_; }

  // The rule with the given id (ids start at 1; 0 is "no rule").
  ReplacementRule& At(std::uint32_t id) { return rules_[id - 1]; }
  const ReplacementRule& At(std::uint32_t id) const { return rules_[id - 1]; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(rules_.size()); }
  // True when any rule carries a column condition.
  bool AnyHasCondition() const { return anyCondition_; }
  // True when any rule moves the position back after its replacement.
  bool AnyMovesBack() const { return largestMoveBack_ > 0; }
  // The largest moves forward and back after a replacement, in
  // characters (0 when none moves that way).
  std::int32_t LargestMoveForward() const { return largestMoveForward_; }
  std::int64_t LargestMoveBack() const { return largestMoveBack_; }
  // True when any rule was attached asking (mode Y or N).
  bool AnyAsks() const { return anyAsks_; }

  // Stores a rule on the trie's current node and resets the cursor.  A
  // second rule for the same search text throws the list error "Аргумент
  // замены встретился дважды:" with ruleLabel (exit 4); a record the heap
  // cannot hold, Failure::OutOfMemory.
  void Attach(std::string_view replacementText, std::int32_t resumeOffset,
              std::int16_t conditionValue, char conditionOp, char confirmMode,
              std::string_view questionText, std::string_view messageText,
              const ShownText& ruleLabel);
  // The same with a label of program texts alone (CP866).
  void Attach(std::string_view replacementText, std::int32_t resumeOffset,
              std::int16_t conditionValue, char conditionOp, char confirmMode,
              std::string_view questionText, std::string_view messageText,
              std::string_view ruleLabel) {
    Attach(replacementText, resumeOffset, conditionValue, conditionOp, confirmMode, questionText,
           messageText, ShownText{std::string(ruleLabel)});
  }

  // Gathered loading, for a list loaded into an empty set: while it
  // lasts the search texts' characters come to Gather in place of the
  // trie, and AttachGathered stores a rule as Attach does but for the
  // trie and the duplicate test.  LayGathered then lays all gathered texts
  // into the trie at once, far faster than a character at a time, and ends
  // the gathering.  It returns the label key (given to AttachGathered) of
  // the first rule in attach order whose text an earlier rule has, which
  // Attach would have refused.
  void BeginGathering();
  bool Gathering() const { return gathering_; }
  void Gather(std::uint8_t c) { gatheredBytes_.push_back(c); }
  void Gather(const std::uint8_t* bytes, std::size_t count) {
    gatheredBytes_.insert(gatheredBytes_.end(), bytes, bytes + count);
  }
  void AttachGathered(std::string_view replacementText, std::int32_t resumeOffset,
                      std::int16_t conditionValue, char conditionOp, char confirmMode,
                      std::string_view questionText, std::string_view messageText,
                      std::uint64_t labelKey);
  std::optional<std::uint64_t> LayGathered();

  // Plain rules (a search text and its replacement, nothing more) filled
  // in by several threads at once, in a gathering set.  MakePlainRoom makes
  // room for count rules with searchBytes bytes of search texts after the
  // rules attached so far, charging the heap layer for their records, and
  // returns where their search texts begin among the gathered bytes.  Each
  // thread then fills rules of its own with SetPlain (index counted from
  // the room's first rule, searchAt among the gathered bytes), keeping
  // their texts in an uncharged pool of its own, which AdoptPlainTexts
  // takes once it is done.  The rules end as AttachGathered would have
  // left them one by one.  A heap without room is Failure::OutOfMemory.
  std::size_t MakePlainRoom(std::size_t count, std::size_t searchBytes);
  void SetPlain(std::size_t index, std::size_t searchAt, std::string_view searchText,
                std::string_view replacementText, std::uint64_t labelKey, TextPool& texts);
  void AdoptPlainTexts(TextPool& texts);
  // Takes the room away again, filled or not (the rules before it stay).
  void DropPlainRoom();

 private:
  void Store(ReplacementRule& rule, std::string_view replacementText, std::int32_t resumeOffset,
             std::int16_t conditionValue, char conditionOp, char confirmMode,
             std::string_view questionText, std::string_view messageText);

  // A gathered rule: where its search text ends in gatheredBytes_ (it
  // begins where the one before it ends) and its label key.
  struct GatheredRule {
    std::uint32_t end;
    std::uint64_t labelKey;
  };

  PatternTrie trie_;
  TextPool texts_;                     // the rules' texts
  std::deque<ReplacementRule> rules_;  // references stay valid as it grows
  bool anyCondition_ = false;
  std::int32_t largestMoveForward_ = 0;
  std::int64_t largestMoveBack_ = 0;
  bool anyAsks_ = false;
  bool gathering_ = false;
  std::uint32_t firstGathered_ = 0;  // the id of the first gathered rule
  std::size_t plainRoom_ = 0;        // the first rule of the plain room, in rules_
  std::size_t plainSearchAt_ = 0;    // where its search texts begin
  // Left unfilled as they grow: the plain room's rules are filled in by
  // the threads that read them, which touch the memory at once.
  ByteBuffer gatheredBytes_;
  std::vector<GatheredRule, NoFillAllocator<GatheredRule>> gathered_;
};

}  // namespace tev
