#include "engine/find_match.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TEV_WIDE_VECTORS)
#include <immintrin.h>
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

// Collects the prefixes of the paths below node (depth characters from
// the root, path holding them) for a prefix length of length; false when
// more than kFewStarts are needed.
bool CollectPrefixes(const PatternTrie& trie, PatternTrie::NodeRef node, int depth, int length,
                     SearchIndex::Prefix& path, std::vector<SearchIndex::Prefix>& found) {
  auto add = [&](const SearchIndex::Prefix& prefix) {
    found.push_back(prefix);
    return found.size() <= static_cast<std::size_t>(SearchIndex::kFewStarts);
  };
  if (depth > 0 && (depth == length || trie.RuleOf(node) != PatternTrie::kNoRule)) {
    return add(path);
  }
  if (depth >= 2) {
    SearchIndex::Prefix feed = path;
    feed.bytes[static_cast<std::size_t>(depth)] = '\n';
    feed.length = static_cast<std::uint8_t>(depth + 1);
    if (!add(feed)) return false;
  }
  bool fits = true;
  trie.ForEachChild(node, [&](std::uint8_t c, PatternTrie::NodeRef child) {
    if (!fits || (depth >= 2 && c == '\n')) return;  // the line feed's prefix covers it
    path.bytes[static_cast<std::size_t>(depth)] = c;
    path.length = static_cast<std::uint8_t>(depth + 1);
    fits = CollectPrefixes(trie, child, depth + 1, length, path, found);
  });
  return fits;
}

// Enters prefix number k into the nibble tables.
void IndexNibbles(const SearchIndex::Prefix& prefix, int k, SearchIndex& index) {
  const auto bit = static_cast<std::uint8_t>(1u << k);
  for (int offset = 0; offset < SearchIndex::kNibbleOffsets; ++offset) {
    auto& [lows, highs] = index.prefixNibbles[static_cast<std::size_t>(offset)];
    if (offset >= prefix.length) {
      for (int n = 0; n < 16; ++n) lows[n] |= bit, highs[n] |= bit;
      continue;
    }
    const std::uint8_t c = prefix.bytes[static_cast<std::size_t>(offset)];
    lows[c & 15] |= bit;
    highs[c >> 4] |= bit;
  }
}

// The longest prefix length (down to 2) for which few prefixes suffice.
void FindFewPrefixes(SearchIndex& index) {
  const PatternTrie& trie = TheTrie();
  for (int length = SearchIndex::kPrefixLength; length >= 2; --length) {
    std::vector<SearchIndex::Prefix> found;
    SearchIndex::Prefix path;
    if (!CollectPrefixes(trie, trie.root(), 0, length, path, found) || found.empty()) continue;
    index.prefixCount = static_cast<int>(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      index.fewPrefixes[k] = found[k];
      index.prefixMaxLength = std::max<int>(index.prefixMaxLength, found[k].length);
      IndexNibbles(found[k], static_cast<int>(k), index);
    }
    return;
  }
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

void IndexPairs(SearchIndex& index) {
  const PatternTrie& trie = TheTrie();
  index.pairMayMatter.assign(256 * 256 / 64, 0);
  auto set = [&](int first, int second) {
    const unsigned key = static_cast<unsigned>(first + 256 * second);
    index.pairMayMatter[key / 64] |= std::uint64_t{1} << (key % 64);
  };
  for (int first = 0; first < 256; ++first) {
    const PatternTrie::NodeRef node = index.rootChild[first];
    if (node == 0) continue;
    const bool alone = trie.RuleOf(node) != PatternTrie::kNoRule;
    for (int second = 0; second < 256; ++second) {
      if (alone || trie.ChildOf(node, static_cast<std::uint8_t>(second)) != 0) {
        set(first, second);
      }
    }
  }
}

// What the direct scan needs of every rule: its condition, its replacement
// and whether it only replaces (no question, no message, no offset).  The
// replacements go into one pool, each followed by the padding ReplaceDirect
// may read.
void IndexRules(SearchIndex& index) {
  index.directRules.resize(RuleCount() + 1);
  for (std::uint32_t id = 1; id <= RuleCount(); ++id) {
    const ReplacementRule& rule = RuleAt(id);
    SearchIndex::DirectRule& direct = index.directRules[id];
    direct.conditionOp = rule.conditionOp;
    direct.conditionValue = rule.conditionValue;
    std::string_view replacement;
    if (rule.replacementText != nullptr) {
      replacement = {reinterpret_cast<const char*>(rule.replacementText + 1),
                     rule.replacementText[0]};
    }
    direct.replacementHasFeed = replacement.find('\n') != std::string_view::npos;
    direct.replacementSize = static_cast<std::uint16_t>(replacement.size());
    direct.replacementAt = static_cast<std::uint32_t>(index.texts.size());
    index.texts.insert(index.texts.end(), replacement.begin(), replacement.end());
    index.texts.insert(index.texts.end(), TextStream::kTextPadding, '\0');
    const bool reports = rule.messageText != nullptr && rule.messageText[0] != 0;
    if (rule.confirmMode == ' ' && !reports && rule.resumeOffset == 0) {
      direct.kind = SearchIndex::DirectRule::kReplace;
    }
  }
}

bool wideVectorsAllowed = true;

}  // namespace

