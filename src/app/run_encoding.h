// The encoding of a run: chosen by option E, or found in the lists and the
// input (E=AUTO, the default), and a warning for each file in the other
// encoding.
//
// AUTO takes UTF-8 when the lists together are UTF-8 Russian text (see
// ClassifyText: well-formed, a multi-byte character, only characters a
// Russian text holds), or, when the lists hold no byte above 127, the first
// 64 KiB of the input is; otherwise CP866.  A file warned about: in a CP866
// run one that is UTF-8 Russian text; in a UTF-8 run one that is not
// well-formed UTF-8.  Files that cannot be read are left to the run, which
// reports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/shown_text.h"
#include "base/text_encoding.h"

namespace tev {

enum class EncodingChoice { kAuto, kCp866, kUtf8 };

// The value of option E: "866", "UTF8" (or "UTF-8") or "AUTO", upper-cased.
bool ParseEncodingChoice(std::string_view value, EncodingChoice& choice);

struct RunEncoding {
  TextEncoding encoding = TextEncoding::kCp866;
  std::vector<ShownText> warnings;  // one line per file in the other encoding
};

// The input's sample and the lists are read from the paths given (the
// lists as the list parser will find them).
RunEncoding DecideEncoding(EncodingChoice choice, const std::string& inputPath,
                           const std::vector<std::string>& listPaths);

}  // namespace tev
