#include "engine/find_match.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/progress.h"
#include "rules/replacement_rule.h"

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

namespace {

void FindFewPairs(SearchIndex& index) {
  const PatternTrie& trie = TheTrie();
  int count = 0;
  for (int first = 0; first < 256; ++first) {
    PatternTrie::NodeRef node = index.rootChild[first];
    if (node == 0) continue;
    if (trie.RuleOf(node) != PatternTrie::kNoRule) return;  // a one-character string
    for (int second = 0; second < 256; ++second) {
      if (trie.ChildOf(node, static_cast<std::uint8_t>(second)) == 0) continue;
      if (count == SearchIndex::kFewStarts) return;
      index.fewPairs[count++] = {static_cast<std::uint8_t>(first),
                                 static_cast<std::uint8_t>(second)};
    }
  }
  index.pairCount = count;
}

}  // namespace

namespace {

// The root's children, and the byte values that start search strings (kept
// as a list too when they are few).
void IndexRoot(SearchIndex& index) {
  PatternTrie& trie = TheTrie();
  for (int c = 0; c < 256; ++c) {
    index.rootChild[c] = trie.ChildOf(trie.root(), static_cast<std::uint8_t>(c));
    if (index.startFilter[c]) continue;
    if (index.startCount < SearchIndex::kFewStarts) {
      index.fewStarts[index.startCount] = static_cast<std::uint8_t>(c);
    }
    ++index.startCount;
  }
}

// The node of every two-character path, for the first two walk steps.
void IndexPairs(SearchIndex& index) {
  const PatternTrie& trie = TheTrie();
  index.pairChild.assign(256 * 256, 0);
  for (int first = 0; first < 256; ++first) {
    PatternTrie::NodeRef node = index.rootChild[first];
    if (node == 0) continue;
    for (int second = 0; second < 256; ++second) {
      index.pairChild[first * 256 + second] = trie.ChildOf(node, static_cast<std::uint8_t>(second));
    }
  }
}

// What the direct scan needs of every rule: its condition, its replacement
// and whether it only replaces (no question, no message, no offset).
void IndexRules(SearchIndex& index) {
  index.directRules.resize(RuleCount() + 1);
  for (std::uint32_t id = 1; id <= RuleCount(); ++id) {
    const ReplacementRule& rule = RuleAt(id);
    SearchIndex::DirectRule& direct = index.directRules[id];
    direct.conditionOp = rule.conditionOp;
    direct.conditionValue = rule.conditionValue;
    if (rule.replacementText != nullptr) {
      direct.replacement = {reinterpret_cast<const char*>(rule.replacementText + 1),
                            rule.replacementText[0]};
    }
    direct.replacementHasFeed = direct.replacement.find('\n') != std::string_view::npos;
    const bool reports = rule.messageText != nullptr && rule.messageText[0] != 0;
    if (rule.confirmMode == ' ' && !reports && rule.resumeOffset == 0) {
      direct.kind = SearchIndex::DirectRule::kReplace;
    }
  }
}

// The replacements again, each followed by the padding ReplaceDirect may
// read; the views move into the pool once it is complete.
void PoolReplacementTexts(SearchIndex& index) {
  std::vector<std::size_t> offsets(index.directRules.size(), 0);
  std::size_t poolSize = 0;
  for (const SearchIndex::DirectRule& rule : index.directRules) {
    poolSize += rule.replacement.size() + TextStream::kTextPadding;
  }
  index.texts.reserve(poolSize);
  for (std::size_t id = 1; id < index.directRules.size(); ++id) {
    const std::string_view text = index.directRules[id].replacement;
    offsets[id] = index.texts.size();
    index.texts.insert(index.texts.end(), text.begin(), text.end());
    index.texts.insert(index.texts.end(), TextStream::kTextPadding, '\0');
  }
  for (std::size_t id = 1; id < index.directRules.size(); ++id) {
    std::string_view& text = index.directRules[id].replacement;
    text = {index.texts.data() + offsets[id], text.size()};
  }
}

}  // namespace

