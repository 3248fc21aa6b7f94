// Placeholder: the trie is being written.
#include "rules/pattern_trie.h"

namespace tev {
PatternTrie::PatternTrie() {}
void PatternTrie::ResetCursor() {}
bool PatternTrie::FindChild(std::uint8_t, std::uint16_t&) const { return false; }
void PatternTrie::StepToChild(std::uint16_t) {}
void PatternTrie::InsertChar(std::uint8_t) {}
std::uint32_t PatternTrie::RuleOf(NodeRef) const { return 0; }
void PatternTrie::SetRule(NodeRef, std::uint32_t) {}
std::uint16_t PatternTrie::NodeSize(NodeRef) const { return 7; }
std::uint8_t PatternTrie::NodeKind(NodeRef) const { return 1; }
PatternTrie& TheTrie() { static PatternTrie trie; return trie; }
}  // namespace tev
