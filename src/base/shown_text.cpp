/*
 * Puts program texts and a file name into one message, whose encoding NameIsUtf8 decides before
 * any bytes are joined.
 */
#include "base/shown_text.h"

#include "base/conversions.h"
#include "base/cp866.h"

namespace tev {

// An empty or pure ASCII name gives false, so its message stays CP866.
bool NameIsUtf8(std::string_view name) {
  bool beyondAscii = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8SequenceLength(name.substr(at));
    if (length == 0) return false;  // a bad byte: the name is no UTF-8
    beyondAscii = beyondAscii || length > 1;
    at += length;
  }
  return beyondAscii;
}

ShownText JoinWithName(std::string_view before, std::string_view name, std::string_view after) {
  if (!NameIsUtf8(name)) return {JoinCut({before, name, after}), TextEncoding::kCp866};
  std::string text = ToUtf8(before, TextEncoding::kCp866);
  text += name;
  text += ToUtf8(after, TextEncoding::kCp866);
  // The cut comes after conversion and counts characters, so no sequence is split and the result
  // may hold more than kMaxText bytes.
  return {std::string(CharacterPrefix(text, TextEncoding::kUtf8, kMaxText)), TextEncoding::kUtf8};
}

std::string ToUtf8(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return std::string(text);
  return Cp866ToUtf8(text, true);
}

}  // namespace tev
