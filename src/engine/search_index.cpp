#include "engine/search_index.h"

#include <algorithm>
#include <cstddef>

#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {

StartFilter BuildStartFilter(PatternTrie& trie) {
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
void IndexFewPrefixes(SearchIndex& index, const PatternTrie& trie) {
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
void IndexRoot(SearchIndex& index, const PatternTrie& trie) {
  for (int c = 0; c < 256; ++c) {
    index.rootChild[c] = trie.ChildOf(trie.root(), static_cast<std::uint8_t>(c));
    if (index.startFilter[c]) continue;
    if (index.startCount < SearchIndex::kFewStarts) {
      index.fewStarts[index.startCount] = static_cast<std::uint8_t>(c);
    }
    ++index.startCount;
  }
}

void IndexPairs(SearchIndex& index, const PatternTrie& trie) {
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
void IndexRules(SearchIndex& index, const RuleSet& rules) {
  index.directRules.resize(rules.Count() + 1);
  for (std::uint32_t id = 1; id <= rules.Count(); ++id) {
    const ReplacementRule& rule = rules.At(id);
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

}  // namespace

SearchIndex BuildSearchIndex(RuleSet& rules, bool wideVectorsAllowed) {
  PatternTrie& trie = rules.trie();
  SearchIndex index;
  index.startFilter = BuildStartFilter(trie);
  IndexRoot(index, trie);
  IndexFewPrefixes(index, trie);
  IndexPairs(index, trie);
  index.walk = BuildWalkTable(trie);
  index.feedInSearchStrings = index.walk.classOf['\n'] != 0;
#if defined(TEV_WIDE_VECTORS)
  index.wideVectors = wideVectorsAllowed && __builtin_cpu_supports("avx2") != 0;
#endif
  IndexRules(index, rules);
  return index;
}

}  // namespace tev
