// Placeholder: the fatal box is being written.
#include "dialogs/fatal_box.h"

#include "driver/messages.h"

namespace tev {
void FatalBox(std::string_view) { Terminate(0); }
}  // namespace tev
