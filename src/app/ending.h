// The end of a run: the one place that turns a Failure into what the user
// sees and the exit code.
#pragma once

#include "base/failure.h"
#include "stream/text_stream.h"

namespace tev {

// Ends the run with failure: a fatal failure first writes the output's
// pending blocks out, an aborted run finishes the output as it stands; then
// the failure's message is shown.  A failure on the way (the output cannot
// be written) takes its place.  Every ending leaves the output file with all
// blocks written out so far.  Returns the exit code.
int FinishRun(TextStream& stream, Failure failure);

// From start-up on, every allocation through operator new that fails, on
// any thread, ends the program as Failure::OutOfMemory does (never an
// abort), with the run's stream once it is known (RunStreamIs).  A reserve
// set aside here is given back first, so that the ending has the memory it
// needs to show its message and restore the terminal.  This ending cannot
// travel up: it happens inside operator new, anywhere.
void WatchAllocations();
void RunStreamIs(TextStream& stream);

}  // namespace tev
