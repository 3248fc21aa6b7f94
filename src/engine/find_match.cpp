// The attempts of FindMatch and of the direct scan: with byte columns, and
// with character columns for UTF-8 runs whose rules carry conditions.  The
// two direct scans and the two attempts are written out each on its own
// (the pair of a run is chosen once), so that those of byte columns are
// built exactly as they were alone.
#include "engine/find_match.h"

#include <string.h>

#include <algorithm>
#include <string_view>

#include "base/text_encoding.h"
#include "rules/replacement_rule.h"

namespace tev {

// The steps both direct scans are made of.  Inline functions here rather
// than of the anonymous namespace: each scan has them inlined as if it
// were their one user.
namespace direct_scan {

// The part of the input buffer the direct scan is in: bytes on, available
// of them.  Attempts and their walks stay below limit: the characters they
// read then fit into the output buffer without writing it out.
struct Stretch {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t available = 0;
  std::uint32_t limit = 0;
  bool inputEndsAtLimit = false;
  // CurrentColumn would recount: FindMatch does that.
  bool recount = false;

  // The limit and the column as the stream has them now.
  void Measure(const TextStream& stream) {
    limit = std::min(available, stream.RoomInBlock());
    inputEndsAtLimit = limit == available && stream.InputEndsInBuffer();
    recount = stream.ColumnUndetermined();
  }
  // The first consumed characters have been taken.
  void Advance(std::uint32_t consumed) {
    bytes += consumed;
    available -= consumed;
  }
};

// Applies a rule that only replaces to the match walk found at
// stretch.bytes[i]: the attempts before i are copied, the match is
// replaced and the characters read after it go back.  The stretch then
// goes on behind the match, in the same input buffer; false when none of
// it is left.
inline bool ApplyDirect(TextStream& stream, Stretch& stretch, std::uint32_t i,
                        const DirectWalk& walk, const SearchIndex::DirectRule& rule,
                        const SearchIndex& index) {
  stream.ReplaceDirect(i, walk.matchLength, walk.end - i - walk.matchLength,
                       index.ReplacementOf(rule), rule.replacementHasFeed);
  stretch.Advance(i + walk.matchLength);
  if (stretch.available == 0) return false;
  stretch.Measure(stream);
  return true;
}

// An attempt at bytes[i] that found nothing, its walk having read up to
// bytes[end]: the first character stays, the rest goes back.  A line feed
// going back leaves the column undetermined: then the scan ends there
// (true), with the attempts up to i copied.
inline bool FoundNothing(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                         std::uint32_t end, const SearchIndex& index) {
  if (!FeedAmong(bytes + i + 1, bytes + end, index)) return false;
  stream.Move(i + 1);
  stream.NoteLookAhead(bytes + i + 1, end - i - 1);
  return true;
}

// The scan ends before bytes[i]: the attempts there found nothing and
// are copied.  applied: a rule was applied earlier in the scan.
inline DirectScan CopyUpTo(TextStream& stream, std::uint32_t i, bool applied) {
  if (i == 0) return applied ? DirectScan::kCopied : DirectScan::kNothing;
  stream.Move(i);
  return DirectScan::kCopied;
}

}  // namespace direct_scan

namespace {

using namespace direct_scan;

// ---- Byte columns ----

// Whether the condition of rule holds for the match at bytes[i], the
// column taken after its first character was read.
bool DirectConditionHolds(const TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                          const SearchIndex::DirectRule& rule) {
  if (rule.conditionOp == ' ') return true;
  const auto column = static_cast<std::int16_t>(stream.ColumnAfterDirect(bytes, i + 1) + 1);
  return ConditionHolds(rule.conditionOp, rule.conditionValue, column);
}

// Completes the match walk found at bytes[i] as FindMatch completes one,
// for ApplyRule to apply: the stream stands after the match, the column
// is taken after its first character was read, and the characters read
// after it go back.
void CompleteMatch(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                   const DirectWalk& walk, std::uint32_t rule, const SearchIndex& index,
                   Match& match) {
  const std::uint32_t matchLength = walk.matchLength;
  const std::uint8_t* rest = bytes + i + 1;
  const std::uint8_t* after = bytes + i + matchLength;
  if (std::find(rest, after, std::uint8_t{'\n'}) == after) {
    stream.Move(i + matchLength);
    match.column = static_cast<std::int16_t>(stream.ColumnBack(matchLength - 1) + 1);
  } else {
    stream.Move(i + 1);
    match.column = static_cast<std::int16_t>(stream.CurrentColumn() + 1);
    stream.Move(matchLength - 1);
  }
  if (FeedAmong(after, bytes + walk.end, index)) {
    stream.NoteLookAhead(after, walk.end - i - matchLength);
  }
  match.rule = rule;
  match.length = matchLength;
}

// ---- Character columns ----

// The output line's UTF-8 characters along a stretch, for character
// columns.  The line start is followed as the attempts go (a stretch
// offset, negative when the line began before the stretch); a condition is
// mostly decided by the line's bytes alone, as n bytes hold n / 4 to n
// characters.  Otherwise the characters are counted: from the line start
// when it lies in the stretch, else on from the stream's LineCounter (the
// stream stands at the stretch's start; its own count of the line goes on
// from where it was last asked), and the count is carried on to later
// attempts up to the next replacement the scan writes.  The line start is
// carried through replacements.
class LineCharacters {
 public:
  // The column of a match at bytes[i] as FindMatch gives it; i is never
  // below that of the call before.
  std::int16_t ColumnAt(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i) {
    if (bytes[i] == '\n') return 1;
    FindLineStart(stream, bytes, i);
    if (LowestCharacters(i) >= INT16_MAX) return kSaturated;
    return ColumnOfLine(stream, bytes, i);
  }

