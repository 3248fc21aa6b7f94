// Placeholder: options are being written.
#include "driver/options.h"

namespace tev {
// Tells options from file arguments by a leading slash and at least two characters: "/N" passes,
// "/" does not. Both strings come back empty either way.
bool SplitOption(std::string_view argument, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  return argument.size() >= 2 && argument[0] == '/';
}
void HandleOption(const std::string&, const std::string&) {}
bool ParseHexByte(std::string_view, std::uint8_t& byte) { byte = 0; return true; }
void SetColor(std::uint8_t&, std::string_view) {}
bool LacksExtension(std::string_view) { return true; }
}  // namespace tev
