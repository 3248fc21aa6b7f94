// Placeholder apart from the block itself: the settings are being written.
#include "driver/settings.h"

#include <array>

#include "console/cp866.h"

namespace tev {
namespace {

// Builds the settings block at compile time, so its starting values lie in the program's data, and
// hands out that one mutable block by reference. The banner goes in masked, and the list directory
// is stored as a length byte followed by its characters, which the two directory functions turn
// into a string and back.
inline constexpr Cp866Text kBannerText{
    "tev - замена текста по спискам замен                                            "};
static_assert(kBannerText.size == 80, "the banner fills one screen row");

constexpr std::array<std::uint8_t, 80> Scrambled() {
  std::array<std::uint8_t, 80> bytes{};
  for (std::size_t i = 0; i < 80; ++i) {
    // XOR is its own inverse: applying the same mask again gives the text back.
    bytes[i] = static_cast<std::uint8_t>(kBannerText.bytes[i]) ^ kBannerMask;
  }
  return bytes;
}

constexpr SettingsBlock InitialBlock() {
  SettingsBlock block{};
  const char signature[5] = {'I', 'n', 'i', 't', ':'};
  for (int i = 0; i < 5; ++i) block.signature[i] = signature[i];
  block.topRow = 1;
  block.windowColor = 0x08;
  block.questionColor = 0x03;
  block.textColor = 0x07;
  block.highlightColor = 0x8F;
  block.buttonColor = 0x0E;
  block.currentButtonColor = 0x70;
  block.hotKeyColor = 0x05;
  block.codePrefix = '\'';
  constexpr char kDirectory[] = "C:\\TOOLS\\#TXT\\";
  // sizeof counts the closing zero, which is not stored: the length byte becomes 14.
  block.listDirectory[0] = sizeof kDirectory - 1;
  for (std::size_t i = 0; i + 1 < sizeof kDirectory; ++i) {
    block.listDirectory[i + 1] = static_cast<std::uint8_t>(kDirectory[i]);
  }
  block.sealFlag = 0;
  auto banner = Scrambled();
  for (std::size_t i = 0; i < 80; ++i) block.banner[i] = banner[i];
  return block;
}

// The block in the program's initialised data: SaveSettings patches it in
// the program file, so the next run starts with the saved values.
[[gnu::used]] SettingsBlock settingsBlock = InitialBlock();

}  // namespace

SettingsBlock& TheSettings() { return settingsBlock; }
std::string ListDirectory() {
  // Bytes left behind a shorter new directory stay in the array; the length byte keeps them out.
  return std::string(reinterpret_cast<const char*>(settingsBlock.listDirectory + 1),
                     settingsBlock.listDirectory[0]);
}
void SetListDirectory(std::string_view directory) {
  // The length must fit one byte, so a 300-byte path loses its last 45.
  directory = directory.substr(0, 255);
  settingsBlock.listDirectory[0] = static_cast<std::uint8_t>(directory.size());
  for (std::size_t i = 0; i < directory.size(); ++i) {
    settingsBlock.listDirectory[i + 1] = static_cast<std::uint8_t>(directory[i]);
  }
}
std::string OwnProgramPath() { return {}; }
void SaveSettings() {}
void BannerStep() {}
}  // namespace tev