SearchIndex BuildSearchIndex() {
  SearchIndex index;
  index.startFilter = BuildStartFilter();
  IndexRoot(index);
  FindFewPairs(index);
  IndexPairs(index);
  index.walk = BuildWalkTable();
  IndexRules(index);
  PoolReplacementTexts(index);
  return index;
}

namespace {

#if defined(__SSE2__)
// The first index from i on, below limit, of one of the few start bytes,
// compared 16 at a time; limit itself when none comes.
std::uint32_t FindFewStarts(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                            const SearchIndex& index) {
  __m128i starts[SearchIndex::kFewStarts];
  for (int k = 0; k < index.startCount; ++k) {
    starts[k] = _mm_set1_epi8(static_cast<char>(index.fewStarts[k]));
  }
  for (; i + 16 <= limit; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hits = _mm_cmpeq_epi8(block, starts[0]);
    for (int k = 1; k < index.startCount; ++k) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, starts[k]));
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
  while (i < limit && index.startFilter[bytes[i]]) ++i;
  return i;
}

// The first index i from i on, below limit - 1, at which one of the few
// pairs begins; limit - 1 (or i, if it is not below) when none does.
std::uint32_t FindFewPairs(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           const SearchIndex& index) {
  if (i + 1 >= limit) return i;
  __m128i firsts[SearchIndex::kFewStarts];
  __m128i seconds[SearchIndex::kFewStarts];
  for (int k = 0; k < index.pairCount; ++k) {
    firsts[k] = _mm_set1_epi8(static_cast<char>(index.fewPairs[k][0]));
    seconds[k] = _mm_set1_epi8(static_cast<char>(index.fewPairs[k][1]));
  }
  for (; i + 17 <= limit; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
    __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(block, firsts[0]), _mm_cmpeq_epi8(next, seconds[0]));
    for (int k = 1; k < index.pairCount; ++k) {
      hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(block, firsts[k]),
                                              _mm_cmpeq_epi8(next, seconds[k])));
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
  for (; i + 1 < limit; ++i) {
    for (int k = 0; k < index.pairCount; ++k) {
      if (bytes[i] == index.fewPairs[k][0] && bytes[i + 1] == index.fewPairs[k][1]) return i;
    }
  }
  return i;
}
#endif

// The first index from i on, below limit, whose byte starts a search
// string; limit itself when none comes.
std::uint32_t SkipFiltered(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           const SearchIndex& index) {
  if (index.startCount == 0) return limit;
#if defined(__SSE2__)
  if (index.startCount <= SearchIndex::kFewStarts) return FindFewStarts(bytes, i, limit, index);
#endif
  const StartFilter& filter = index.startFilter;
  for (; i + 4 <= limit; i += 4) {
    if (!(filter[bytes[i]] && filter[bytes[i + 1]] && filter[bytes[i + 2]] &&
          filter[bytes[i + 3]])) {
      break;
    }
  }
  while (i < limit && filter[bytes[i]]) ++i;
  return i;
}

}  // namespace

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

// One walk of the direct scan from bytes[i], as FindMatch walks: the
// deepest node with a rule (length 0 for none) and one past the last
// character read.  fits is false when the walk would read at or beyond
// limit without the input ending there.
struct DirectWalk {
  // The deepest node with a rule: its entry's index in the walk table, or
  // 0 and the node itself when the trie walk found it.
  std::uint32_t matchAt = 0;
  PatternTrie::NodeRef matchNode = 0;
  std::uint32_t matchLength = 0;
  std::uint32_t rule = PatternTrie::kNoRule;  // the node's
  std::uint32_t end = 0;
  bool fits = true;
};

