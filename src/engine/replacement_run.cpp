#include "engine/replacement_run.h"

#include <string>

#include "driver/messages.h"
#include "engine/apply_rule.h"
#include "engine/find_match.h"
#include "engine/progress.h"
#include "engine/texts.h"
#include "stream/text_stream.h"

namespace tev {

void RunReplacement(std::string_view inputName, std::string_view outputName) {
  StartTimer();
  const StartFilter startFilter = BuildStartFilter();
  TextStream& stream = TheStream();
  if (!stream.Open(inputName, outputName, "t.tmp")) {
    FatalError(std::string(texts::kCannotOpenFile.view()) + std::string(inputName));
  }
  ShowProgress();
  Match match;
  while (!stream.AtEnd()) {
    if (FindMatch(stream, startFilter, match)) ApplyRule(match);
  }
  ShowProgress();
  stream.Close();
}

}  // namespace tev
