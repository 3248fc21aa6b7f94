#include "engine/skip_search.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TEV_WIDE_VECTORS)
#include <immintrin.h>
#endif

namespace tev {

namespace {

#if defined(__SSE2__)
// The first index from i on, below limit, of one of the few start bytes,
// compared 16 at a time; limit itself when none comes.
std::uint32_t FindFewStarts(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                            const Prefilter& prefilter) {
  __m128i starts[Prefilter::kFewStarts];
  for (int k = 0; k < prefilter.startCount; ++k) {
    starts[k] = _mm_set1_epi8(static_cast<char>(prefilter.fewStarts[k]));
  }
  for (; i + 16 <= limit; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hits = _mm_cmpeq_epi8(block, starts[0]);
    for (int k = 1; k < prefilter.startCount; ++k) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, starts[k]));
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
  while (i < limit && prefilter.startFilter[bytes[i]]) ++i;
  return i;
}
#endif

// Whether one of the few prefixes begins at bytes.
bool BeginsWithPrefix(const std::uint8_t* bytes, const Prefilter& prefilter) {
  for (int k = 0; k < prefilter.prefixCount; ++k) {
    const Prefilter::Prefix& prefix = prefilter.fewPrefixes[k];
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
                                                                  const Prefilter& prefilter) {
  __m256i lows[kOffsets];
  __m256i highs[kOffsets];
  for (int offset = 0; offset < kOffsets; ++offset) {
    const auto& [low, high] = prefilter.prefixNibbles[static_cast<std::size_t>(offset)];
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
      if (BeginsWithPrefix(bytes + at, prefilter)) return at;
    }
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i LoadWide(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(at));
}

// FindFewPrefixes' search for prefixes that all begin with the same two
// characters, thirty-two positions at a time: those two compared once, then
// the prefixes' kLasts distinct last characters.
template <int kLasts>
__attribute__((target("avx2"))) std::uint32_t FindPrefixesOfOnePairWide(const std::uint8_t* bytes,
                                                                        std::uint32_t i,
                                                                        std::uint32_t last,
                                                                        const Prefilter& prefilter) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(prefilter.fewPrefixes[0].bytes[0]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(prefilter.fewPrefixes[0].bytes[1]));
  __m256i lastBytes[kLasts];
  std::uint32_t lastOffsets[kLasts];
  for (int k = 0; k < kLasts; ++k) {
    lastBytes[k] = _mm256_set1_epi8(static_cast<char>(prefilter.lastBytes[k]));
    lastOffsets[k] = prefilter.lastOffsets[k];
  }
  for (; i + 32 <= last; i += 32) {
    __m256i lasts = _mm256_cmpeq_epi8(LoadWide(bytes + i + lastOffsets[0]), lastBytes[0]);
    for (int k = 1; k < kLasts; ++k) {
      lasts = _mm256_or_si256(lasts, _mm256_cmpeq_epi8(LoadWide(bytes + i + lastOffsets[k]), lastBytes[k]));
    }
    const __m256i hits =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(LoadWide(bytes + i), first),
                                          _mm256_cmpeq_epi8(LoadWide(bytes + i + 1), second)),
                         lasts);
    for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)); mask != 0;
         mask &= mask - 1) {
      const std::uint32_t hit = i + static_cast<std::uint32_t>(std::countr_zero(mask));
      if (BeginsWithPrefix(bytes + hit, prefilter)) return hit;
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
                                                                       const Prefilter& prefilter) {
  __m256i wanted[kPrefixes][3];
  std::uint32_t at[kPrefixes][3];
  for (int k = 0; k < kPrefixes; ++k) {
    const Prefilter::Prefix& prefix = prefilter.fewPrefixes[static_cast<std::size_t>(k)];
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
      if (BeginsWithPrefix(bytes + hit, prefilter)) return hit;
    }
  }
  return i;
}
#endif

