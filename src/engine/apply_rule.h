// Applying the rule of a match: its column condition, its mode, the
// question to the user, the replacement, the resume move and the message.
#pragma once

#include "engine/find_match.h"
#include "engine/interaction.h"
#include "engine/progress.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {

// What a run's rule application works with, owned by the run.
struct RuleContext {
  TextStream& stream;
  RuleSet& rules;
  Progress& progress;
  Confirmer& confirmer;
  // The encoding of the run's texts: in UTF-8 resume offsets count
  // characters and the context is cut between characters.
  TextEncoding encoding = TextEncoding::kCp866;
};

// Characters of the confirmation's context before and after the position.
inline constexpr int kContextBefore = 35;
inline constexpr int kContextAfter = 40;
// Output bytes the context before the position may read back (a UTF-8
// character takes up to 4), with the few a step back by a character looks
// at.
inline constexpr std::int64_t kContextReach = 4 * kContextBefore + 8;
// Output bytes the context after the position puts into the output for a
// moment (it is read ahead, then moved back over).
inline constexpr std::int64_t kContextAhead = 4 * kContextAfter;

// Called right after FindMatch or ScanDirect found match.  A declined match
// passes its first character through; scanning resumes at its second.  A
// replaced match leaves the position where the rule's resume offset puts it.
// Answer 3 (always) and 4 (never) change the rule's mode for the rest of the
// run.  Esc in the dialog throws Failure::Aborted; a resume offset past the
// end of the input is a fatal Failure.
void ApplyRule(RuleContext& run, const Match& match);

// A rule's message line "<line>:<message>" through the sink (also under
// option N), after the output blocks written before it (WritePending);
// nothing for an empty message.
void WriteMessageLine(TextStream& stream, ProgressSink& sink, std::string_view message,
                      std::int64_t line, TextEncoding encoding);

}  // namespace tev
