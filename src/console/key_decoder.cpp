/*
 * Input collects in pending_, and Run takes items off its front until DecodeOne reports 0 bytes
 * used, which means the item is still unfinished. The first byte of an item chooses the path:
 * escape sequences, UTF-8 characters or single-byte keys. Unfinished bytes stay in pending_ until
 * Feed adds to them or Expire has them decoded as they stand. Decoded events go straight into the
 * caller's queues, in the order typed, while the terminal's own key strings are tried before the
 * built-in CSI and SS3 forms.
 */
#include "console/key_decoder.h"

#include <algorithm>

#include "base/cp866.h"
#include "console/screen.h"

namespace tev {
namespace {

constexpr KeyEvent kEsc{kKeyEsc, 1};
constexpr KeyEvent kEnter{kKeyEnter, 28};

// The scan code must not be 0: Keyboard::GetKey reads a 0/0 key as Ctrl-Break.
constexpr KeyEvent Extended(std::uint8_t scan) { return KeyEvent{0, scan}; }

// The PC scan code of the final byte of CSI x or SS3 x; 0 for none.
std::uint8_t ScanOfFinal(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1 .. F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // Shift-Tab
    default: return 0;
  }
}

// The PC scan code of CSI n ~; 0 for none.
std::uint8_t ScanOfTilde(int n) {
  switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Ins
    case 3: return 83;          // Del
    case 4: case 8: return 79;  // End
    case 5: return 73;          // PgUp
    case 6: return 81;          // PgDn
    // F1 to F5: 11 gives 59 and 15 gives 63.
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(59 + n - 11);
    // F6 to F10: the numbers skip 16, so 17 gives 64 and 21 gives 68.
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(64 + n - 17);
    case 23: return 133;  // F11
    case 24: return 134;  // F12
    default: return 0;
  }
}

// A text shorter than the prefix compares unequal, so DecodeEscape can ask the question both ways
// round.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Splits "12;5;7" into numbers (an empty field is 0).
std::vector<int> Parameters(std::string_view text) {
  // Starting with one 0 keeps the result from being empty, so callers may read numbers[0] even for
  // "".
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // The cap keeps the multiplication within int however many digits arrive.
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 100000);
    }
  }
  return numbers;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::deque<KeyEvent>& keys,
                      std::deque<MouseEvent>& mouse) {
  pending_.append(bytes);
  Run(false, keys, mouse);
}

void KeyDecoder::Expire(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  Run(true, keys, mouse);
}

void KeyDecoder::Run(bool expired, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  while (!pending_.empty()) {
    std::size_t used = DecodeOne(expired, keys, mouse);
    // Nothing was erased, so going on would loop for ever on the same bytes.
    if (used == 0) break;
    pending_.erase(0, used);
  }
}

std::size_t KeyDecoder::DecodeOne(bool expired, std::deque<KeyEvent>& keys,
                                  std::deque<MouseEvent>& mouse) {
  auto b = static_cast<std::uint8_t>(pending_[0]);
  switch (b) {
    case 0x1B: return DecodeEscape(expired, keys, mouse);
    case '\r': keys.push_back(kEnter); return 1;
    case 0x7F: case '\b': keys.push_back(KeyEvent{8, 14}); return 1;  // Backspace
    case '\t': keys.push_back(KeyEvent{9, 15}); return 1;
    case 0x00: keys.push_back(Extended(3)); return 1;  // Ctrl-@, as the PC gives it
    default: break;
  }
  if (b >= 0x80 && utf8_) return DecodeUtf8(expired, keys);
  // Other control bytes pass as their own code, as do bytes from 80h when utf8_ is off.
  keys.push_back(KeyEvent{b, 0});
  return 1;
}