  // ConditionHolds for the column of a match at bytes[i].
  bool Holds(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i, char op,
             std::int16_t value) {
    if (bytes[i] == '\n') return ConditionHolds(op, value, 1);
    FindLineStart(stream, bytes, i);
    const std::int64_t low = LowestCharacters(i) + 1;  // the column's bounds
    const std::int64_t high = i - lineStart_ + 2;
    if (low > INT16_MAX) return ConditionHolds(op, value, kSaturated);
    if (high < INT16_MAX) {
      switch (op) {
        case '>':
          if (low > value || high <= value) return low > value;
          break;
        case '<':
          if (high < value || low >= value) return high < value;
          break;
        case '=':
        case '#':
          if (value < low || value > high) return op == '#';
          break;
        default:
          return true;
      }
    }
    return ConditionHolds(op, value, ColumnOfLine(stream, bytes, i));
  }

  // The attempts before bytes[i] were copied and the match there replaced
  // by replacement (hasFeed: it holds a line feed); the stretch goes on
  // behind the match.
  void Replaced(const TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                std::string_view replacement, bool hasFeed) {
    counted_ = false;
    if (!started_) return;  // nothing known yet: taken from the stream when needed
    FindLineStart(stream, bytes, i);
    const auto size = static_cast<std::int64_t>(replacement.size());
    if (hasFeed) {
      lineStart_ = static_cast<std::int64_t>(replacement.rfind('\n')) + 1 - size;
    } else {
      lineStart_ -= static_cast<std::int64_t>(i) + size;
    }
    searched_ = 0;
  }

 private:
  // The column on a line of 32767 characters or more.
  static constexpr auto kSaturated = static_cast<std::int16_t>(std::int32_t{INT16_MAX} + 1);

  // The fewest characters the line up to and including bytes[i] can hold:
  // a quarter of its bytes.
  std::int64_t LowestCharacters(std::uint32_t i) const { return (i - lineStart_ + 4) / 4; }

