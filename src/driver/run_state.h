// RunState: the driver's flags and names for one run (nothing persisted).
#pragma once

#include <cstdint>
#include <string>

namespace tev {

struct RunState {
  bool screenOutput = true;        // direct screen messages drawn; option N clears
  bool helpRequested = false;      // option ?
  bool settingsRequested = false;  // option SET
  bool settingsChanged = false;    // a persistent setting was changed
  std::int16_t fileArgumentCount = 1;  // 1 + file arguments taken so far
  std::string inputName;
  std::string outputName;
};

RunState& TheRunState();

}  // namespace tev
