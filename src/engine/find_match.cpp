#include "engine/find_match.h"

#include <algorithm>

#include "rules/replacement_rule.h"

namespace tev {

namespace {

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

// Whether the condition of rule holds for the match at bytes[i], the
// column taken after its first character was read.
bool DirectConditionHolds(const TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                          const SearchIndex::DirectRule& rule) {
  if (rule.conditionOp == ' ') return true;
  const auto column = static_cast<std::int16_t>(stream.ColumnAfterDirect(bytes, i + 1) + 1);
  return ConditionHolds(rule.conditionOp, rule.conditionValue, column);
}

// Applies a rule that only replaces to the match walk found at
// stretch.bytes[i]: the attempts before i are copied, the match is
// replaced and the characters read after it go back.  The stretch then
// goes on behind the match, in the same input buffer; false when none of
// it is left.
bool ApplyDirect(TextStream& stream, Stretch& stretch, std::uint32_t i, const DirectWalk& walk,
                 const SearchIndex::DirectRule& rule, const SearchIndex& index) {
  stream.ReplaceDirect(i, walk.matchLength, walk.end - i - walk.matchLength,
                       index.ReplacementOf(rule), rule.replacementHasFeed);
  stretch.Advance(i + walk.matchLength);
  if (stretch.available == 0) return false;
  stretch.Measure(stream);
  return true;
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

// An attempt at bytes[i] that found nothing, its walk having read up to
// bytes[end]: the first character stays, the rest goes back.  A line feed
// going back leaves the column undetermined: then the scan ends there
// (true), with the attempts up to i copied.
bool FoundNothing(TextStream& stream, const std::uint8_t* bytes, std::uint32_t i,
                  std::uint32_t end, const SearchIndex& index) {
  if (!FeedAmong(bytes + i + 1, bytes + end, index)) return false;
  stream.Move(i + 1);
  stream.NoteLookAhead(bytes + i + 1, end - i - 1);
  return true;
}

// The scan ends before bytes[i]: the attempts there found nothing and
// are copied.  applied: a rule was applied earlier in the scan.
DirectScan CopyUpTo(TextStream& stream, std::uint32_t i, bool applied) {
  if (i == 0) return applied ? DirectScan::kCopied : DirectScan::kNothing;
  stream.Move(i);
  return DirectScan::kCopied;
}

}  // namespace

DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match) {
  const std::uint8_t* input = nullptr;
  const std::uint32_t available = stream.DirectInput(input);
  if (available == 0) return DirectScan::kNothing;
  Stretch stretch{input, available};
  stretch.Measure(stream);
  const Prefilter& prefilter = index.prefilter;
  bool applied = false;  // a rule was applied here: the scan has moved on
  std::uint32_t i = 0;   // the next attempt's first character, in stretch.bytes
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
        CompleteMatch(stream, bytes, i, walk, ruleId, index, match);
        return DirectScan::kMatched;
      }
      if (DirectConditionHolds(stream, bytes, i, rule)) {
        applied = true;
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

bool FindMatch(TextStream& stream, const PatternTrie& trie, const StartFilter& startFilter,
               Progress& progress, Match& match) {
  progress.Check();
  std::uint8_t c = stream.ReadChar();
  // Fast path: no trie access, no column computation.
  if (startFilter[c]) return false;

  match.length = 0;
  // Taken after c was read: the k-th character of a line gives k + 1, a
  // line feed gives 1.
  match.column = static_cast<std::int16_t>(stream.CurrentColumn() + 1);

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

}  // namespace tev
