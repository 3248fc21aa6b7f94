// Placeholder: the dialog objects are being written.
#include "dialogs/dialog.h"

namespace tev {
// Button and drawing calls have no effect here; CreateDialog sets the caller's pointer to null and
// RunDialog returns 0 without touching its argument.
void Button::Draw() {}
void Button::Press() {}
void Button::LinkNeighbours() {}
void CreateDialog(Dialog*& dialog, int, int, int, int, std::uint8_t, std::string_view) { dialog = nullptr; }
void AddButton(int, int, int, std::int16_t, std::string_view, int, std::uint8_t, std::uint8_t, std::uint8_t) {}
void EndDialog() {}
std::int16_t RunDialog(Dialog*&) { return 0; }
void DrawDialog(Dialog*, bool) {}
void HideDialog(Dialog*) {}
}  // namespace tev
