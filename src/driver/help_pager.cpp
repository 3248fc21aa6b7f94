// Placeholder: the help pager is being written.
#include "driver/help_pager.h"

namespace tev {
void ShowHelp() {}
}  // namespace tev
