#include "engine/search_index.h"

#include <optional>

#include "base/cpu_features.h"
#include "base/helper_crew.h"
#include "stream/text_stream.h"

namespace tev {

namespace {

// Rules from which IndexRules runs beside the walk table's build.
constexpr std::uint32_t kRulesForAThread = 16384;

// What the direct scan needs of every rule: its condition, its replacement
// and whether it only replaces (no question, no message, no offset).  The
// replacements go into one pool, each followed by the padding ReplaceDirect
// may read.
void IndexRules(const RuleSet& rules, SearchIndex& index) {
  index.directRules.resize(rules.Count() + 1);
  std::size_t textBytes = 0;
  for (std::uint32_t id = 1; id <= rules.Count(); ++id) {
    const HeapString text = rules.At(id).replacementText;
    textBytes += (text != nullptr ? text[0] : 0) + TextStream::kTextPadding;
  }
  index.texts.reserve(textBytes);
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

void IndexReplacementsByState(SearchIndex& index) {
  if (index.prefilter.method != Prefilter::Method::kPairs || index.feedInSearchStrings ||
      !OnlyPlainRules(index)) {
    return;
  }
  const auto& ruleAt = index.walk.ruleAt;
  index.replacementByState.assign(ruleAt.size(), 0);
  for (std::size_t state = 0; state < ruleAt.size(); ++state) {
    if (ruleAt[state] == PatternTrie::kNoRule) continue;
    const SearchIndex::DirectRule& rule = index.directRules[ruleAt[state]];
    index.replacementByState[state] = rule.replacementAt |
                                      std::uint64_t{rule.replacementSize} << 32 |
                                      std::uint64_t{rule.replacementHasFeed} << 48;
  }
}

}  // namespace

bool OnlyPlainRules(const SearchIndex& index) {
  for (std::size_t id = 1; id < index.directRules.size(); ++id) {
    const SearchIndex::DirectRule& rule = index.directRules[id];
    if (rule.kind != SearchIndex::DirectRule::kReplace || rule.conditionOp != ' ') return false;
  }
  return true;
}

SearchIndex BuildSearchIndex(const RuleSet& rules, bool wideVectorsAllowed) {
  const PatternTrie& trie = rules.trie();
  SearchIndex index;
  // The rules' part reads only the records and the walk table only the
  // trie: for a large list the rules are indexed on a thread of their own
  // meanwhile (each costs a few cache misses, the records being spread
  // over the heap).
  std::optional<HelperWork> rulesWork;
  if (rules.Count() >= kRulesForAThread) {
    rulesWork.emplace(2, [&rules, &index](std::size_t) { IndexRules(rules, index); });
  }
  index.prefilter = BuildPrefilter(trie, wideVectorsAllowed && TheCpuFeatures().avx2);
  index.walk = BuildWalkTable(trie);
  index.feedInSearchStrings = index.walk.classOf['\n'] != 0;
  if (rulesWork) {
    rulesWork->Finish();  // (here, where no thread could be had)
  } else {
    IndexRules(rules, index);
  }
  IndexReplacementsByState(index);
  return index;
}

}  // namespace tev
