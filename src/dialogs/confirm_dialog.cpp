// Placeholder: the confirmation dialog is being written.
#include "dialogs/confirm_dialog.h"

namespace tev {
ConfirmDialog& TheConfirmDialog() { static ConfirmDialog d; return d; }
void BuildConfirmDialog() {}
void DrawConfirmFrame(std::string_view, std::string_view, int, int) {}
int ConfirmReplacement(std::string_view, std::string_view, int, int) { return 0; }
}  // namespace tev
