// RunMain: the entry operation and the spine of every run.
#pragma once

#include "engine/replacement_run.h"

namespace tev {

// Answers the requests for the help or the version on standard output
// (plain_requests.h) without a screen; otherwise takes the per-user
// settings, scans the arguments (argv[1..]) left to right, loads each list
// when its name is met, then saves settings, shows help and settings
// screen, and runs the replacement.  Every failure of the run is caught here: what must be
// written is written and its message shown.  Returns the exit code with the
// screen as the run left it; the caller ends the process (EndProgram).
int RunMain(int argc, char** argv, const EngineOptions& engine = {});

}  // namespace tev
