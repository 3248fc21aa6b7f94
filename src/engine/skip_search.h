// The searches that find, many bytes at a time, where the scanning loop's
// next attempt worth making begins.
//
// Each takes the bytes of the input buffer, the index i to search from and
// the limit the attempts stay below, and returns an index from i on.  An
// attempt at any index one of them skips would find nothing and change
// nothing that can be seen beyond copying its first character.
#pragma once

#include <cstdint>

#include "engine/search_index.h"

namespace tev {

// For a list with few prefixes (index.prefixCount > 0): the first index at
// which one of them begins, or the first from which the longest of them
// would reach limit (the walk looks at those), if that comes first.
std::uint32_t FindFewPrefixes(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                              const SearchIndex& index);

// The first index below limit - 1 at which an attempt may find a match or
// leave a trace (see SearchIndex::pairMayMatter); limit - 1 (or i, if it
// is not below) when none does.
// (Inline: the scan calls it once per attempt.)
inline std::uint32_t SkipByPairs(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                                 const SearchIndex& index) {
  while (i + 1 < limit && !index.PairMayMatter(bytes[i], bytes[i + 1])) ++i;
  return i;
}

// The first index below limit whose byte starts a search string; limit
// itself when none comes.
std::uint32_t SkipFiltered(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           const SearchIndex& index);

}  // namespace tev
