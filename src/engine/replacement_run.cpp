#include "engine/replacement_run.h"

#include <string>

#include "console/terminal.h"
#include "ui/messages.h"
#include "engine/apply_rule.h"
#include "engine/find_match.h"
#include "engine/parallel_run.h"
#include "engine/progress.h"
#include "engine/texts.h"
#include "stream/text_stream.h"

namespace tev {

void RunReplacement(std::string_view inputName, std::string_view outputName,
                    std::span<const FileId> guarded) {
  StartTimer();
  const PatternTrie& trie = TheTrie();
  const SearchIndex index = BuildSearchIndex(trie, RuleCount(), RuleAt);
  TextStream& stream = TheStream();
  if (!stream.Open(inputName, outputName, "t.tmp", guarded)) {
    FatalError(std::string(texts::kCannotOpenFile.view()) + std::string(inputName));
  }
  // Message lines never land in the output file: when standard output is
  // that very file, they go to standard error.
  if (!stream.OutputId().empty() && FileIdOf(1) == stream.OutputId()) {
    MoveDosOutputToStandardError();
  }
  ShowProgress();
  // Lists that only replace go through the parallel run first; the rest
  // of the input (all of it, when that cannot be used) is scanned here.
  RunInParallel(stream, index);
  Match match;
  while (!stream.AtEnd()) {
    // Stretches the direct scan can take exactly go at once; FindMatch
    // makes the attempts it leaves.
    CheckInterrupt();
    DirectScan scan = ScanDirect(stream, index, match);
    if (scan == DirectScan::kMatched) {
      ApplyRule(match);
    } else if (scan == DirectScan::kNothing &&
               FindMatch(stream, trie, index.prefilter.startFilter, match)) {
      ApplyRule(match);
    }
  }
  ShowProgress();
  stream.Close();
}

}  // namespace tev
