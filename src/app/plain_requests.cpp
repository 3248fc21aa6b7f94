/*
 * Recognises the requests that need only standard output, answers them and sets the exit code.
 * Whole-argument requests are looked for first, and option ? counts only when none was found. On
 * false nothing has been written and code is untouched, so the caller goes on with the ordinary
 * run.
 */
#include "app/plain_requests.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "app/help_pager.h"
#include "app/options.h"
#include "app/settings.h"
#include "base/failure.h"
#include "console/terminal.h"
#include "ui/messages.h"

#ifndef TEV_VERSION
#error "TEV_VERSION: the build passes the project's version"
#endif

namespace tev {
namespace {

enum class Request { kNone, kHelp, kVersion };

// The first whole argument "-h", "--help" or "--version".
Request WholeArgumentRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") return Request::kHelp;
    if (argument == "--version") return Request::kVersion;
  }
  return Request::kNone;
}

// True when the arguments, empty ones aside, are option ? alone.
bool OnlyHelpOption(int argc, char** argv) {
  std::string key;
  std::string value;
  std::string rawValue;
  bool any = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.empty()) continue;
    // A file argument or another option leaves the whole line to the ordinary run.
    if (!SplitOption(argument, key, value, rawValue) || key != "?") return false;
    any = true;
  }
  return any;
}

}  // namespace

bool AnswerPlainRequest(int argc, char** argv, int& code) {
  Request request = WholeArgumentRequest(argc, argv);
  // On a terminal this is false, and "/?" goes on to the pager.
  const bool helpOption = request == Request::kNone && isatty(1) == 0 && OnlyHelpOption(argc, argv);
  if (request == Request::kNone && !helpOption) return false;
  InitPlainOutput();
  if (request == Request::kVersion) {
    DosWrite("tev " TEV_VERSION "\n");
    code = kExitDone;
  } else if (helpOption) {
    // The result is dropped: the exit code is the same whether or not a help text was found.
    PrintHelpOf(OwnProgramPath());
    code = kExitHelp;
  } else {
    code = PrintHelpOf(OwnProgramPath()) ? kExitDone : kExitFatal;
  }
  return true;
}

}  // namespace tev
