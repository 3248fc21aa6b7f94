#include "engine/replacement_run.h"

#include <string>

#include "base/failure.h"
#include "base/shown_text.h"
#include "base/timer_tick.h"
#include "console/terminal.h"
#include "engine/apply_rule.h"
#include "engine/find_match.h"
#include "engine/progress.h"
#include "stream/texts.h"

namespace tev {

void RunReplacement(RunParts run, std::string_view inputName, std::string_view outputName,
                    std::span<const FileId> guarded) {
  StartTimer();
  const SearchIndex index = BuildSearchIndex(run.rules, run.options.wideVectors);
  TextStream& stream = run.stream;
  if (!stream.Open(inputName, outputName, "t.tmp", guarded)) {
    throw Failure::Fatal(JoinWithName(stream_texts::kCannotOpenFile, inputName));
  }
  // Message lines never land in the output file: when standard output is
  // that very file, they go to standard error.
  if (!stream.OutputId().empty() && FileIdOf(1) == stream.OutputId()) {
    MoveDosOutputToStandardError();
  }
  Progress progress(stream, run.sink);
  RuleContext rules{stream, run.rules, progress, run.confirmer, run.encoding};
  progress.Show();
  // Lists that only replace go through the parallel run first; the rest
  // of the input (all of it, when that cannot be used) is scanned here.
  RunInParallel(stream, index, progress, run.options.parallel);
  Match match;
  while (!stream.AtEnd()) {
    // Stretches the direct scan can take exactly go at once; FindMatch
    // makes the attempts it leaves.
    progress.Check();
    DirectScan scan = ScanDirect(stream, index, match);
    if (scan == DirectScan::kMatched) {
      ApplyRule(rules, match);
    } else if (scan == DirectScan::kNothing &&
               FindMatch(stream, run.rules.trie(), index.prefilter.startFilter, progress, match)) {
      ApplyRule(rules, match);
    }
  }
  progress.Show();
  stream.Close();
}

}  // namespace tev
