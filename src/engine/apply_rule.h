// Applying the rule of a match: its column condition, its mode, the
// question to the user, the replacement, the resume move and the message.
#pragma once

#include "engine/find_match.h"

namespace tev {

// Called right after FindMatch returned true for match.  A declined match
// passes its first character through; scanning resumes at its second.  A
// replaced match leaves the position where the rule's resume offset puts it.
// Answer 3 (always) and 4 (never) change the rule's mode for the rest of the
// run.  Esc in the dialog ends the run; a resume offset past the end of the
// input is fatal.
void ApplyRule(const Match& match);

}  // namespace tev