DirectWalk WalkFrom(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                    bool inputEndsAt, const SearchIndex& index) {
  const WalkTable& table = index.walk;
  const std::uint16_t* next = table.next.data();
  DirectWalk walk;
  std::uint32_t end = i + 1;  // the first character is read
  std::uint32_t at = table.IndexOf(1, bytes[i]);
  std::uint32_t entry = next[at];
  std::uint32_t matchAt = 0;
  std::uint32_t matchEntry = 0;
  std::uint32_t matchEnd = i;
  auto finish = [&] {
    walk.end = end;
    walk.matchLength = matchEnd - i;
    if (matchEntry != 0) {
      walk.rule = table.ruleAt[matchAt];
      walk.matchAt = matchAt;
    }
  };
  for (;;) {
    // Kept without a branch: whether a node carries a rule is no pattern
    // the processor can guess.
    const bool rule = (entry & WalkTable::kRuleBit) != 0;
    matchAt = rule ? at : matchAt;
    matchEntry = rule ? entry : matchEntry;
    matchEnd = rule ? end : matchEnd;
    if ((entry & WalkTable::kTrieBit) != 0) break;
    if (end >= limit) {
      // At the end of the input the walk stops without reading more.
      walk.fits = inputEndsAt && end == limit;
      finish();
      return walk;
    }
    at = table.IndexOf(entry, bytes[end++]);
    entry = next[at];
    if (entry == 0) {
      finish();
      return walk;
    }
  }
  // A node the table leaves to the trie.
  finish();
  if (matchEntry != 0) walk.matchNode = table.nodeAt[matchAt];
  const PatternTrie& trie = TheTrie();
  PatternTrie::NodeRef node = table.nodeAt[at];
  for (;;) {
    if (end >= limit) {
      walk.fits = inputEndsAt && end == limit;
      break;
    }
    node = trie.ChildOf(node, bytes[end++]);
    if (node == 0) break;
    if (trie.RuleOf(node) != PatternTrie::kNoRule) {
      walk.matchNode = node;
      walk.matchAt = 0;
      walk.rule = trie.RuleOf(node);
      walk.matchLength = end - i;
    }
  }
  walk.end = end;
  return walk;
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
#if defined(__SSE2__)
    const bool byPairs = index.pairCount > 0 && !recount;
#endif
    std::uint32_t i = 0;  // the next attempt's first character
    bool replaced = false;
    for (;;) {
#if defined(__SSE2__)
      // Attempts before the next pair find nothing and leave no trace.
      if (byPairs) i = FindFewPairs(bytes, i, limit, index);
#endif
      i = SkipFiltered(bytes, i, limit, index);
      if (i >= limit || recount) break;

      const DirectWalk walk = WalkFrom(bytes, i, limit, inputEndsAtLimit, index);
      if (!walk.fits) break;
      const std::uint32_t end = walk.end;
      const std::uint32_t matchLength = walk.matchLength;

      if (matchLength > 0) {
        const SearchIndex::DirectRule& rule = index.directRules[walk.rule];
        bool declined = false;
        if (rule.kind == SearchIndex::DirectRule::kReplace && rule.conditionOp != ' ') {
          // The column is taken after the first character was read.
          auto column = static_cast<std::int16_t>(stream.ColumnAfterDirect(bytes, i + 1) + 1);
          declined = !ConditionHolds(rule, column);
        }
        if (rule.kind == SearchIndex::DirectRule::kReplace && !declined) {
          stream.ReplaceDirect(i, matchLength, end - i - matchLength, rule.replacement,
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
          if (std::find(after, bytes + end, std::uint8_t{'\n'}) != bytes + end) {
            stream.NoteLookAhead(after, end - i - matchLength);
          }
          const PatternTrie::NodeRef node =
              walk.matchAt != 0 ? index.walk.nodeAt[walk.matchAt] : walk.matchNode;
          match.node = node;
          match.length = matchLength;
          TheTrie().SetCurrent(node);
          return DirectScan::kMatched;
        }
        // Declined: as when nothing was found.
      }
      // Nothing found: the first character stays, the rest goes back.  A
      // line feed going back leaves the column undetermined; the stretch
      // ends there.
      if (std::find(bytes + i + 1, bytes + end, std::uint8_t{'\n'}) != bytes + end) {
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