  // The line start as it is at bytes[i].
  void FindLineStart(const TextStream& stream, const std::uint8_t* bytes, std::uint32_t i) {
    if (!started_) {
      // The column is known: the scan stops where it would be recounted.
      lineStart_ = -stream.LineBytesBefore();
      started_ = true;
    }
    // The last line feed before bytes[i], looked for back to where the
    // search before ended; mostly a few bytes.
    for (std::uint32_t k = i; k > searched_; --k) {
      if (bytes[k - 1] == '\n') {
        lineStart_ = k;
        break;
      }
    }
    searched_ = std::max(searched_, i);
  }

  // The line's characters up to fed_ made to reach bytes[i].
  void CountTo(const std::uint8_t* bytes, std::uint32_t i) {
    if (fed_ < lineStart_) {
      counter_ = Utf8Counter();
      fed_ = static_cast<std::uint32_t>(lineStart_);
    }
    counter_.Feed(bytes + fed_, i - fed_);
    fed_ = i;
  }

  std::int16_t ColumnOfLine(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i) {
    if (!counted_) {
      counter_ = lineStart_ < 0 ? stream.LineCounter() : Utf8Counter();
      fed_ = lineStart_ < 0 ? 0 : static_cast<std::uint32_t>(lineStart_);
      counted_ = true;
    }
    CountTo(bytes, i);
    // A byte after a character start is one more character up to it.
    std::int64_t characters = counter_.Decided() + 1;
    if (counter_.Undecided() > 0) {
      Utf8Counter withFirst = counter_;
      withFirst.Feed(bytes + i, 1);
      characters = withFirst.Total();
    }
    return static_cast<std::int16_t>(std::min<std::int64_t>(characters, INT16_MAX) + 1);
  }