std::size_t KeyDecoder::DecodeEscape(bool expired, std::deque<KeyEvent>& keys,
                                     std::deque<MouseEvent>& mouse) {
  // A view into pending_, valid because only Run erases from it, after the decoder returns.
  std::string_view input = pending_;
  // The terminal's own key strings first, the longest that matches.
  const KeySequence* best = nullptr;
  bool couldGrow = false;
  for (const KeySequence& sequence : sequences_) {
    if (StartsWith(input, sequence.bytes)) {
      if (best == nullptr || sequence.bytes.size() > best->bytes.size()) best = &sequence;
    } else if (StartsWith(sequence.bytes, input)) {
      couldGrow = true;
    }
  }
  // Waiting comes before a match: if both ESC [ 1 and ESC [ 1 2 are known, ESC [ 1 must wait for a
  // possible 2. On expiry the shorter one is taken.
  if (couldGrow && !expired) return 0;
  if (best != nullptr) {
    keys.push_back(best->key);
    return best->bytes.size();
  }

  std::size_t used = 0;
  if (input.size() >= 2 && input[1] == '[') {
    used = DecodeCsi(keys, mouse);
  } else if (input.size() >= 2 && input[1] == 'O') {
    if (input.size() >= 3) {
      if (input[2] == 'M') {
        keys.push_back(kEnter);  // keypad Enter
      } else if (std::uint8_t scan = ScanOfFinal(input[2]); scan != 0) {
        keys.push_back(Extended(scan));
      }
      // An unknown final byte is used up too, without a key.
      used = 3;
    }
  } else if (input.size() >= 2) {
    // Esc followed by anything else (Alt-key, a second Esc): the Esc key,
    // the rest decoded on its own.
    keys.push_back(kEsc);
    return 1;
  }
  // Only the Esc is used up here; an expired ESC [ gives Esc, then '[' on Run's next turn.
  if (used == 0 && expired) {
    keys.push_back(kEsc);
    return 1;
  }
  return used;
}

// Returns 0 until the final byte is there; a complete but unknown sequence is used up silently.
std::size_t KeyDecoder::DecodeCsi(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  std::string_view input = pending_;
  if (input.size() < 3) return 0;
  if (input[2] == '[') {  // the Linux console's F1 .. F5: CSI [ A .. E
    if (input.size() < 4) return 0;
    if (input[3] >= 'A' && input[3] <= 'E') {
      keys.push_back(Extended(static_cast<std::uint8_t>(59 + input[3] - 'A')));
    }
    return 4;
  }
  std::size_t end = 2;
  while (end < input.size() && input[end] >= 0x20 && input[end] <= 0x3F) ++end;
  if (end == input.size()) return 0;
  char final = input[end];
  // The offending byte is not counted, so it is decoded next: in ESC [ 1 ESC the second Esc can
  // start a new sequence.
  if (final < 0x40 || final > 0x7E) return end;  // broken: dropped
  std::string_view parameters = input.substr(2, end - 2);
  std::size_t used = end + 1;

  if (!parameters.empty() && parameters[0] == '<') {
    if (final != 'M' && final != 'm') return used;
    std::vector<int> numbers = Parameters(parameters.substr(1));
    if (numbers.size() < 3) return used;
    int button = numbers[0];
    if (button & 64) return used;  // the wheel
    MouseEvent event;
    event.column = std::clamp(numbers[1], 1, kScreenColumns);
    // With an offset of 15, terminal row 30 is screen row 15, and row 10 clamps to 1.
    event.row = std::clamp(numbers[2] - rowOffset_, 1, kScreenRows);
    // The low two bits number the button, 3 meaning none: button 2 gives mask 4. A release gives
    // 0, which WaitKeyOrClick needs to see a click.
    event.buttons = (final == 'M' && (button & 3) != 3) ? 1 << (button & 3) : 0;
    mouse.push_back(event);
    return used;
  }

  std::vector<int> numbers = Parameters(parameters);
  // CSI row ; column R is a cursor position report that came late, not F3.
  if (final == 'R' && numbers.size() == 2) return used;
  // Further parameters are ignored, so CSI 1;5A is a plain Up.
  std::uint8_t scan = final == '~' ? ScanOfTilde(numbers[0]) : ScanOfFinal(final);
  if (scan != 0) keys.push_back(Extended(scan));
  return used;
}

std::size_t KeyDecoder::DecodeUtf8(bool expired, std::deque<KeyEvent>& keys) {
  // The qualification is needed because the member function of the same name hides the free one.
  const Utf8Char c = tev::DecodeUtf8(pending_);
  if (c.status == Utf8Char::kIncomplete) return expired ? c.length : 0;
  if (c.status == Utf8Char::kBroken) return c.length;  // dropped (a stray continuation too)
  int cp866 = UnicodeToCp866(c.code);
  if (cp866 >= 0x80) keys.push_back(KeyEvent{static_cast<std::uint8_t>(cp866), 0});
  return c.length;
}

}  // namespace tev
