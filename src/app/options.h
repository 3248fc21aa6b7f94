// Command-line options: "/" KEY ["=" VALUE].
//
// KEY runs from after the "/" to the first "=", VALUE is everything after
// it; both are upper-cased (a..z only) and held to 255 characters.  An
// argument whose key holds a further "/" (other than the key "/" alone) is
// an absolute path and so a file argument.  The value of option P keeps its
// letters as typed, because file names are case-sensitive: SplitOption
// hands out that raw value beside the upper-cased one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/run_state.h"

namespace tev {

// False for a file argument (shorter than two characters, not beginning
// with "/", or an absolute path); true with key and value split off.
bool SplitOption(std::string_view argument, std::string& key, std::string& value,
                 std::string& rawValue);

// Applies one option to the run's state, the settings block and (option
// N) the screen messages; reports a bad one on standard output and lets the
// scan go on.  rawValue is the value as typed (used by option P only).
void HandleOption(RunState& state, const std::string& key, const std::string& value,
                  std::string_view rawValue);

// Exactly two hexadecimal digits into the colour (true: the settings have
// changed); otherwise "Неправильный цвет " and the value on standard output.
bool SetColor(std::uint8_t& colour, std::string_view value);
// True when none of the last four characters of the name is a point.
bool LacksExtension(std::string_view name);

}  // namespace tev
