// Placeholder: the list parser is being written.
#include "rules/list_parser.h"

namespace tev {
void LoadReplacementList(std::string_view) {}
}  // namespace tev
