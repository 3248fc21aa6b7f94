// The longest-match search of one attempt.
//
// An attempt reads one character from the stream (the stream copies it to
// the output at once).  A character that starts no search string ends the
// attempt through the start filter.  Otherwise the walk goes down the
// rules' trie as deep as the text allows and keeps the deepest node that
// carries a rule; every character read beyond that match is moved back onto
// the push-back stack.  The walked path is counted, not stored, so search
// texts of any length match in constant memory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/progress.h"
#include "engine/search_index.h"
#include "rules/pattern_trie.h"
#include "stream/text_stream.h"

namespace tev {

// The outcome of an attempt that found a match.
struct Match {
  std::uint32_t rule = PatternTrie::kNoRule;  // the rule of the deepest node with one
  std::int64_t length = 0;                    // characters from the root to that node
  // Column of the first character + 1 (1 for a line feed).  With character
  // columns (SearchIndex::characterColumns) it is the UTF-8 characters of
  // the line up to and including the match's first byte (CharacterColumn
  // after it was read), + 1.
  std::int16_t column = 0;
};

// One attempt at the position of stream, after the progress check, walking
// trie, whose start filter is startFilter.  True: match is filled in and the
// stream stands right after the matched text (the last match.length
// characters of the output).  False: the attempt's first character stays in
// the output and the position is right after it.
bool FindMatch(TextStream& stream, const PatternTrie& trie, const StartFilter& startFilter,
               Progress& progress, Match& match);
// The same with character columns: the run chooses the pair of scans once,
// by SearchIndex::characterColumns.
bool FindMatchCountingCharacters(TextStream& stream, const PatternTrie& trie,
                                 const StartFilter& startFilter, Progress& progress,
                                 Match& match);

// One walk from bytes[i], as FindMatch walks (the direct scan and the
// parallel run's stretch scan make it): the deepest state with a rule
// (length 0 for none) and one past the last character read.  fits is false
// when the walk would read at or beyond limit without the input ending
// there.
struct DirectWalk {
  std::uint32_t matchState = 0;  // the deepest state with a rule
  std::uint32_t matchLength = 0;
  std::uint32_t end = 0;
  bool fits = true;
};

// The walk itself; bounded: it stops where it would read at or beyond
// limit.
template <bool kBounded>
inline DirectWalk Walk(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                       bool inputEndsAt, const WalkTable& table) {
  DirectWalk walk;
  std::uint32_t state = WalkTable::kRoot;
  WalkTable::Entry entry = table.entries[WalkTable::kRoot];
  std::uint32_t matchState = 0;
  std::uint32_t matchEnd = i;
  std::uint32_t end = i;  // bytes[i, end) have been read
  for (;;) {
    state = table.Step(state, entry, bytes[end++]);
    if (state == WalkTable::kDead) break;
    if (WalkTable::HasRule(entry)) {
      matchState = state;
      matchEnd = end;
    }
    if constexpr (kBounded) {
      if (end >= limit) {
        // At the end of the input the walk stops without reading more.
        walk.fits = inputEndsAt && end == limit;
        break;
      }
    }
  }
  walk.end = end;
  walk.matchLength = matchEnd - i;
  walk.matchState = matchState;
  return walk;
}

inline DirectWalk WalkFrom(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           bool inputEndsAt, const SearchIndex& index) {
  return Walk<true>(bytes, i, limit, inputEndsAt, index.walk);
}

// The same walk where it cannot reach the bytes' end: bytes[i + the
// longest search string's length] is loaded.  (The scans' tight loops make
// it, without a bound to check at every step.)
inline DirectWalk WalkWithin(const std::uint8_t* bytes, std::uint32_t i, const WalkTable& table) {
  return Walk<false>(bytes, i, 0, false, table);
}

// Whether the characters [from, to), the last ones a walk read, hold a line
// feed.  When no search string holds one, a walk reads a line feed only as
// the character that ends it: the last one.
inline bool FeedAmong(const std::uint8_t* from, const std::uint8_t* to, const SearchIndex& index) {
  if (!index.feedInSearchStrings) return from < to && to[-1] == '\n';
  return std::find(from, to, std::uint8_t{'\n'}) != to;
}

// Many attempts at once, straight from the stream's input buffer, with the
// very effects that FindMatch attempts would have: a stretch of attempts
// that find nothing is copied in bulk; a match whose rule only replaces
// (no question, no message, resume offset 0) is applied, or declined by its
// condition, as ApplyRule would do it, and the scan goes on; the first
// other match is completed as FindMatch completes it.  It covers only what
// it can do exactly and leaves the rest to FindMatch: attempts while
// push-back is pending or the column is undetermined, walks that would read
// beyond the input buffer, and walks that would make the output buffer be
// written out.  Match columns are those FindMatch gives.
enum class DirectScan {
  kNothing,  // no attempt made: FindMatch makes the next one
  kCopied,   // attempts that found nothing or were applied at once
  kMatched,  // ... and then one that found match, as FindMatch returns true
};
DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match);
// The same with character columns, those FindMatchCountingCharacters
// gives: carried along the stretch from the stream's LineCounter, so that
// each costs only the bytes since the one before, and a condition the
// line's bytes decide costs no count at all.
DirectScan ScanDirectCountingCharacters(TextStream& stream, const SearchIndex& index,
                                        Match& match);

}  // namespace tev
