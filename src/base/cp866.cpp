/*
 * Looks up each CP866 byte's code point in kCp866Glyphs and encodes it as UTF-8, copying ASCII
 * straight through where no glyph is wanted.
 */
#include "base/cp866.h"

namespace tev {

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 2502h becomes E2h 94h 82h.
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string Cp866ToUtf8(std::string_view cp866, bool showControls) {
  std::string out;
  // Two bytes fit each Cyrillic letter; box drawing needs three, so the string may still grow.
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    auto b = static_cast<unsigned char>(c);
    bool passRaw = b < 0x80 && (!showControls || (b >= 0x20 && b != 0x7F));
    if (passRaw) {
      out.push_back(c);
    } else {
      AppendUtf8(out, kCp866Glyphs[b]);
    }
  }
  return out;
}

}  // namespace tev
