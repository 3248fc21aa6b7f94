// ChunkScan: the replacement run over a stretch of the input held in
// memory, for lists whose rules all only replace (no question, message,
// resume offset or column condition).  Many of them can run side by side,
// each on its own stretch; the parallel run joins their outputs.
//
// The scan makes the very attempts the run makes from its first position
// on: the longest match is replaced, a character that begins none is
// copied.  It writes the output into a buffer of its own and records what
// the join needs to find where two scans agree: for the attempt starts in
// two windows of input positions, the output offset at which each begins
// and whether the column is undetermined there, as the run would have it.
//
// It also follows, as the stream does, whether the column is undetermined
// (a line feed was read and moved back), because the recount that follows
// can scan a long line back and create the spill file.  A recount on a line
// that may be that long stops the scan (kLongLine) or, where the line's
// start lies before the output the scan can vouch for, is reported in
// unanchoredRecount for the join to judge.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/search_index.h"

namespace tev {

// True when every rule of the run only replaces, without a condition.
bool OnlyPlainRules(const SearchIndex& index);

// The longest search string of the run, in characters.
std::uint32_t LongestSearchString(const SearchIndex& index);

struct ChunkScan {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Output offsets of the attempt starts at input positions from, ...,
  // from + entries.size() - 1, with kUndetermined added where the column
  // is undetermined at the attempt's start (kNone: no attempt starts there).
  static constexpr std::uint32_t kUndetermined = 0x80000000u;
  struct Window {
    std::uint32_t from = 0;
    std::vector<std::uint32_t> entries;
    void Clear() { entries.assign(entries.size(), kNone); }
  };

  enum class Stop : std::uint8_t {
    kDone,        // reached scanEnd
    kOutputFull,  // the buffer cannot take the next attempt's output
    kLongLine,    // a recount on a line that may be long
    kIncomplete,  // a walk would read beyond the bytes loaded
  };

  // ---- The input ----
  const std::uint8_t* bytes = nullptr;  // input positions 0 .. loaded - 1
  std::uint32_t loaded = 0;
  bool loadedIsEnd = false;  // the bytes end the input
  // No attempt starts at scanEnd or after it (at most loaded).
  std::uint32_t scanEnd = 0;

  // ---- What the scan records ----
  Window own;   // from the first position on: where an earlier scan may join
  Window next;  // beyond the stretch: where the scan may join the next one
  // Output offsets are counted from the scan's start: outFlushed bytes have
  // left the buffer (taken by the join), out holds the next outSize.
  std::vector<std::uint8_t> out;
  std::uint32_t outSize = 0;
  std::uint32_t outFlushed = 0;
  // From the first attempt at or after anchorAt on, a line feed in the
  // output fixes the length of its line for the join; anchorFrom is the
  // output offset there (kNone until then).
  std::uint32_t anchorAt = 0;
  std::uint32_t anchorFrom = kNone;
  // The largest output offset (just after the recounting attempt's first
  // character) of a recount whose line starts before anchorFrom; 0: none.
  std::uint32_t unanchoredRecount = 0;
  // Recounts on lines of this many characters or more may scan them back.
  std::uint32_t longLine = 0;

  // ---- State from attempt to attempt ----
  std::uint32_t position = 0;  // the next attempt's first character
  bool undetermined = false;   // the column is undetermined there
  std::uint32_t feedsScanned = 0;   // output offsets searched for line feeds
  std::uint32_t lastFeed = kNone;   // the last line feed among them

  Stop stop = Stop::kDone;

  // Prepares a scan from position with empty windows and buffer.
  void Restart(std::uint32_t from);
  // Empties the buffer, whose bytes have been taken, so that the scan can
  // go on from position; lines are vouched for afresh from there.
  void Flush();
  std::uint32_t OutputOffset() const { return outFlushed + outSize; }
};

// Runs the scan from scan.position until it stops; scan.position is then
// the attempt start it stopped at.
void ScanChunk(const SearchIndex& index, ChunkScan& scan);

}  // namespace tev
