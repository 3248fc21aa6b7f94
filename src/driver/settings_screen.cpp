// Placeholder: the settings screen is being written.
#include "driver/settings_screen.h"

namespace tev {
void ShowSettings() {}
}  // namespace tev
