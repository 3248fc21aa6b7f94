// ShownText: a text to be shown together with its encoding, and how a
// message made of program texts and file names gets one.
//
// The program's own texts are CP866.  A file name is shown as the system
// gave it: when it is well-formed UTF-8 with a character beyond ASCII (names
// are bytes in the locale's encoding, UTF-8 today), the whole message
// becomes UTF-8, its program texts converted; otherwise the message stays
// the CP866 bytes it always was.
#pragma once

#include <string>
#include <string_view>

#include "base/text_encoding.h"

namespace tev {

struct ShownText {
  std::string text;
  TextEncoding encoding = TextEncoding::kCp866;
};

// Whether a file name is shown as UTF-8.
bool NameIsUtf8(std::string_view name);

// before, the name and after (program texts around a name), cut at
// kMaxText characters.
ShownText JoinWithName(std::string_view before, std::string_view name,
                       std::string_view after = {});

// A text in UTF-8: CP866 converted (each byte as its screen glyph),
// UTF-8 as it is.
std::string ToUtf8(std::string_view text, TextEncoding encoding);

}  // namespace tev
