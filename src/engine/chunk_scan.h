// ChunkScan: the replacement run over a stretch of the input held in
// memory, for lists whose rules do not ask.  Many of them can run side by
// side, each on its own stretch; the parallel run joins their outputs.
// Plain lists (rules that only replace) take a scan of their own; lists
// with column conditions, message lines or resume offsets take the scan
// of rules (ChunkScan::rules set), which also records what the join needs
// of them: the columns, line feeds and messages at the attempt starts of
// the windows, and the messages with their output offsets.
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

#include "base/byte_buffer.h"

#include "base/text_encoding.h"
#include "engine/search_index.h"

namespace tev {

// The longest search string of the run, in characters.
std::uint32_t LongestSearchString(const SearchIndex& index);

// What the scan of rules needs of a rule beyond the search index.
struct ChunkRule {
  char conditionOp = ' ';
  std::int16_t conditionValue = 0;
  bool never = false;    // mode '-': every match is declined
  bool message = false;  // the rule writes a message line
  std::int32_t resume = 0;
};

struct ChunkScan {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // What the scan of rules knows at an attempt start of a window: the
  // messages recorded before it, the line feeds of the output before it,
  // and the column there (bytes since the last line feed, or in a UTF-8
  // run with conditions the line's decided characters and the bytes of an
  // undecided sequence at its end); absolute: the column does not depend
  // on the column where the scan began; column -1: the bytes the scan held
  // could not tell it.
  struct Mark {
    std::uint32_t messages = 0;
    std::uint32_t feeds = 0;
    std::int64_t column = 0;
    std::uint32_t open = 0;
    bool absolute = false;
    bool operator==(const Mark&) const = default;
  };
  // A message line: written when the output reaches out (line feeds
  // before it: feeds), the next attempt then at input position position
  // (kNone when it starts at characters taken back).
  struct Message {
    std::uint32_t out = 0;
    std::uint32_t position = 0;
    std::uint32_t feeds = 0;
    std::uint32_t rule = 0;
  };

  // Output offsets of the attempt starts at input positions from, ...,
  // from + entries.size() - 1, with kUndetermined added where the column
  // is undetermined at the attempt's start (kNone: no attempt starts there).
  static constexpr std::uint32_t kUndetermined = 0x80000000u;
  struct Window {
    std::uint32_t from = 0;
    std::vector<std::uint32_t> entries;
    std::vector<Mark> marks;  // the scan of rules only
    std::uint32_t top = 0;    // one past the last entry recorded
    void Clear() {
      entries.assign(entries.size(), kNone);
      top = 0;
    }
  };

  enum class Stop : std::uint8_t {
    kDone,        // reached scanEnd
    kOutputFull,  // the buffer cannot take the next attempt's output
    kLongLine,    // a recount on a line that may be long
    kIncomplete,  // a walk or a move would read beyond the bytes loaded
    kTakeBack,    // a move back beyond the output the scan holds
    kPastEnd,     // a move beyond the input's end (the run's fatal error)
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
  ByteBuffer out;  // uninitialised until written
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
  // The scan of a plain list makes most attempts in a tight loop of its
  // own; false: every attempt in the general one (they record the same).
  bool tightLoop = true;

  // ---- State from attempt to attempt ----
  std::uint32_t position = 0;  // the next attempt's first character
  bool undetermined = false;   // the column is undetermined there
  std::uint32_t feedsScanned = 0;   // output offsets searched for line feeds
  std::uint32_t lastFeed = kNone;   // the last line feed among them

  Stop stop = Stop::kDone;

  // ---- The scan of rules (rules set) ----
  const ChunkRule* rules = nullptr;  // by rule id
  bool characters = false;  // UTF-8: character columns and moves
  bool columns = false;     // some rule has a condition
  // The column where the output begins (bytes, and the line's character
  // counter), when known; a scan from a stretch's first character does
  // not know it and decides as if it were 0 until its first line feed.
  bool startKnown = false;
  std::int64_t startColumn = 0;
  Utf8Counter startCounter;
  bool atOutputStart = false;  // output offset 0 is where the output begins
  std::vector<Message> messages;
  // Messages before this one may have a position; the rest have none
  // (a later take-back reached below their output).
  std::uint32_t messageSyncs = 0;
  // Output before committed has been taken by the join: never cut.  A scan
  // may begin with a copy of the output before its first position (the
  // join's prefix), which moves back may cut: lowestCut is the lowest
  // output offset cut to (kNone: none).
  std::uint32_t committed = 0;
  std::uint32_t lowestCut = kNone;
  // Begins the output with the bytes before the scan's first position.
  void SetPrefix(const std::uint8_t* prefix, std::uint32_t size);
  std::uint32_t feeds = 0;             // line feeds of the output up to feedsScanned
  std::uint32_t feedBelow = kNone;     // the last line feed before the buffer
  // The line's character counter, fed up to countedTo (kNone: to be
  // counted again) on the line starting at counterLine; and as it was at
  // committed.
  Utf8Counter counter;
  std::uint32_t countedTo = kNone;
  std::uint32_t counterLine = 0;
  Utf8Counter committedCounter;
  std::uint32_t committedLine = kNone;
  // Output taken back and read again: the bytes, pendTaken of them taken
  // back, then the input from pendInput on.
  std::vector<std::uint8_t> pend;
  std::vector<std::uint8_t> pendBuild;
  std::uint32_t pendTaken = 0;
  std::uint32_t pendInput = 0;

  // The windows' marks (the scan of rules).
  void UseMarks(std::size_t size) {
    own.marks.resize(size);
    next.marks.resize(size);
  }

  // Prepares a scan from position with empty windows and buffer.
  void Restart(std::uint32_t from);
  // Empties the buffer, whose bytes have been taken, so that the scan can
  // go on from position; lines are vouched for afresh from there.  The
  // scan of rules keeps the last few bytes for its steps back.
  void Flush();
  std::uint32_t OutputOffset() const { return outFlushed + outSize; }
};

// Runs the scan from scan.position until it stops; scan.position is then
// the attempt start it stopped at (the scan of rules never stops with
// kOutputFull inside output taken back: it stops with kTakeBack).
void ScanChunk(const SearchIndex& index, ChunkScan& scan);

}  // namespace tev
