// RunMain: the entry operation and the spine of every run.
#pragma once

namespace tev {

// Scans the arguments (argv[1..]) left to right, loads each list when its
// name is met, then saves settings, shows help and settings screen, and runs
// the replacement.  Never returns: every path ends with an exit code.
[[noreturn]] void RunMain(int argc, char** argv);

}  // namespace tev