#if defined(__SSE2__)
// FindFewPrefixes' search sixteen positions at a time, by each prefix's
// first, second and last character (the second tells apart texts whose
// first character is a common lead byte of UTF-8); the few positions where
// all three fit are compared whole.  Stops at a hit or where fewer than 16
// positions before last are left.
std::uint32_t FindFewPrefixesNarrow(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t last,
                                    const Prefilter& prefilter) {
  __m128i firsts[Prefilter::kFewStarts];
  __m128i seconds[Prefilter::kFewStarts];
  __m128i lasts[Prefilter::kFewStarts];
  std::uint32_t secondAt[Prefilter::kFewStarts];
  std::uint32_t lastAt[Prefilter::kFewStarts];
  for (int k = 0; k < prefilter.prefixCount; ++k) {
    const Prefilter::Prefix& prefix = prefilter.fewPrefixes[k];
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
    for (int k = 0; k < prefilter.prefixCount; ++k) {
      const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(block, firsts[k]),
                                        _mm_cmpeq_epi8(load(i + secondAt[k]), seconds[k]));
      hits = _mm_or_si128(hits, _mm_and_si128(hit, _mm_cmpeq_epi8(load(i + lastAt[k]), lasts[k])));
    }
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      const std::uint32_t at = i + static_cast<std::uint32_t>(std::countr_zero(mask));
      if (BeginsWithPrefix(bytes + at, prefilter)) return at;
    }
  }
  return i;
}
#endif

#if defined(TEV_WIDE_VECTORS)
// FindFewPrefixes' search on the wider vectors, the one that fits the
// prefixes.
std::uint32_t FindFewPrefixesWideOf(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t last,
                                    const Prefilter& prefilter) {
  if (prefilter.onePair) {
    switch (prefilter.lastCount) {
      case 1: return FindPrefixesOfOnePairWide<1>(bytes, i, last, prefilter);
      case 2: return FindPrefixesOfOnePairWide<2>(bytes, i, last, prefilter);
      case 3: return FindPrefixesOfOnePairWide<3>(bytes, i, last, prefilter);
      case 4: return FindPrefixesOfOnePairWide<4>(bytes, i, last, prefilter);
      case 5: return FindPrefixesOfOnePairWide<5>(bytes, i, last, prefilter);
      default: return FindPrefixesOfOnePairWide<6>(bytes, i, last, prefilter);
    }
  }
  // Looked at: as many characters of each position as the longest prefix
  // has, up to the tables' offsets.
  const int count = prefilter.prefixCount;
  switch (count <= 2 ? 0 : std::min(prefilter.prefixMaxLength, Prefilter::kNibbleOffsets)) {
    case 0:
      return count == 1 ? FindOneOrTwoPrefixesWide<1>(bytes, i, last, prefilter)
                        : FindOneOrTwoPrefixesWide<2>(bytes, i, last, prefilter);
    case 1: return FindFewPrefixesWide<1>(bytes, i, last, prefilter);
    case 2: return FindFewPrefixesWide<2>(bytes, i, last, prefilter);
    case 3: return FindFewPrefixesWide<3>(bytes, i, last, prefilter);
    default: return FindFewPrefixesWide<4>(bytes, i, last, prefilter);
  }
}
#endif

}  // namespace

std::uint32_t FindFewPrefixes(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                              const Prefilter& prefilter) {
  const auto reach = static_cast<std::uint32_t>(prefilter.prefixMaxLength - 1);
  if (i + reach >= limit) return i;
  const std::uint32_t last = limit - reach;  // the first index not looked at
#if defined(TEV_WIDE_VECTORS)
  if (prefilter.wideVectors) {
    i = FindFewPrefixesWideOf(bytes, i, last, prefilter);
    if (i + 32 <= last) return i;  // a hit; else fewer than 32 positions are left
  }
#endif
#if defined(__SSE2__)
  i = FindFewPrefixesNarrow(bytes, i, last, prefilter);
  if (i + 16 <= last) return i;
#endif
  while (i < last && !BeginsWithPrefix(bytes + i, prefilter)) ++i;
  return i;
}

std::uint32_t SkipFiltered(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           const Prefilter& prefilter) {
  if (prefilter.startCount == 0) return limit;
#if defined(__SSE2__)
  if (prefilter.startCount <= Prefilter::kFewStarts) {
    return FindFewStarts(bytes, i, limit, prefilter);
  }
#endif
  const StartFilter& filter = prefilter.startFilter;
  for (; i + 4 <= limit; i += 4) {
    if (!(filter[bytes[i]] && filter[bytes[i + 1]] && filter[bytes[i + 2]] &&
          filter[bytes[i + 3]])) {
      break;
    }
  }
  while (i < limit && filter[bytes[i]]) ++i;
  return i;
}

