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

#include <array>
#include <cstdint>

#include "rules/pattern_trie.h"
#include "stream/text_stream.h"

namespace tev {

// Set for every byte value that no search string begins with.
using StartFilter = std::array<bool, 256>;

// The outcome of an attempt that found a match.
struct Match {
  PatternTrie::NodeRef node = 0;  // the deepest node with a rule
  std::int64_t length = 0;        // characters from the root to node
  std::int16_t column = 0;        // column of the first character + 1
};

StartFilter BuildStartFilter();

// One attempt at the position of stream (the program's one stream, passed
// in to keep the per-character path free of look-ups).  True: match is filled in, the
// trie's current is match.node and the stream stands right after the
// matched text (the last match.length characters of the output).  False:
// the attempt's first character stays in the output and the position is
// right after it.
bool FindMatch(TextStream& stream, const StartFilter& startFilter, Match& match);

}  // namespace tev
