// RunState: the application's flags and names for one run (nothing
// persisted), owned by the run and handed to the option handling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_encoding.h"
#include "stream/text_stream.h"

namespace tev {

struct RunState {
  bool helpRequested = false;      // option ?
  bool settingsRequested = false;  // option SET
  bool settingsChanged = false;    // a persistent setting was changed
  std::int16_t fileArgumentCount = 1;  // 1 + file arguments taken so far
  std::string inputName;
  std::string outputName;
  // The lists loaded and the program file: the output may be none of them.
  std::vector<FileId> guardedFiles;
  // Option E (the last one given counts, wherever it stands), and the
  // encoding decided from it when the first list is met.
  EncodingChoice encodingChoice = EncodingChoice::kAuto;
  bool encodingDecided = false;
  RunEncoding encoding;
};

}  // namespace tev
