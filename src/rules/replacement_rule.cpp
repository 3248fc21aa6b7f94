// Placeholder: the rule records are being written.
#include "rules/replacement_rule.h"

namespace tev {
ReplacementRule& RuleAt(std::uint32_t) { static ReplacementRule rule; return rule; }
std::uint32_t RuleCount() { return 0; }
bool AnyRuleHasCondition() { return false; }
void AttachRule(std::string_view, std::int32_t, std::int16_t, char, char, std::string_view,
                std::string_view, std::string_view) {}
}  // namespace tev
