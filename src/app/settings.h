// The persistent settings, kept inside the program file itself or, for
// each user, in a per-user file (user_settings.h).
//
// SettingsBlock is 351 bytes of the program's initialised data beginning
// with "Init:".  A run starts with the values last saved into the program
// file, or with the per-user file's copy of the block when that is well
// formed (LoadUserSettings); SaveSettings writes the in-memory block back
// where it belongs.  The banner is stored scrambled with kBannerMask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/confirm_dialog.h"

namespace tev {

struct SettingsBlock {
  char signature[5];                    // offset 0: "Init:"
  std::uint8_t topRow;                  // 5: first row of the dialog, 1..20
  std::uint8_t windowColor;             // 6: /CW
  std::uint8_t questionColor;           // 7: /CA
  std::uint8_t textColor;               // 8: /CD
  std::uint8_t highlightColor;          // 9: /CS
  std::uint8_t buttonColor;             // 10: /CN
  std::uint8_t currentButtonColor;      // 11: /CC
  std::uint8_t hotKeyColor;             // 12: /CH
  std::uint8_t codePrefix;              // 13: // (list code prefix)
  std::uint8_t listDirectory[256];      // 14: length byte, then the text
  std::uint8_t sealFlag;                // 270
  std::uint8_t banner[80];              // 271: scrambled banner text
};
static_assert(sizeof(SettingsBlock) == 351);
static_assert(offsetof(SettingsBlock, listDirectory) == 14);
static_assert(offsetof(SettingsBlock, sealFlag) == 270);
static_assert(offsetof(SettingsBlock, banner) == 271);

inline constexpr std::uint8_t kBannerMask = 0x5A;

// The in-memory block (it lives in the program's initialised data).
SettingsBlock& TheSettings();

// The dialog's place and colours as the block gives them.
DialogLook DialogLookOf(const SettingsBlock& settings);

std::string ListDirectory();
void SetListDirectory(std::string_view directory);

// Full path of the running program file; empty when it cannot be had.
std::string OwnProgramPath();

// Start-up: a well-formed per-user file's block takes the place of the
// program file's; a missing or malformed one leaves it.
void LoadUserSettings();

// Writes the in-memory block: into the per-user file when there is one
// (well formed or not); otherwise into the program file (a patched copy
// renamed over it) when the user may write the file and its directory, and
// else into a new per-user file.  Shows why it cannot; the settings then
// hold for this run only.  Never ends the program.
void SaveSettings();

// The banner step of a run: unscramble; seal or show.
void BannerStep();

}  // namespace tev