StartFilter BuildStartFilter(const PatternTrie& trie) {
  StartFilter filter{};
  for (int c = 0; c < 256; ++c) {
    filter[c] = trie.ChildOf(trie.root(), static_cast<std::uint8_t>(c)) == 0;
  }
  return filter;
}

namespace {

// Collects the prefixes of the paths below node (depth characters from
// the root, path holding them) for a prefix length of length; false when
// more than kFewStarts are needed.
bool CollectPrefixes(const PatternTrie& trie, PatternTrie::NodeRef node, int depth, int length,
                     Prefilter::Prefix& path, std::vector<Prefilter::Prefix>& found) {
  auto add = [&](const Prefilter::Prefix& prefix) {
    found.push_back(prefix);
    return found.size() <= static_cast<std::size_t>(Prefilter::kFewStarts);
  };
  if (depth > 0 && (depth == length || trie.RuleOf(node) != PatternTrie::kNoRule)) {
    return add(path);
  }
  if (depth >= 2) {
    Prefilter::Prefix feed = path;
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
void IndexNibbles(const Prefilter::Prefix& prefix, int k, Prefilter& prefilter) {
  const auto bit = static_cast<std::uint8_t>(1u << k);
  for (int offset = 0; offset < Prefilter::kNibbleOffsets; ++offset) {
    auto& [lows, highs] = prefilter.prefixNibbles[static_cast<std::size_t>(offset)];
    if (offset >= prefix.length) {
      for (int n = 0; n < 16; ++n) lows[n] |= bit, highs[n] |= bit;
      continue;
    }
    const std::uint8_t c = prefix.bytes[static_cast<std::size_t>(offset)];
    lows[c & 15] |= bit;
    highs[c >> 4] |= bit;
  }
}

// Whether every prefix begins with the same two characters, and the
// distinct last characters of the prefixes.
void IndexOnePair(Prefilter& prefilter) {
  const Prefilter::Prefix& first = prefilter.fewPrefixes[0];
  for (int k = 0; k < prefilter.prefixCount; ++k) {
    const Prefilter::Prefix& prefix = prefilter.fewPrefixes[k];
    if (prefix.length < 2 || prefix.bytes[0] != first.bytes[0] || prefix.bytes[1] != first.bytes[1]) {
      return;
    }
  }
  prefilter.onePair = true;
  // (A prefix of the two alone has the second as its last: every position
  // they begin passes.)
  for (int k = 0; k < prefilter.prefixCount; ++k) {
    const Prefilter::Prefix& prefix = prefilter.fewPrefixes[k];
    const auto offset = static_cast<std::uint8_t>(prefix.LastAt());
    const std::uint8_t c = prefix.bytes[offset];
    int n = 0;
    while (n < prefilter.lastCount &&
           !(prefilter.lastOffsets[n] == offset && prefilter.lastBytes[n] == c)) {
      ++n;
    }
    if (n < prefilter.lastCount) continue;
    prefilter.lastOffsets[n] = offset;
    prefilter.lastBytes[n] = c;
    ++prefilter.lastCount;
  }
}

// The longest prefix length (down to 2) for which few prefixes suffice;
// none are kept when more are needed at every length.
void IndexFewPrefixes(const PatternTrie& trie, Prefilter& prefilter) {
  for (int length = Prefilter::kPrefixLength; length >= 2; --length) {
    std::vector<Prefilter::Prefix> found;
    Prefilter::Prefix path;
    if (!CollectPrefixes(trie, trie.root(), 0, length, path, found) || found.empty()) continue;
    prefilter.prefixCount = static_cast<int>(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      prefilter.fewPrefixes[k] = found[k];
      prefilter.prefixMaxLength = std::max<int>(prefilter.prefixMaxLength, found[k].length);
      IndexNibbles(found[k], static_cast<int>(k), prefilter);
    }
    IndexOnePair(prefilter);
    return;
  }
}

// The byte values that start search strings, kept as a list too when they
// are few.
void IndexStarts(Prefilter& prefilter) {
  for (int c = 0; c < 256; ++c) {
    if (prefilter.startFilter[c]) continue;
    if (prefilter.startCount < Prefilter::kFewStarts) {
      prefilter.fewStarts[prefilter.startCount] = static_cast<std::uint8_t>(c);
    }
    ++prefilter.startCount;
  }
}

void IndexPairs(const PatternTrie& trie, Prefilter& prefilter) {
  prefilter.pairMayMatter.assign(256 * 256 / 64, 0);
  auto set = [&](int first, int second) {
    const unsigned key = static_cast<unsigned>(first + 256 * second);
    prefilter.pairMayMatter[key / 64] |= std::uint64_t{1} << (key % 64);
  };
  for (int first = 0; first < 256; ++first) {
    const PatternTrie::NodeRef node = trie.ChildOf(trie.root(), static_cast<std::uint8_t>(first));
    if (node == 0) continue;
    const bool alone = trie.RuleOf(node) != PatternTrie::kNoRule;
    for (int second = 0; second < 256; ++second) {
      if (alone || trie.ChildOf(node, static_cast<std::uint8_t>(second)) != 0) {
        set(first, second);
      }
    }
  }
}

}  // namespace

void EnableSecondLetters(Prefilter& prefilter, const PatternTrie& trie) {
  // A prefix of one byte is a lead byte: in a UTF-8 text nearly every
  // letter begins with one of them.  Prefixes of a whole letter or more
  // find candidates faster than pairs do.
  if (prefilter.method == Prefilter::Method::kPrefixes) {
    int shortest = Prefilter::kPrefixLength;
    for (int k = 0; k < prefilter.prefixCount; ++k) {
      shortest = std::min<int>(shortest, prefilter.fewPrefixes[k].length);
    }
    if (shortest > 1) return;
  }
  prefilter.method = Prefilter::Method::kPairs;
  prefilter.quadMayMatter.assign(256 * 256 / 64, 0);
  auto set = [&](int second, int fourth) {
    const unsigned key = static_cast<unsigned>(second + 256 * fourth);
    prefilter.quadMayMatter[key / 64] |= std::uint64_t{1} << (key % 64);
  };
  const PatternTrie::NodeRef root = trie.root();
  for (int b0 = 0; b0 < 256; ++b0) {
    const PatternTrie::NodeRef n1 = trie.ChildOf(root, static_cast<std::uint8_t>(b0));
    if (n1 == 0) continue;
    prefilter.oneByteRule[b0] = trie.RuleOf(n1) != PatternTrie::kNoRule;
    for (int b1 = 0; b1 < 256; ++b1) {
      const PatternTrie::NodeRef n2 = trie.ChildOf(n1, static_cast<std::uint8_t>(b1));
      if (n2 == 0) continue;
      bool shortRule = trie.RuleOf(n2) != PatternTrie::kNoRule;
      for (int b2 = 0; b2 < 256 && !shortRule; ++b2) {
        const PatternTrie::NodeRef n3 = trie.ChildOf(n2, static_cast<std::uint8_t>(b2));
        if (n3 == 0) continue;
        shortRule = trie.RuleOf(n3) != PatternTrie::kNoRule;
        for (int b3 = 0; b3 < 256 && !shortRule; ++b3) {
          if (trie.ChildOf(n3, static_cast<std::uint8_t>(b3)) != 0) set(b1, b3);
        }
      }
      // A search string of two or three bytes: every fourth byte may matter.
      if (shortRule) {
        for (int b3 = 0; b3 < 256; ++b3) set(b1, b3);
      }
    }
  }
  prefilter.secondLetters = true;
}

Prefilter BuildPrefilter(const PatternTrie& trie, bool wideVectors) {
  Prefilter prefilter;
  prefilter.startFilter = BuildStartFilter(trie);
  IndexStarts(prefilter);
  IndexFewPrefixes(trie, prefilter);
  IndexPairs(trie, prefilter);
  if (prefilter.prefixCount > 0) prefilter.method = Prefilter::Method::kPrefixes;
  prefilter.wideVectors = wideVectors;
  return prefilter;
}

}  // namespace tev
