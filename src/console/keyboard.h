// Keys, Ctrl-Break and mouse clicks.
//
// A key is a (character, scan code) pair as the PC keyboard gives it: an
// ordinary key its CP866 code, an extended key character 0 and its scan code
// (72 up, 75 left, 77 right, 80 down, ...).  GetKey hands out an extended key
// in two calls, 0 and then the scan code.  Keys come from a KeySource (the
// terminal layer; tests script one).  Without one every wait is answered with Esc
// at once and a poll sees no key (except the key that Ctrl-Break makes).
#pragma once

#include <cstdint>
#include <deque>

namespace tev {

struct KeyEvent {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
};

struct MouseEvent {
  int column = 1;  // screen cell, 1-based
  int row = 1;
  int buttons = 0;  // non-zero while a button is held
};

inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kMouseClick = 255;

// Where keys and mouse events come from: the terminal, or nothing.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Reads what the input has without waiting (timeoutMs 0) or waits up to
  // timeoutMs (-1: for ever) for something, the screen brought up to date
  // first; decoded keys and mouse events are appended to the queues.
  // Returns false when no input exists at all.
  virtual bool Poll(int timeoutMs, std::deque<KeyEvent>& keys,
                    std::deque<MouseEvent>& mouse) = 0;
  // Mouse reporting on or off (only while WaitKeyOrClick waits).
  virtual void SetMouseReporting(bool on) = 0;
};

class Keyboard {
 public:
  bool mousePresent = false;
  int mouseColumn = 1;
  int mouseRow = 1;

  void SetSource(KeySource* source) { source_ = source; }

  bool KeyAvailable();
  std::uint8_t GetKey();
  std::uint8_t WaitKeyOrClick();

  // Tests: forgets queued keys and events, the pending scan code and a
  // noted Ctrl-Break.
  void Clear();

  // Ctrl-Break: noted at any time (signal-safe); makes a 0/0 key available.
  static void NoteBreak();
  static bool BreakNoted();
  // The Ctrl-Breaks noted so far: a wait that sees it change has been cut
  // by one, as a system call is by the signal.
  static std::uint32_t BreaksNoted();
  // Ends the run as a noted Ctrl-Break does (^C and a line break on the
  // screen, then a quiet Failure with exit code 255); returns at once when
  // none was noted.  DOS character output calls it.
  void EndIfBreakNoted() {
    if (BreakNoted()) EndOnBreak();
  }

 private:
  bool HaveKey();
  bool WaitForInput();
  [[noreturn]] void EndOnBreak();

  KeySource* source_ = nullptr;
  std::deque<KeyEvent> keys_;
  std::deque<MouseEvent> mouse_;
  std::uint8_t pendingScan_ = 0;
};

// The program's one keyboard.
Keyboard& TheKeyboard();

}  // namespace tev
