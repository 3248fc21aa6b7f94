// Placeholder: the replacement run is being written.
#include "engine/replacement_run.h"

namespace tev {
void RunReplacement(std::string_view, std::string_view) {}
}  // namespace tev
