// Command-line options: "/" KEY ["=" VALUE].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tev {

// False for a file argument (shorter than two characters, not beginning
// with "/", or an absolute path); true with key and value split off.
bool SplitOption(std::string_view argument, std::string& key, std::string& value);
// Applies one option to RunState and SettingsBlock; reports a bad one on
// standard output and lets the scan go on.
void HandleOption(const std::string& key, const std::string& value);

bool ParseHexByte(std::string_view text, std::uint8_t& byte);
void SetColor(std::uint8_t& colour, std::string_view value);
// True when none of the last four characters of the name is a point.
bool LacksExtension(std::string_view name);

}  // namespace tev
