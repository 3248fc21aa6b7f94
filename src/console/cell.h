// One cell of the text screen: a character and its attribute.
//
// A cell holds a CP866 byte (glyph 0), or, for a character of a UTF-8 text
// that CP866 has no code for, the character itself in glyph with ch '?'
// (what the cell reads as wherever CP866 bytes are read).
#pragma once

#include <cstdint>

namespace tev {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  char32_t glyph = 0;  // 0: the cell shows ch; else the Unicode character shown
  bool operator==(const Cell&) const = default;
};

}  // namespace tev
