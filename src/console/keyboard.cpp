// The keyboard queue, the two halves of extended keys, Ctrl-Break and clicks.
//
// Keys wait in a queue filled from the KeySource (the terminal).
// Without a source nothing can be typed: once the queued keys are used up,
// every wait is answered at once with Esc.
#include "console/keyboard.h"

#include <atomic>

#include "base/failure.h"
#include "console/screen.h"

namespace tev {
namespace {

// Set from the SIGINT handler: lock-free atomics are async-signal-safe.
std::atomic<bool> breakNoted{false};
std::atomic<bool> breakKeyWaiting{false};
std::atomic<std::uint32_t> breaks{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

constexpr KeyEvent kEscKey{kKeyEsc, 1};

}  // namespace

void Keyboard::NoteBreak() {
  breakNoted.store(true);
  breakKeyWaiting.store(true);
  breaks.fetch_add(1);
}

bool Keyboard::BreakNoted() { return breakNoted.load(); }

std::uint32_t Keyboard::BreaksNoted() { return breaks.load(); }

bool Keyboard::HaveKey() {
  // Ctrl-Break puts a 0/0 key into the queue, as the BIOS does.
  if (breakKeyWaiting.exchange(false)) keys_.push_back(KeyEvent{0, 0});
  if (keys_.empty() && source_ != nullptr) source_->Poll(0, keys_, mouse_);
  return !keys_.empty();
}

bool Keyboard::KeyAvailable() { return pendingScan_ != 0 || HaveKey(); }

// Waits until a key is queued (the source shows the screen first).  False
// when no key can ever come (no terminal, or its input is gone): the caller
// then answers Esc.
bool Keyboard::WaitForInput() {
  if (source_ == nullptr) return false;
  return source_->Poll(-1, keys_, mouse_);
}

std::uint8_t Keyboard::GetKey() {
  std::uint8_t code;
  if (pendingScan_ != 0) {
    code = pendingScan_;
    pendingScan_ = 0;
  } else {
    while (!HaveKey()) {
      if (!WaitForInput()) keys_.push_back(kEscKey);
    }
    KeyEvent key = keys_.front();
    keys_.pop_front();
    if (key.ch == 0 && key.scan == 0) {
      code = 3;
    } else if (key.ch == 0) {
      pendingScan_ = key.scan;
      code = 0;
    } else {
      code = key.ch;
    }
  }
  if (BreakNoted()) EndOnBreak();
  return code;
}

std::uint8_t Keyboard::WaitKeyOrClick() {
  if (source_ != nullptr) source_->SetMouseReporting(true);
  auto finish = [this](std::uint8_t code) {
    if (source_ != nullptr) source_->SetMouseReporting(false);
    return code;
  };
  int buttons = 0;
  for (;;) {
    while (!mouse_.empty()) {
      MouseEvent event = mouse_.front();
      mouse_.pop_front();
      mouseColumn = event.column;
      mouseRow = event.row;
      bool released = buttons != 0 && event.buttons == 0;
      buttons = event.buttons;
      if (released) return finish(kMouseClick);
    }
    // While a button is held only its release counts (or Ctrl-Break).
    if ((buttons == 0 || BreakNoted()) && KeyAvailable()) return finish(GetKey());
    if (!WaitForInput()) {
      // Nothing more can arrive: a held button counts as released where it
      // is, and a wait for a key is answered with Esc.
      if (buttons != 0) return finish(kMouseClick);
      keys_.push_back(kEscKey);
    }
  }
}

void Keyboard::Clear() {
  keys_.clear();
  mouse_.clear();
  pendingScan_ = 0;
  breakNoted.store(false);
  breakKeyWaiting.store(false);
}

void Keyboard::EndOnBreak() {
  keys_.clear();
  pendingScan_ = 0;
  TheScreen().Teletype("^C\r\n");
  throw Failure::Quiet(kExitBreak);
}

Keyboard& TheKeyboard() {
  static Keyboard keyboard;
  return keyboard;
}

}  // namespace tev
