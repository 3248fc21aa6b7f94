// The fatal message box: a framed yellow-on-red bar on rows 10 to 12 with
// one message; the run then ends with exit code 0 (a quiet Failure).  It is drawn whatever
// the screen-output setting says, and needs no memory of its own.  Its
// message is an ending message (ui/messages.h): without a terminal it also
// goes to standard error, unless screen messages are off.
#pragma once

#include <string_view>

namespace tev {

[[noreturn]] void FatalBox(std::string_view message);

// The drawing part of FatalBox: the box with the message (cut to 78
// characters), row 25 blank white on black, the cursor at column 1, row 25.
void DrawFatalBox(std::string_view message);

}  // namespace tev