  std::int64_t lineStart_ = 0;
  std::uint32_t searched_ = 0;  // the line start is known up to here
  Utf8Counter counter_;          // the line's characters up to fed_
  std::uint32_t fed_ = 0;
  bool started_ = false;
  bool counted_ = false;
};

// Whether the condition of rule holds for the match at bytes[i], the
// column counted in characters.
bool CharacterConditionHolds(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                             const SearchIndex::DirectRule& rule, LineCharacters& line) {
  if (rule.conditionOp == ' ') return true;
  return line.Holds(stream, bytes, i, rule.conditionOp, rule.conditionValue);
}

// CompleteMatch with the column counted in characters.
void CompleteCharacterMatch(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                            const DirectWalk& walk, std::uint32_t rule, const SearchIndex& index,
                            Match& match, LineCharacters& line) {
  const std::uint32_t matchLength = walk.matchLength;
  const std::uint8_t* after = bytes + i + matchLength;
  match.column = line.ColumnAt(stream, bytes, i);
  stream.Move(i + matchLength);
  if (FeedAmong(after, bytes + walk.end, index)) {
    stream.NoteLookAhead(after, walk.end - i - matchLength);
  }
  match.rule = rule;
  match.length = matchLength;
}

// The direct scan, its match columns in bytes (the stream's column) or, with
// characters set, in UTF-8 characters carried along the stretch.
template <bool characters>
DirectScan ScanDirectWith(TextStream& stream, const SearchIndex& index, Match& match) {
  const std::uint8_t* input = nullptr;
  const std::uint32_t available = stream.DirectInput(input);
  if (available == 0) return DirectScan::kNothing;
  Stretch stretch{input, available};
  stretch.Measure(stream);
  const Prefilter& prefilter = index.prefilter;
  bool applied = false;  // a rule was applied here: the scan has moved on
  std::uint32_t i = 0;   // the next attempt's first character, in stretch.bytes
  [[maybe_unused]] LineCharacters line;  // characters only
  for (;;) {
    const std::uint8_t* const bytes = stretch.bytes;
    const std::uint32_t limit = stretch.limit;
    if (stretch.recount) return CopyUpTo(stream, prefilter.NextStart(bytes, i, limit), applied);
    i = prefilter.NextCandidate(bytes, i, limit);
    if (i >= limit) return CopyUpTo(stream, i, applied);

    const DirectWalk walk = WalkFrom(bytes, i, limit, stretch.inputEndsAtLimit, index);
    if (!walk.fits) return CopyUpTo(stream, i, applied);
    if (walk.matchLength > 0) {
      const std::uint32_t ruleId = index.walk.ruleAt[walk.matchState];
      const SearchIndex::DirectRule& rule = index.directRules[ruleId];
      if (rule.kind == SearchIndex::DirectRule::kApplyRule) {
        if constexpr (characters) {
          CompleteCharacterMatch(stream, bytes, i, walk, ruleId, index, match, line);
        } else {
          CompleteMatch(stream, bytes, i, walk, ruleId, index, match);
        }
        return DirectScan::kMatched;
      }
      bool holds;
      if constexpr (characters) {
        holds = CharacterConditionHolds(stream, bytes, i, rule, line);
      } else {
        holds = DirectConditionHolds(stream, bytes, i, rule);
      }
      if (holds) {
        applied = true;
        if constexpr (characters) {
          line.Replaced(stream, bytes, i, index.ReplacementOf(rule), rule.replacementHasFeed);
        }
        if (!ApplyDirect(stream, stretch, i, walk, rule, index)) return DirectScan::kCopied;
        i = 0;
        continue;
      }
      // Declined: as when nothing was found.
    }
    if (FoundNothing(stream, bytes, i, walk.end, index)) return DirectScan::kCopied;
    ++i;
  }
}

// One attempt, its match column in bytes or, with characters set, in UTF-8
// characters.
template <bool characters>
bool FindMatchWith(TextStream& stream, const PatternTrie& trie, const StartFilter& startFilter,
                   Progress& progress, Match& match) {
  progress.Check();
  std::uint8_t c = stream.ReadChar();
  // Fast path: no trie access, no column computation.
  if (startFilter[c]) return false;

  match.length = 0;
  // Taken after c was read: the k-th character of a line gives k + 1, a
  // line feed gives 1.
  if constexpr (characters) {
    match.column = static_cast<std::int16_t>(stream.CharacterColumn() + 1);
  } else {
    match.column = static_cast<std::int16_t>(stream.CurrentColumn() + 1);
  }

  std::int64_t pathLength = 0;
  std::int64_t consumed = 1;  // characters read in this attempt
  PatternTrie::NodeRef node = trie.root();
  while ((node = trie.ChildOf(node, c)) != 0) {
    ++pathLength;
    if (const std::uint32_t rule = trie.RuleOf(node); rule != PatternTrie::kNoRule) {
      match.rule = rule;
      match.length = pathLength;
    }
    if (stream.AtEnd()) break;
    c = stream.ReadChar();
    ++consumed;
  }

  if (match.length > 0) {
    // Everything read after the longest match goes back to be scanned again.
    stream.Move(match.length - consumed);
    return true;
  }
  stream.Move(1 - consumed);
  return false;
}

}  // namespace

DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match) {
  return ScanDirectWith<false>(stream, index, match);
}

bool FindMatch(TextStream& stream, const PatternTrie& trie, const StartFilter& startFilter,
               Progress& progress, Match& match) {
  return FindMatchWith<false>(stream, trie, startFilter, progress, match);
}

DirectScan ScanDirectCountingCharacters(TextStream& stream, const SearchIndex& index,
                                        Match& match) {
  return ScanDirectWith<true>(stream, index, match);
}

bool FindMatchCountingCharacters(TextStream& stream, const PatternTrie& trie,
                                 const StartFilter& startFilter, Progress& progress,
                                 Match& match) {
  return FindMatchWith<true>(stream, trie, startFilter, progress, match);
}

}  // namespace tev
