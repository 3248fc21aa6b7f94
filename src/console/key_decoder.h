// Terminal input bytes to PC keys and mouse events.
//
// Ordinary keys become their CP866 code (typed UTF-8 is converted under a
// UTF-8 locale; characters CP866 lacks are dropped), Enter 13, Backspace 8.
// Cursor, editing and function keys, in their CSI and SS3 forms and as the
// terminal's terminfo strings, become 0 and the PC scan code.  An Esc that
// the rest of a sequence does not follow within kEscDelayMs is the Esc key.
// SGR mouse reports (CSI < b ; x ; y M/m) become mouse events on the screen
// cell, the screen standing on the terminal's bottom 25 rows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace tev {

inline constexpr int kEscDelayMs = 50;

// A key string of the terminal's description and the key it stands for.
struct KeySequence {
  std::string bytes;
  KeyEvent key;
};

class KeyDecoder {
 public:
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  void SetSequences(std::vector<KeySequence> sequences) { sequences_ = std::move(sequences); }
  // Screen row = terminal row - offset (terminal rows - 25 when the screen
  // stands on the bottom rows; 0 when a short terminal shows rows 1 on).
  void SetRowOffset(int offset) { rowOffset_ = offset; }

  // Decodes what it can; an incomplete sequence stays for more bytes.
  void Feed(std::string_view bytes, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  // True while the start of a sequence waits for its rest.
  bool Incomplete() const { return !pending_.empty(); }
  // The rest did not come in time: what waits is taken as typed keys
  // (a lone Esc is the Esc key).
  void Expire(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);

 private:
  // Decodes one item at the front of pending_; returns the bytes used, 0
  // when the item is incomplete (unless expired).
  std::size_t DecodeOne(bool expired, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  std::size_t DecodeEscape(bool expired, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  std::size_t DecodeCsi(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  std::size_t DecodeUtf8(bool expired, std::deque<KeyEvent>& keys);
  void Run(bool expired, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);

  std::string pending_;
  std::vector<KeySequence> sequences_;
  bool utf8_ = false;
  int rowOffset_ = 0;
};

}  // namespace tev
