// The replacement run: scans the input once through TheStream(), takes the
// longest search string of TheTrie() that matches at every position and
// applies its rule; unmatched text is copied unchanged.
#pragma once

#include <string_view>

namespace tev {

// Transforms the input file into the output file.  Fatal conditions end
// the program from inside; returns when the whole input is processed.
void RunReplacement(std::string_view inputName, std::string_view outputName);

}  // namespace tev
