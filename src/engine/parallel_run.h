// The parallel run: the replacement run on several processors at once, for
// lists whose rules do not ask (rules may carry column conditions, message
// lines and resume offsets).
//
// The input is cut into stretches of equal size.  Worker threads read them
// (at their offsets in a regular file, or from the stream's input spool
// for an input read as it comes, whose last stretch is known when its end
// has come) and scan each one (ChunkScan) from its own first character, a
// little beyond its end.  The joining thread takes the outputs into the stream in
// order: the output of a stretch is right from the first attempt start at
// which the scan before it, running on past its end, meets it with the
// column known; where the two do not meet, the joiner scans the stretch
// again from the true position itself.  The stream's output, line, column,
// block writes, progress display and Esc behave as in the ordinary run.
//
// Where a stretch cannot be vouched for (its input could not be read, a
// recount of the column may scan a long line back, a walk or a move runs
// too far, a move back reaches beyond the output a scan holds, a move
// forward beyond the input's end),
// the parallel run ends at the last position that is certain and the
// ordinary run goes on from there.
#pragma once

#include <cstdint>

#include "engine/progress.h"
#include "engine/search_index.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {

struct ParallelOptions {
  // Worker threads: 0 for as many as the processors allow (none on one
  // processor), a negative number for none.
  int workers = 0;
  // Input characters per stretch.  The joiner works each stretch into the
  // stream; the slots (up to four per worker) hold that many at a time,
  // and an input of a few MB already fills them all, so memory does not
  // grow with the input beyond that.
  std::uint32_t stretch = 32768;
  std::uint32_t window = 256;     // positions where two scans may meet
};

// How a parallel run ended.  On a regular file it ends where it is done
// or cannot vouch for more.  On an input read as it comes it also ends
// where it would wait for input that has not come (shortOfInput): the
// ordinary run reads on as the input comes, and the parallel run may go on
// once the stream holds `ahead` bytes beyond its position, or `least` and
// the input's end (ParallelRunMayGoOn).
// Where it handed back (it could not vouch for more), it may go on once
// the stream's input offset has reached retryAt (-1: not at all).
struct ParallelEnd {
  bool shortOfInput = false;
  std::int64_t ahead = 0;
  std::int64_t least = 0;
  std::int64_t retryAt = -1;
};

// Runs the replacement run in parallel from the stream's position, when
// the rules allow it, the output is a regular file or sequential, the
// input a regular file or read as it comes (then through the stream's
// spool, made here), and at least two stretches of input are left (for a
// regular file and workers counted by the processors, a megabyte at least).
// Returns with the stream at an attempt start with the column known, at
// the end when all is done; the ordinary run goes on from there.
// The joiner makes the progress checks (Esc throws from there, and the
// workers are stopped and joined on the way up).
ParallelEnd RunInParallel(TextStream& stream, const SearchIndex& index, const RuleSet& rules,
                          TextEncoding encoding, Progress& progress,
                          const ParallelOptions& options);

// The stretches the parallel runs of the process have taken into their
// streams so far.
std::int64_t StretchesJoined();

// True when a run that ended short of input, or handed back, may go on
// now: enough input has come (the ordinary run has gone past retryAt), and the stream is at a position the parallel run starts from
// (no push-back, the column known).  The caller is at an attempt start.
inline bool ParallelRunMayGoOn(const TextStream& stream, const ParallelEnd& end) {
  if (end.retryAt >= 0) {
    if (stream.InputOffset() < end.retryAt) return false;
  } else if (!end.shortOfInput) {
    return false;
  }
  if (!stream.CanReplaceInBulk() || stream.ColumnUndetermined()) return false;
  if (!stream.InputStreamed()) return true;
  const InputSpool& spool = *stream.Spool();
  const bool ended = spool.Ended();  // then ReadEnd() is the size
  const std::int64_t come = spool.ReadEnd() - stream.InputOffset();
  return come >= (ended ? end.least : end.ahead);
}

}  // namespace tev
