/*
 * Converts numbers to text and back, joins texts within the length limit and searches raw bytes.
 * The functions share no state, and the parsers report bad input through their result, not by
 * throwing.
 */
#include "base/conversions.h"

#include <algorithm>

namespace tev {

void AppendCut(std::string& text, std::string_view part) {
  // Without this test the subtraction below would wrap for a text already over the limit. A text
  // of 250 characters takes only 5 more.
  if (text.size() >= kMaxText) return;
  text.append(part.substr(0, kMaxText - text.size()));
}

std::string JoinCut(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) AppendCut(text, part);
  return text;
}

std::string HexByte(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

bool ParseHexByte(std::string_view text, std::uint8_t& byte) {
  byte = 0;
  for (char c : text) {
    int digit = HexDigitValue(c);
    if (digit < 0) return false;
    // The cast drops the high digits at each step: "1F8" goes 0x01, 0x1F, 0xF8.
    byte = static_cast<std::uint8_t>(byte * 16 + digit);
  }
  return true;
}

// Unlike ParseHexByte, this leaves value untouched when it returns false.
bool ParseInteger(std::string_view text, std::int16_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // 64 bits leave room for one more digit before each limit test, so number cannot wrap. The limit
  // applies before the sign, so "-2147483648" is refused.
  std::uint64_t number = 0;
  std::size_t digits = 0;
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size() && HexDigitValue(text[i]) >= 0; ++i, ++digits) {
      number = number * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
      if (number > 0xFFFFFFFFu) return false;
    }
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      number = number * 10 + static_cast<unsigned>(text[i] - '0');
      if (number > 2147483647u) return false;
    }
  }
  // Refuses a lone sign or "$" as well as trailing blanks.
  if (digits == 0 || i != text.size()) return false;
  // Negation wraps in unsigned arithmetic, and the low 16 bits are then read as signed: "-1" and
  // "$FFFF" both give -1, "40000" gives -25536.
  std::uint64_t result = negative ? (0 - number) : number;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(result & 0xFFFF));
  return true;
}

std::string IntegerToText(std::int64_t v) {
  char digits[24];
  int n = 0;
  // Negating as unsigned also covers the smallest 64-bit value, which has no positive counterpart.
  std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v)
                                  : static_cast<std::uint64_t>(v);
  // Digits come out lowest first and are reversed below; the body runs once even for zero, giving
  // "0".
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  if (v < 0) text.push_back('-');
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

std::string FetchHeapString(HeapString p) { return std::string(HeapView(p)); }

std::int64_t FindBytes(const std::uint8_t* block, std::size_t blockLength,
                       const std::uint8_t* pattern, std::size_t patternLength) {
  // An empty pattern would otherwise match at offset 0.
  if (patternLength == 0 || blockLength < patternLength) return -1;
  const std::uint8_t* end = block + blockLength;
  const std::uint8_t* hit = std::search(block, end, pattern, pattern + patternLength);
  return hit == end ? -1 : hit - block;
}

}  // namespace tev
