// The key strings of the terminal's terminfo description.
#pragma once

#include <vector>

#include "console/key_decoder.h"

namespace tev {

// The Esc sequences the terminal on fd describes for the cursor, editing
// and function keys (its TERM entry), with their PC keys; empty when the
// terminal has no description.
std::vector<KeySequence> TerminfoKeys(int fd);

}  // namespace tev
