// Requests answered on standard output alone, before anything else of a
// run: "-h" and "--help" (the help text without its page breaks, exit code
// 0, or 1 when the program file holds none), "--version" ("tev" and the
// version, exit code 0), each recognised as a whole argument wherever it
// stands (the first one counts), and "/?" as the only request (no file, no
// other option) while standard output is not a terminal (the help as for
// "--help", exit code 3 as the pager's "/?" gives).
//
// Such a run shows no screen, no banner and no settings; it leaves the
// terminal alone.  Its output is DOS character output in the locale's
// charset, the message why there is no help a line on standard error.
#pragma once

namespace tev {

// True when the arguments are such a request: it has been answered and
// code is the run's exit code.
bool AnswerPlainRequest(int argc, char** argv, int& code);

}  // namespace tev
