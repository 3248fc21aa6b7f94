// The replacement run: scans the input once through TheStream(), takes the
// longest search string of TheTrie() that matches at every position and
// applies its rule; unmatched text is copied unchanged.
#pragma once

#include <span>
#include <string_view>

#include "stream/text_stream.h"

namespace tev {

// Transforms the input file into the output file, which may not be one of
// the guarded files (the lists, the program file).  Fatal conditions end
// the program from inside; returns when the whole input is processed.
void RunReplacement(std::string_view inputName, std::string_view outputName,
                    std::span<const FileId> guarded = {});

}  // namespace tev
