// The longest-match search of one attempt.
//
// An attempt reads one character from TheStream() (the stream copies it to
// the output at once).  A character that starts no search string ends the
// attempt through the start filter.  Otherwise the walk goes down
// TheTrie() as deep as the text allows and keeps the deepest node that
// carries a rule; every character read beyond that match is moved back onto
// the push-back stack.  The walked path is counted, not stored, so search
// texts of any length match in constant memory.
#pragma once

#include <cstdint>

#include "engine/search_index.h"
#include "rules/pattern_trie.h"
#include "stream/text_stream.h"

namespace tev {

// The outcome of an attempt that found a match.
struct Match {
  PatternTrie::NodeRef node = 0;  // the deepest node with a rule
  std::int64_t length = 0;        // characters from the root to node
  std::int16_t column = 0;        // column of the first character + 1
};

// One attempt at the position of stream (the program's one stream, passed
// in to keep the per-character path free of look-ups).  True: match is filled in, the
// trie's current is match.node and the stream stands right after the
// matched text (the last match.length characters of the output).  False:
// the attempt's first character stays in the output and the position is
// right after it.
bool FindMatch(TextStream& stream, const StartFilter& startFilter, Match& match);

// Many attempts at once, straight from the stream's input buffer, with the
// very effects that FindMatch attempts would have: a stretch of attempts
// that find nothing is copied in bulk; a match whose rule only replaces
// (no question, no message, resume offset 0) is applied, or declined by its
// condition, as ApplyRule would do it, and the scan goes on; the first
// other match is completed as FindMatch completes it.  It covers only what
// it can do exactly and leaves the rest to FindMatch: attempts while
// push-back is pending or the column is undetermined, walks that would read
// beyond the input buffer, and walks that would make the output buffer be
// written out.
enum class DirectScan {
  kNothing,  // no attempt made: FindMatch makes the next one
  kCopied,   // attempts that found nothing or were applied at once
  kMatched,  // ... and then one that found match, as FindMatch returns true
};
DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match);

}  // namespace tev