void AllowWideVectors(bool allowed) { wideVectorsAllowed = allowed; }

SearchIndex BuildSearchIndex() {
  SearchIndex index;
  index.startFilter = BuildStartFilter();
  IndexRoot(index);
  FindFewPrefixes(index);
  IndexPairs(index);
  index.walk = BuildWalkTable();
  index.feedInSearchStrings = index.walk.classOf['\n'] != 0;
#if defined(TEV_WIDE_VECTORS)
  index.wideVectors = wideVectorsAllowed && __builtin_cpu_supports("avx2") != 0;
#endif
  IndexRules(index);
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

bool BeginsWithPrefix(const std::uint8_t* bytes, const SearchIndex& index) {
  for (int k = 0; k < index.prefixCount; ++k) {
    const SearchIndex::Prefix& prefix = index.fewPrefixes[k];
    int j = 0;
    while (j < prefix.length && bytes[j] == prefix.bytes[static_cast<std::size_t>(j)]) ++j;
    if (j == prefix.length) return true;
  }
  return false;
}

#if defined(TEV_WIDE_VECTORS)
// FindFewPrefixes' search thirty-two positions at a time, on processors
// that have the wider vectors; stops at a hit or where fewer than 32
// positions before last are left.  The first kOffsets characters of every
// position are looked up in the nibble tables at once, whatever the number
// of prefixes; the positions where some prefix fits them are compared whole.
template <int kOffsets>
__attribute__((target("avx2"))) std::uint32_t FindFewPrefixesWide(const std::uint8_t* bytes,
                                                                  std::uint32_t i,
                                                                  std::uint32_t last,
                                                                  const SearchIndex& index) {
  __m256i lows[kOffsets];
  __m256i highs[kOffsets];
  for (int offset = 0; offset < kOffsets; ++offset) {
    const auto& [low, high] = index.prefixNibbles[static_cast<std::size_t>(offset)];
    lows[offset] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low.data())));
    highs[offset] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high.data())));
  }
  const __m256i halfMask = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  for (; i + 32 <= last; i += 32) {
    __m256i fits = _mm256_set1_epi8(-1);
    for (int offset = 0; offset < kOffsets; ++offset) {
      const __m256i block =
          _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + i + offset));
      const __m256i low = _mm256_and_si256(block, halfMask);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(block, 4), halfMask);
      fits = _mm256_and_si256(fits, _mm256_and_si256(_mm256_shuffle_epi8(lows[offset], low),
                                                     _mm256_shuffle_epi8(highs[offset], high)));
    }
    for (auto mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(fits, zero)));
         mask != 0; mask &= mask - 1) {
      const std::uint32_t at = i + static_cast<std::uint32_t>(std::countr_zero(mask));
      if (BeginsWithPrefix(bytes + at, index)) return at;
    }
  }
  return i;
}

// The same search for one or two prefixes, cheaper by their first, second
// and last characters compared directly.
template <int kPrefixes>
__attribute__((target("avx2"))) std::uint32_t FindOneOrTwoPrefixesWide(const std::uint8_t* bytes,
                                                                       std::uint32_t i,
                                                                       std::uint32_t last,
                                                                       const SearchIndex& index) {
  __m256i wanted[kPrefixes][3];
  std::uint32_t at[kPrefixes][3];
  for (int k = 0; k < kPrefixes; ++k) {
    const SearchIndex::Prefix& prefix = index.fewPrefixes[static_cast<std::size_t>(k)];
    at[k][0] = 0;
    at[k][1] = prefix.SecondAt();
    at[k][2] = prefix.LastAt();
    for (int n = 0; n < 3; ++n) {
      wanted[k][n] = _mm256_set1_epi8(static_cast<char>(prefix.bytes[at[k][n]]));
    }
  }
  for (; i + 32 <= last; i += 32) {
    const auto* from = reinterpret_cast<const __m256i_u*>(bytes + i);
    __m256i hits = _mm256_setzero_si256();
    for (int k = 0; k < kPrefixes; ++k) {
      const __m256i first = _mm256_cmpeq_epi8(_mm256_loadu_si256(from), wanted[k][0]);
      const __m256i second = _mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + i + at[k][1])), wanted[k][1]);
      const __m256i end = _mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + i + at[k][2])), wanted[k][2]);
      hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_and_si256(first, second), end));
    }
    for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)); mask != 0;
         mask &= mask - 1) {
      const std::uint32_t hit = i + static_cast<std::uint32_t>(std::countr_zero(mask));
      if (BeginsWithPrefix(bytes + hit, index)) return hit;
    }
  }
  return i;
}
#endif

