// Placeholder: the screen model is being written.
#include "console/screen.h"

namespace tev {
const std::array<std::uint8_t, 128> kShadowTable{};
Screen::Screen() {}
void Screen::Reset(int, int) {}
void Screen::DefineWindow(int, int, int, int) {}
void Screen::MoveCursor(int, int) {}
void Screen::ClearWindow() {}
void Screen::ClearToLineEnd() {}
void Screen::ClearRect(int, int, int, int) {}
void Screen::ScrollRectUp(int, int, int, int, int) {}
void Screen::ScrollRectDown(int, int, int, int, int) {}
void Screen::WriteText(std::string_view) {}
void Screen::WriteAt(std::string_view, int, int, std::uint8_t) {}
void Screen::SetForeground(int) {}
void Screen::SetBackground(int) {}
void Screen::SetFrameChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void Screen::DrawBox(int, int, int, int, std::uint8_t, std::uint8_t, std::string_view) {}
bool Screen::SaveRect(int, int, int, int, bool, std::uint8_t*&) const { return false; }
void Screen::RestoreRect(int, int, int, int, bool, std::uint8_t*&) {}
int Screen::Teletype(std::string_view) { return 0; }
Cell Screen::At(int, int) const { return {}; }
void Screen::Put(int, int, Cell) {}
std::string_view Screen::RowText(int) const { return {}; }
int Screen::TakeScrolls() { return 0; }
void Screen::Shadow(int, int) {}
Screen& TheScreen() { static Screen screen; return screen; }
}  // namespace tev
