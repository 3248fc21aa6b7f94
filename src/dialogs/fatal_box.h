// The fatal message box: a framed yellow-on-red bar on rows 10 to 12 with
// one message; the program then ends with exit code 0.
#pragma once

#include <string_view>

namespace tev {

[[noreturn]] void FatalBox(std::string_view message);

}  // namespace tev
