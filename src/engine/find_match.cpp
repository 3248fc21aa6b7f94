#include "engine/find_match.h"

#include <algorithm>

#include "engine/skip_search.h"

namespace tev {

namespace {

bool ConditionHolds(const SearchIndex::DirectRule& rule, std::int16_t column) {
  switch (rule.conditionOp) {
    case '>': return column > rule.conditionValue;
    case '<': return column < rule.conditionValue;
    case '=': return column == rule.conditionValue;
    case '#': return column != rule.conditionValue;
    default: return true;
  }
}

}  // namespace

DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t available = stream.DirectInput(bytes);
  if (available == 0) return DirectScan::kNothing;
  bool applied = false;  // a rule was applied here: the scan has moved on

  // One stretch: from bytes up to the next match applied here.
  for (;;) {
    // Attempts and their walks stay below limit: the characters they read
    // then fit into the output buffer without writing it out.
    const std::uint32_t limit = std::min(available, stream.RoomInBlock());
    const bool inputEndsAtLimit = limit == available && stream.InputEndsInBuffer();
    // CurrentColumn would recount: FindMatch does that.
    const bool recount = stream.ColumnUndetermined();
    const bool byPrefixes = index.prefixCount > 0 && !recount;
    std::uint32_t i = 0;  // the next attempt's first character
    bool replaced = false;
    for (;;) {
      // Attempts before the next prefix find nothing and leave no trace.
      if (byPrefixes) i = FindFewPrefixes(bytes, i, limit, index);
      if (!recount && index.prefixCount == 0) {
        i = SkipByPairs(bytes, i, limit, index);
        // A pair that may matter begins with a start: only the last
        // character before limit is left to the start filter.
        if (i + 1 >= limit) i = SkipFiltered(bytes, i, limit, index);
      } else if (i >= limit || index.startFilter[bytes[i]]) {
        // (A prefix found begins with a start: nothing to skip.)
        i = SkipFiltered(bytes, i, limit, index);
      }
      if (i >= limit || recount) break;

      const DirectWalk walk = WalkFrom(bytes, i, limit, inputEndsAtLimit, index);
      if (!walk.fits) break;
      const std::uint32_t end = walk.end;
      const std::uint32_t matchLength = walk.matchLength;

      if (matchLength > 0) {
        const SearchIndex::DirectRule& rule = index.directRules[index.walk.ruleAt[walk.matchState]];
        bool declined = false;
        if (rule.kind == SearchIndex::DirectRule::kReplace && rule.conditionOp != ' ') {
          // The column is taken after the first character was read.
          auto column = static_cast<std::int16_t>(stream.ColumnAfterDirect(bytes, i + 1) + 1);
          declined = !ConditionHolds(rule, column);
        }
        if (rule.kind == SearchIndex::DirectRule::kReplace && !declined) {
          stream.ReplaceDirect(i, matchLength, end - i - matchLength, index.ReplacementOf(rule),
                               rule.replacementHasFeed);
          applied = replaced = true;
          const std::uint32_t consumed = i + matchLength;
          bytes += consumed;
          available -= consumed;
          break;
        }
        if (rule.kind == SearchIndex::DirectRule::kApplyRule) {
          // The column is taken after the first character was read.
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
          // The characters read after the match go back.
          if (FeedAmong(after, bytes + end, index)) {
            stream.NoteLookAhead(after, end - i - matchLength);
          }
          const PatternTrie::NodeRef node = index.walk.nodeAt[walk.matchState];
          match.node = node;
          match.rule = index.walk.ruleAt[walk.matchState];
          match.length = matchLength;
          return DirectScan::kMatched;
        }
        // Declined: as when nothing was found.
      }
      // Nothing found: the first character stays, the rest goes back.  A
      // line feed going back leaves the column undetermined; the stretch
      // ends there.
      if (FeedAmong(bytes + i + 1, bytes + end, index)) {
        stream.Move(i + 1);
        stream.NoteLookAhead(bytes + i + 1, end - i - 1);
        return DirectScan::kCopied;
      }
      ++i;
    }
    if (replaced) {
      // The next stretch goes on in the same input buffer, if any is left.
      if (available == 0) return DirectScan::kCopied;
      continue;
    }
    if (i == 0) return applied ? DirectScan::kCopied : DirectScan::kNothing;
    stream.Move(i);
    return DirectScan::kCopied;
  }
}

bool FindMatch(TextStream& stream, const StartFilter& startFilter, PatternTrie& trie,
               Progress& progress, Match& match) {
  progress.Check();
  std::uint8_t c = stream.ReadChar();
  // Fast path: no trie access, no column computation.
  if (startFilter[c]) return false;

  trie.ResetCursor();
  match.length = 0;
  // Taken after c was read: the k-th character of a line gives k + 1, a
  // line feed gives 1.
  match.column = static_cast<std::int16_t>(stream.CurrentColumn() + 1);

  std::int64_t pathLength = 0;
  std::int64_t consumed = 1;  // characters read in this attempt
  std::uint16_t index = 0;
  while (trie.FindChild(c, index)) {
    trie.StepToChild(index);
    ++pathLength;
    if (trie.RuleOf(trie.current()) != PatternTrie::kNoRule) {
      match.node = trie.current();
      match.length = pathLength;
    }
    if (stream.AtEnd()) break;
    c = stream.ReadChar();
    ++consumed;
  }

  if (match.length > 0) {
    // Everything read after the longest match goes back to be scanned again.
    stream.Move(match.length - consumed);
    trie.SetCurrent(match.node);
    match.rule = trie.RuleOf(match.node);
    return true;
  }
  trie.ResetCursor();
  stream.Move(1 - consumed);
  return false;
}

}  // namespace tev
