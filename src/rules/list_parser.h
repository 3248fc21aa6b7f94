// LoadReplacementList: reads one replacement-list file into the trie.
//
// The name is used as passed (the driver has appended ".tev" where it
// lacked an extension); when it cannot be opened, or is empty, it is tried
// again behind the list directory setting.  Every error in the list ends the
// program with its list error (exit 4); the function returns only when every
// rule of the list is attached, with the list file it read (which the run's
// output must never overwrite).
#pragma once

#include <string_view>

#include "stream/text_stream.h"

namespace tev {

FileId LoadReplacementList(std::string_view name);

}  // namespace tev
