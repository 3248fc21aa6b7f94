#include "engine/replacement_run.h"

#include <string>

#include "base/failure.h"
#include "base/shown_text.h"
#include "base/timer_tick.h"
#include "console/terminal.h"
#include "engine/apply_rule.h"
#include "engine/chunk_scan.h"
#include "engine/find_match.h"
#include "engine/parallel_run.h"
#include "engine/progress.h"
#include "stream/texts.h"

namespace tev {

namespace {

// The scan of what the parallel run left, with the scans of byte columns
// or of character columns, chosen once for the run.  Returns true when it
// stops at an attempt start because pause() says so, false at the end.
template <bool kCharacters, typename Pause>
bool ScanRest(TextStream& stream, const SearchIndex& index, const PatternTrie& trie,
              Progress& progress, RuleContext& rules, Pause pause) {
  Match match;
  while (!stream.AtEnd()) {
    if (pause()) return true;
    // Stretches the direct scan can take exactly go at once; FindMatch
    // makes the attempts it leaves.
    progress.Check();
    DirectScan scan;
    if constexpr (kCharacters) {
      scan = ScanDirectCountingCharacters(stream, index, match);
    } else {
      scan = ScanDirect(stream, index, match);
    }
    if (scan == DirectScan::kMatched) {
      ApplyRule(rules, match);
    } else if (scan == DirectScan::kNothing) {
      bool found;
      if constexpr (kCharacters) {
        found = FindMatchCountingCharacters(stream, trie, index.prefilter.startFilter, progress,
                                            match);
      } else {
        found = FindMatch(stream, trie, index.prefilter.startFilter, progress, match);
      }
      if (found) ApplyRule(rules, match);
    }
  }
  return false;
}

constexpr auto kNoPause = [] { return false; };

// How far behind the output's end a take-back may still change a byte.
// Before a match attempt's start the output is final.  Past it lie at most
// the longest search string and the character that ends the walk, or, for
// a rule that asks, the match and the confirmation's context after it;
// and a step forward by a UTF-8 character reads up to 4 bytes ahead.
// (Reads back, for the context before the position, reach kContextReach
// further.)  A rule that moves back after its replacement has no bound.
std::int64_t OutputReach(const RuleSet& rules, const SearchIndex& index) {
  const std::int64_t longest = LongestSearchString(index);
  const std::int64_t reach = longest + 1 + 4 + (rules.AnyAsks() ? kContextAhead : 0);
  if (rules.AnyMovesBack() || reach + longest + kContextReach > TextStream::kMaxReach) {
    return TextStream::kUnboundedReach;
  }
  return reach;
}

}  // namespace

void RunReplacement(RunParts run, std::string_view inputName, std::string_view outputName,
                    std::span<const FileId> guarded) {
  StartTimer();
  run.rules.trie().Compact();
  SearchIndex built = BuildSearchIndex(run.rules, run.options.wideVectors);
  // Columns count characters only where a condition asks for one.
  built.characterColumns = run.encoding == TextEncoding::kUtf8 && run.rules.AnyHasCondition();
  // A UTF-8 text's letters fill two bytes each: the scans of lists that do
  // not only replace judge the second letter before they walk.
  if (run.encoding == TextEncoding::kUtf8 && !OnlyPlainRules(built)) {
    EnableSecondLetters(built.prefilter, run.rules.trie());
  }
  const SearchIndex& index = built;
  TextStream& stream = run.stream;
  if (!stream.Open(inputName, outputName, "t.tmp", guarded, OutputReach(run.rules, index),
                   run.encoding)) {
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
  // Lists whose rules do not ask go through the parallel run first; the
  // rest of the input (all of it, when that cannot be used) is scanned here.
  const auto parallelRun = [&] {
    return RunInParallel(stream, index, run.rules, run.encoding, progress, run.options.parallel);
  };
  ParallelEnd parallel = parallelRun();
  if (index.characterColumns) {
    // Asked once at the start, the stream keeps its count of the line from
    // here on as the output goes to the file.
    stream.LineCounter();
    while (ScanRest<true>(stream, index, run.rules.trie(), progress, rules,
                          [&] { return ParallelRunMayGoOn(stream, parallel); })) {
      parallel = parallelRun();
    }
  } else if (parallel.shortOfInput || parallel.retryAt >= 0) {
    // An input read as it comes goes back to the parallel run whenever
    // enough of it has come; where the parallel run handed back, once the
    // ordinary run has gone a little past that place.
    while (ScanRest<false>(stream, index, run.rules.trie(), progress, rules,
                           [&] { return ParallelRunMayGoOn(stream, parallel); })) {
      parallel = parallelRun();
    }
  } else {
    ScanRest<false>(stream, index, run.rules.trie(), progress, rules, kNoPause);
  }
  progress.Show();
  stream.Close();
  stream.CommitInPlace();
}

}  // namespace tev
