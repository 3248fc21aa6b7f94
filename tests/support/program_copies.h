// Finished program files for tests of the settings block and the help.
#pragma once

#include <cstdint>
#include <string>

#include "support/process.h"

namespace tev::test {

// The test host finished like build/tev (stripped, help section added, markers
// checked by the packer) in dir under name: its settings block lies where
// the program looks, and its screen is reported when it ends.  Empty when
// the finishing failed.
std::string CopyFinishedTestHost(const TempDir& dir, const std::string& name = "tev");

// The packer that finishes build/tev (tools/tev_pack.cpp).
std::string PackerPath();

// Offset of the settings block ("Init:") in a program file's bytes, -1
// when there is none.
std::int64_t SettingsBlockOffset(const std::string& program);

}  // namespace tev::test
