// Placeholder: the keyboard is being written.
#include "console/keyboard.h"

namespace tev {
bool Keyboard::KeyAvailable() { return false; }
std::uint8_t Keyboard::GetKey() { return 27; }
std::uint8_t Keyboard::WaitKeyOrClick() { return 27; }
void Keyboard::InjectKey(std::uint8_t, std::uint8_t) {}
void Keyboard::InjectText(std::string_view) {}
void Keyboard::InjectMouse(MouseEvent) {}
void Keyboard::Clear() {}
void Keyboard::NoteBreak() {}
bool Keyboard::BreakNoted() { return false; }
Keyboard& TheKeyboard() { static Keyboard keyboard; return keyboard; }
}  // namespace tev
