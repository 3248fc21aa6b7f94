// The replacement run: scans the input once through the stream, takes the
// longest search string of the rules that matches at every position and
// applies its rule; unmatched text is copied unchanged.
#pragma once

#include <span>
#include <string_view>

#include "engine/interaction.h"
#include "engine/parallel_run.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {

// How the engine divides and searches its work (tests and benchmarks set
// them; the program uses the defaults).
struct EngineOptions {
  ParallelOptions parallel;
  bool wideVectors = true;  // the widest vector searches the processor has
};

// What a run works with, all owned by the run and handed in.
struct RunParts {
  TextStream& stream;
  RuleSet& rules;
  Confirmer& confirmer;
  ProgressSink& sink;
  EngineOptions options;
  // The encoding of the lists and the input: in UTF-8 column conditions,
  // resume offsets and the dialog's context count characters.
  TextEncoding encoding = TextEncoding::kCp866;
};

// Transforms the input file into the output file, which may not be one of
// the guarded files (the lists, the program file).  A failure throws its
// Failure, with the stream as it stands; returns when the whole input is
// processed and the stream is closed.
void RunReplacement(RunParts run, std::string_view inputName, std::string_view outputName,
                    std::span<const FileId> guarded = {});

}  // namespace tev
