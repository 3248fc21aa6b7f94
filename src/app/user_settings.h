// The per-user settings file: a copy of the settings block, so that an
// installed program keeps each user's settings.
//
// It is $XDG_CONFIG_HOME/tev/settings, or ~/.config/tev/settings when
// XDG_CONFIG_HOME is unset, empty or relative (the XDG base directory
// rules count such a value as unset); the home directory is $HOME when that
// is an absolute path, else the user's entry in the password database.  A
// well-formed file holds exactly the block's bytes and begins with the
// settings signature.  It is written as a new file in its directory
// (directories made as needed, mode 0700), mode 0600, synced and renamed
// into place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tev {

// The file's path; empty when no home directory is known.
std::string UserSettingsPath();
// True when something is there under the path.
bool UserSettingsExist(const std::string& path);
// Reads a well-formed file into block (true); leaves block as it is when
// the file is missing, unreadable or malformed.
bool ReadUserSettings(const std::string& path, std::span<std::uint8_t> block);
// Writes block as the file; false when it cannot, nothing then changed.
bool WriteUserSettings(const std::string& path, std::span<const std::uint8_t> block);

}  // namespace tev