// The first index from i on at which one of the few prefixes begins, or
// the first from which the longest of them would reach limit (the walk
// looks at those), if that comes first.
std::uint32_t FindFewPrefixes(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                              const SearchIndex& index) {
  const auto reach = static_cast<std::uint32_t>(index.prefixMaxLength - 1);
  if (i + reach >= limit) return i;
  const std::uint32_t last = limit - reach;  // the first index not looked at
#if defined(TEV_WIDE_VECTORS)
  if (index.wideVectors) {
    // Looked at: as many characters of each position as the longest prefix
    // has, up to the tables' offsets.
    switch (index.prefixCount <= 2 ? 0 : std::min(index.prefixMaxLength, SearchIndex::kNibbleOffsets)) {
      case 0:
        i = index.prefixCount == 1 ? FindOneOrTwoPrefixesWide<1>(bytes, i, last, index)
                                   : FindOneOrTwoPrefixesWide<2>(bytes, i, last, index);
        break;
      case 1: i = FindFewPrefixesWide<1>(bytes, i, last, index); break;
      case 2: i = FindFewPrefixesWide<2>(bytes, i, last, index); break;
      case 3: i = FindFewPrefixesWide<3>(bytes, i, last, index); break;
      default: i = FindFewPrefixesWide<4>(bytes, i, last, index); break;
    }
    if (i + 32 <= last) return i;  // a hit; else fewer than 32 positions are left
  }
#endif
  if (i + 16 > last) {
    while (i < last && !BeginsWithPrefix(bytes + i, index)) ++i;
    return i;
  }
  // Sixteen positions at a time, by each prefix's first, second and last
  // character (the second tells apart texts whose first character is a
  // common lead byte of UTF-8); the few positions where all three fit are
  // compared whole.
  __m128i firsts[SearchIndex::kFewStarts];
  __m128i seconds[SearchIndex::kFewStarts];
  __m128i lasts[SearchIndex::kFewStarts];
  std::uint32_t secondAt[SearchIndex::kFewStarts];
  std::uint32_t lastAt[SearchIndex::kFewStarts];
  for (int k = 0; k < index.prefixCount; ++k) {
    const SearchIndex::Prefix& prefix = index.fewPrefixes[k];
    secondAt[k] = prefix.SecondAt();
    lastAt[k] = prefix.LastAt();
    firsts[k] = _mm_set1_epi8(static_cast<char>(prefix.bytes[0]));
    seconds[k] = _mm_set1_epi8(static_cast<char>(prefix.bytes[secondAt[k]]));
    lasts[k] = _mm_set1_epi8(static_cast<char>(prefix.bytes[lastAt[k]]));
  }
  auto load = [bytes](std::uint32_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  for (; i + 16 <= last; i += 16) {
    const __m128i block = load(i);
    __m128i hits = _mm_setzero_si128();
    for (int k = 0; k < index.prefixCount; ++k) {
      const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(block, firsts[k]),
                                        _mm_cmpeq_epi8(load(i + secondAt[k]), seconds[k]));
      hits = _mm_or_si128(hits, _mm_and_si128(hit, _mm_cmpeq_epi8(load(i + lastAt[k]), lasts[k])));
    }
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      const std::uint32_t at = i + static_cast<std::uint32_t>(std::countr_zero(mask));
      if (BeginsWithPrefix(bytes + at, index)) return at;
    }
  }
  while (i < last && !BeginsWithPrefix(bytes + i, index)) ++i;
  return i;
}
#endif

// The first index from i on, below limit - 1, at which an attempt may
// find a match or leave a trace (see pairMayMatter); limit - 1 (or i, if
// it is not below) when none does.
std::uint32_t SkipByPairs(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                          const SearchIndex& index) {
  while (i + 1 < limit && !index.PairMayMatter(bytes[i], bytes[i + 1])) ++i;
  return i;
}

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
// deepest state with a rule (length 0 for none) and one past the last
// character read.  fits is false when the walk would read at or beyond
// limit without the input ending there.
struct DirectWalk {
  std::uint32_t matchState = 0;  // the deepest state with a rule
  std::uint32_t matchLength = 0;
  std::uint32_t end = 0;
  bool fits = true;
};

DirectWalk WalkFrom(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                    bool inputEndsAt, const SearchIndex& index) {
  const WalkTable& table = index.walk;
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
    if (end >= limit) {
      // At the end of the input the walk stops without reading more.
      walk.fits = inputEndsAt && end == limit;
      break;
    }
  }
  walk.end = end;
  walk.matchLength = matchEnd - i;
  walk.matchState = matchState;
  return walk;
}

// Whether the characters [from, to), the last ones a walk read, hold a line
// feed.  When no search string holds one, a walk reads a line feed only as
// the character that ends it: the last one.
bool FeedAmong(const std::uint8_t* from, const std::uint8_t* to, const SearchIndex& index) {
  if (!index.feedInSearchStrings) return from < to && to[-1] == '\n';
  return std::find(from, to, std::uint8_t{'\n'}) != to;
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
    const bool byPrefixes = index.prefixCount > 0 && !recount;
#endif
    std::uint32_t i = 0;  // the next attempt's first character
    bool replaced = false;
    for (;;) {
#if defined(__SSE2__)
      // Attempts before the next pair find nothing and leave no trace.
      if (byPrefixes) i = FindFewPrefixes(bytes, i, limit, index);
#endif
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
          match.length = matchLength;
          TheTrie().SetCurrent(node);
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
