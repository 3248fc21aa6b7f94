// Code page 866: the one character set of tev.
//
// Every text inside the program is a sequence of CP866 bytes.  Program texts
// are written in the source as readable UTF-8 literals and turned into CP866
// at compile time with Cp866Text; the screen shows CP866 cells as Unicode
// glyphs on a UTF-8 terminal, and typed UTF-8 characters come back as CP866.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tev {

// The glyph of every CP866 byte, the PC glyphs of 0..31 and 127 included.
inline constexpr char32_t kCp866Glyphs[256] = {
    // 0x00 .. 0x1F: PC glyphs of the control codes
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 .. 0x7F: ASCII, 0x7F shown as a house
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B,
    0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B,
    0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73,
    0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    // 0x80 .. 0xAF: А .. Я, а .. п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0 .. 0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0 .. 0xEF: р .. я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0 .. 0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The CP866 byte of a Unicode character, or -1 when CP866 has none.
// Characters below 128 are their own code (control codes keep their meaning).
constexpr int UnicodeToCp866(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int b = 0x80; b < 0x100; ++b) {
    if (kCp866Glyphs[b] == c) return b;
  }
  return -1;
}

// One UTF-8 character at the front of a byte string, as DecodeUtf8 finds it.
struct Utf8Char {
  enum Status { kComplete, kIncomplete, kBroken };
  Status status = kBroken;
  char32_t code = 0;        // kComplete: the code point
  std::size_t length = 0;   // kComplete: its bytes; otherwise the bytes it spoils
};

// Decodes the character at the front of bytes (which is not empty).  The
// lead byte gives the length: below 80h one byte, C0h..DFh two, E0h..EFh
// three, F0h..FFh four; a continuation byte (80h..BFh) as the lead is broken,
// one byte long.  A following byte that is no continuation (10xxxxxx) breaks
// the character: its length is then the bytes before that one.  Bytes
// missing at the end of the string leave it incomplete (its length: the
// bytes present).  The code is what the bits say: overlong forms and
// surrogates are not refused.
constexpr Utf8Char DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Char::kComplete, lead, 1};
  if (lead < 0xC0) return {Utf8Char::kBroken, 0, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Utf8Char::kIncomplete, 0, bytes.size()};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {Utf8Char::kBroken, 0, i};
    code = (code << 6) | (next & 0x3F);
  }
  return {Utf8Char::kComplete, code, length};
}

// A UTF-8 string literal turned into CP866 bytes at compile time.
//   inline constexpr Cp866Text kDone{"Готово"};   kDone.view() -> CP866 bytes
// A character without a CP866 code stops the compilation.
template <std::size_t N>
struct Cp866Text {
  char bytes[N] = {};
  std::size_t size = 0;

  consteval Cp866Text(const char (&utf8)[N]) {
    std::size_t i = 0;
    while (i + 1 < N) {
      const Utf8Char c = DecodeUtf8(std::string_view(utf8 + i, N - 1 - i));
      if (c.status != Utf8Char::kComplete) throw "program text: broken UTF-8";
      i += c.length;
      int b = UnicodeToCp866(c.code);
      if (b < 0) throw "program text: character outside code page 866";
      bytes[size++] = static_cast<char>(b);
    }
  }

  constexpr std::string_view view() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return view(); }
};

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t code);

// CP866 bytes to UTF-8.  With showControls set, bytes 0..31 and 127 become
// their PC glyphs (screen cells); otherwise they pass unchanged (text output).
std::string Cp866ToUtf8(std::string_view cp866, bool showControls);

}  // namespace tev
