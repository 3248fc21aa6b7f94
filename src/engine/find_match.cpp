#include "engine/find_match.h"

#include "engine/progress.h"

namespace tev {

StartFilter BuildStartFilter() {
  PatternTrie& trie = TheTrie();
  trie.ResetCursor();
  StartFilter filter{};
  std::uint16_t index = 0;
  for (int c = 0; c < 256; ++c) {
    filter[c] = !trie.FindChild(static_cast<std::uint8_t>(c), index);
  }
  return filter;
}

bool FindMatch(TextStream& stream, const StartFilter& startFilter, Match& match) {
  CheckInterrupt();
  std::uint8_t c = stream.ReadChar();
  // Fast path: no trie access, no column computation.
  if (startFilter[c]) return false;

  PatternTrie& trie = TheTrie();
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
    return true;
  }
  trie.ResetCursor();
  stream.Move(1 - consumed);
  return false;
}

}  // namespace tev
