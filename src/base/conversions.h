// Text and number conversions shared by every subsystem.
//
// Program strings are std::string values of CP866 bytes.  Where a text is
// joined from parts, the result is cut at kMaxText characters, as all
// screen and message texts are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tev {

inline constexpr std::size_t kMaxText = 255;

// Appends part to text, keeping text at most kMaxText characters.
void AppendCut(std::string& text, std::string_view part);

// Joins the parts, cut at kMaxText characters.
std::string JoinCut(std::initializer_list<std::string_view> parts);

// The two upper-case hexadecimal digits of b: 0x8F gives "8F".
std::string HexByte(std::uint8_t b);

// The value of a hexadecimal digit (0..9, A..F, a..f); -1 for any other byte.
constexpr int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hexadecimal digits to a byte (modulo 256); false at the first non-digit,
// the byte keeping what was accumulated.  Empty text: true and 0.
bool ParseHexByte(std::string_view text, std::uint8_t& byte);

// The letters a..z upper-cased; every other byte (CP866 letters included)
// unchanged.
constexpr std::uint8_t UpperAscii(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}
constexpr char UpperAscii(char c) {
  return static_cast<char>(UpperAscii(static_cast<std::uint8_t>(c)));
}

// Decimal or "$"-hexadecimal text to a signed 16-bit value (low 16 bits of
// the number).  Leading blanks are skipped; nothing may follow the digits.
bool ParseInteger(std::string_view text, std::int16_t& value);

// Decimal digits of v, with a leading "-" when negative.
std::string IntegerToText(std::int64_t v);

// A string kept on the heap layer (see TextPool) in its length plus one
// byte: the length, then the characters; nullptr where the heap had no
// room, which reads back as empty.
using HeapString = std::uint8_t*;
// The characters in place, valid while the string is kept.
inline std::string_view HeapView(HeapString p) {
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p + 1), p[0]};
}
// A copy of the characters.
std::string FetchHeapString(HeapString p);

// Offset of the first occurrence of pattern in block, -1 when there is none
// or the pattern is empty.
std::int64_t FindBytes(const std::uint8_t* block, std::size_t blockLength,
                       const std::uint8_t* pattern, std::size_t patternLength);

}  // namespace tev
