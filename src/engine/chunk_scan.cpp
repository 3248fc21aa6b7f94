#include "engine/chunk_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/find_match.h"
#include "stream/text_stream.h"

namespace tev {

std::uint32_t LongestSearchString(const SearchIndex& index) { return index.walk.maxDepth; }

namespace {

// Whether a recount whose line ends at output length may go on without
// scanning a long line back, the output's last line feed (lastFeed) being
// known up to there.  A recount whose line starts before the output the
// scan vouches for is noted for the join to judge.
bool LineAllowsRecount(ChunkScan& scan, std::uint32_t length) {
  const std::uint32_t anchor = scan.anchorFrom;
  if (anchor != ChunkScan::kNone && scan.lastFeed != ChunkScan::kNone && scan.lastFeed >= anchor) {
    return length - (scan.lastFeed + 1) < scan.longLine;
  }
  if (anchor != ChunkScan::kNone && length - anchor >= scan.longLine) return false;
  scan.unanchoredRecount = std::max(scan.unanchoredRecount, length);
  return true;
}

// The line feeds of the output up to to (at most the output's end, not
// below feedsScanned): their count and the last one.
void UpdateFeeds(ChunkScan& scan, std::uint32_t to) {
  if (to <= scan.feedsScanned) return;
  const std::uint32_t from = std::max(scan.feedsScanned, scan.outFlushed);
  const std::uint8_t* bytes = scan.out.data() + (from - scan.outFlushed);
  const std::uint32_t count = to - from;
  if (count > 0) {
    const void* last = memrchr(bytes, '\n', count);
    if (last != nullptr) {
      scan.lastFeed = from + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(last) - bytes);
      scan.feeds += static_cast<std::uint32_t>(std::count(bytes, bytes + count, std::uint8_t{'\n'}));
    }
  }
  scan.feedsScanned = to;
}

// The line's character counter at output offset at (feeds known up to
// at); false when the bytes it needs have left the buffer.
bool CounterAt(ChunkScan& scan, std::uint32_t at) {
  const std::uint32_t line = scan.lastFeed == ChunkScan::kNone ? 0 : scan.lastFeed + 1;
  if (scan.countedTo == ChunkScan::kNone || scan.counterLine != line || scan.countedTo > at) {
    if (line == scan.committedLine && scan.committed <= at) {
      scan.counter = scan.committedCounter;
      scan.countedTo = scan.committed;
    } else {
      if (line < scan.outFlushed) return false;
      scan.counter = scan.lastFeed == ChunkScan::kNone ? scan.startCounter : Utf8Counter();
      scan.countedTo = line;
    }
    scan.counterLine = line;
  }
  if (scan.countedTo < scan.outFlushed) return false;
  scan.counter.Feed(scan.out.data() + (scan.countedTo - scan.outFlushed), at - scan.countedTo);
  scan.countedTo = at;
  return true;
}

}  // namespace

void ChunkScan::Restart(std::uint32_t from) {
  position = from;
  undetermined = false;
  outSize = outFlushed = 0;
  anchorAt = from;
  anchorFrom = kNone;
  unanchoredRecount = 0;
  feedsScanned = 0;
  lastFeed = kNone;
  own.Clear();
  next.Clear();
  stop = Stop::kDone;
  messages.clear();
  messageSyncs = 0;
  committed = 0;
  lowestCut = kNone;
  feeds = 0;
  feedBelow = kNone;
  countedTo = kNone;
  counterLine = 0;
  committedLine = kNone;
}

void ChunkScan::SetPrefix(const std::uint8_t* prefix, std::uint32_t size) {
  if (size > 0) std::memcpy(out.data(), prefix, size);
  outSize = size;
}

void ChunkScan::Flush() {
  if (rules != nullptr) {
    // The last bytes stay: a step back by a UTF-8 character looks at them.
    const std::uint32_t end = OutputOffset();
    UpdateFeeds(*this, end);
    committedLine = kNone;
    if (columns && characters && CounterAt(*this, end)) {
      committedCounter = counter;
      committedLine = counterLine;
    }
    const std::uint32_t keep = std::min<std::uint32_t>(outSize, 4);
    std::memmove(out.data(), out.data() + outSize - keep, keep);
    outFlushed = end - keep;
    outSize = keep;
    // The last line feed before the buffer's bytes.
    if (lastFeed != kNone && lastFeed < outFlushed) feedBelow = lastFeed;
    committed = end;
    lowestCut = kNone;
    messages.clear();
    messageSyncs = 0;
    countedTo = kNone;
    anchorAt = position;
    anchorFrom = kNone;
    unanchoredRecount = 0;
    return;
  }
  outFlushed += outSize;
  outSize = 0;
  anchorAt = position;
  anchorFrom = kNone;
  unanchoredRecount = 0;
}

namespace {

class Scanner {
 public:
  Scanner(const SearchIndex& index, ChunkScan& scan)
      : index_(index), prefilter_(index.prefilter), scan_(scan), bytes_(scan.bytes),
        i_(scan.position) {
    // The windows as one range with a gap: [low, gap) and [high, end).
    const ChunkScan::Window* first = &scan.own;
    const ChunkScan::Window* second = &scan.next;
    if (second->from < first->from) std::swap(first, second);
    windowsLow_ = first->from;
    windowsGap_ = first->from + static_cast<std::uint32_t>(first->entries.size());
    windowsHigh_ = std::max(windowsGap_, second->from);
    windowsEnd_ = std::max(windowsHigh_, second->from + static_cast<std::uint32_t>(second->entries.size()));
    // A walk reads at most one character past the longest search string
    // (and a pair two characters).
    const std::uint32_t reach = std::max<std::uint32_t>(index.walk.maxDepth, 2);
    walksEnd_ = scan.loaded > reach ? scan.loaded - reach : 0;
    inside_ = scan.tightLoop && !index.replacementByState.empty() &&
              prefilter_.method == Prefilter::Method::kPairs &&
              !prefilter_.secondLetters &&
              !index.feedInSearchStrings && scan.out.size() > kMostAttemptOutput;
  }

  void Run() {
    scan_.stop = Loop();
    scan_.position = i_;
  }

 private:
  ChunkScan::Stop Loop() {
    using Stop = ChunkScan::Stop;
    for (;;) {
      if (scan_.anchorFrom == ChunkScan::kNone && i_ >= scan_.anchorAt) {
        scan_.anchorFrom = scan_.OutputOffset();
      }
      if (i_ >= scan_.scanEnd) return Stop::kDone;
      if (scan_.undetermined) {
        // Attempts one by one, as the run makes them while it would have
        // to recount the column.
        const std::uint8_t c = bytes_[i_];
        if (prefilter_.startFilter[c]) {
          if (!Copy(prefilter_.NextStart(bytes_, i_, scan_.scanEnd))) return Stop::kOutputFull;
          continue;
        }
        if (c != '\n' && !Recount()) return Stop::kLongLine;
        scan_.undetermined = false;
        const Stop stop = Attempt(false);
        if (stop != Stop::kDone) {
          scan_.undetermined = true;  // the attempt is made again, recount and all
          return stop;
        }
        continue;
      } else {
        if (inside_ && RunInside()) continue;
        // The next attempt that may find a match or leave a trace, as the
        // direct scan of the stream finds it.
        const std::uint32_t next =
            std::min(prefilter_.NextCandidate(bytes_, i_, scan_.loaded), scan_.scanEnd);
        if (next > i_) {
          if (!Copy(next)) return Stop::kOutputFull;
          continue;
        }
      }
      const Stop stop = Attempt(true);
      if (stop != Stop::kDone) return stop;
    }
  }

  // The end of the range from i_ on in which RunInside may make the
  // attempts: no window records them, and no walk or pair lookup reaches
  // the bytes' end.  At most i_ where it may make none, and before the
  // anchor is set (the loop sets it after a stretch of copies as a whole,
  // which the tight loop would cut).
  std::uint32_t InsideEnd() const {
    if (scan_.anchorFrom == ChunkScan::kNone) return i_;
    const std::uint32_t end = std::min(scan_.scanEnd, walksEnd_);
    if (i_ >= windowsEnd_) return end;
    if (i_ >= windowsGap_ && i_ < windowsHigh_) return std::min(end, windowsHigh_);
    if (i_ < windowsLow_) return std::min(end, windowsLow_);
    return i_;  // in a window
  }

  // The attempts from i_ on in one tight loop, with the column known,
  // where the pairs prefilter (of bytes alone) and no line feed in a
  // search string let the loop judge each attempt by itself: an attempt at
  // a pair that cannot matter copies its first character, and a walk that
  // read a line feed and moved it back leaves the column undetermined
  // (unless that line feed is the very next attempt's character: the run
  // reads it again at once, and it only ends the undetermined column
  // there).  Ends at InsideEnd, when the output has no room for any
  // attempt's output, and after an attempt that leaves the column
  // undetermined.  False when it made no attempt.
  bool RunInside() {
    const std::uint32_t end = InsideEnd();
    std::uint8_t* out = scan_.out.data();
    const std::uint32_t fullAt = static_cast<std::uint32_t>(scan_.out.size()) - kMostAttemptOutput;
    std::uint32_t size = scan_.outSize;
    std::uint32_t i = i_;
    if (i >= end || size > fullAt) return false;
    // What the loop looks up, held here: its stores to the output could
    // otherwise change it for the compiler, which would load it from the
    // index again after every byte written.  (The walk itself stores
    // nothing.)
    const std::uint8_t* bytes = bytes_;
    const std::uint64_t* pairs = prefilter_.pairMayMatter.data();
    const std::uint64_t* byState = index_.replacementByState.data();
    const char* texts = index_.texts.data();
    bool undetermined = false;
    while (i < end && size <= fullAt) {
      const unsigned pair = bytes[i] + 256u * bytes[i + 1];
      if (((pairs[pair / 64] >> (pair % 64)) & 1) == 0) {
        out[size++] = bytes[i++];
        continue;
      }
      // (A pair that may matter begins a search string: the walk reads
      // beyond the attempt's first character.)
      const DirectWalk walk = WalkWithin(bytes, i, index_.walk);
      // The character the walk ended at.
      const std::uint32_t last = walk.end - 1;
      bool feedReadBack = bytes[last] == '\n';
      if (walk.matchLength == 0) {
        out[size++] = bytes[i++];
      } else {
        const std::uint64_t replacement = byState[walk.matchState];
        const auto length = static_cast<std::uint16_t>(replacement >> 32);
        CopyShort(out + size, texts + static_cast<std::uint32_t>(replacement), length,
                  kMostAttemptOutput);
        size += length;
        i += walk.matchLength;
        feedReadBack = feedReadBack && (replacement >> 48) == 0;
      }
      if (feedReadBack && (last > i || i >= end)) {
        undetermined = true;
        break;
      }
    }
    scan_.outSize = size;
    scan_.undetermined = undetermined;
    i_ = i;
    return true;
  }
  // The most output one attempt writes: a replacement (a Pascal string,
  // CopyShort's 16 bytes for a short one).
  static constexpr std::uint32_t kMostAttemptOutput = 256;

  // One attempt at i_, with the column known (again, after a recount).
  // known: the column was known when the attempt began.  Inlined into the
  // loop: a call for every attempt costs about a tenth of the scan.
  [[gnu::always_inline]] ChunkScan::Stop Attempt(bool known) {
    using Stop = ChunkScan::Stop;
    const DirectWalk walk = WalkFrom(bytes_, i_, scan_.loaded, scan_.loadedIsEnd, index_);
    if (!walk.fits) return Stop::kIncomplete;
    const std::uint32_t room = static_cast<std::uint32_t>(scan_.out.size()) - scan_.outSize;
    if (walk.matchLength == 0) {
      if (room == 0) return Stop::kOutputFull;
      Record(i_, i_ + 1, known ? i_ : ChunkScan::kNone);
      scan_.out[scan_.outSize++] = bytes_[i_];
      // The first character stays; a line feed among the rest goes back.
      scan_.undetermined = FeedAmong(bytes_ + i_ + 1, bytes_ + walk.end, index_);
      ++i_;
      return Stop::kDone;
    }
    const SearchIndex::DirectRule& rule =
        index_.directRules[index_.walk.ruleAt[walk.matchState]];
    const std::string_view text = index_.ReplacementOf(rule);
    if (room < text.size()) return Stop::kOutputFull;
    Record(i_, i_ + 1, known ? i_ : ChunkScan::kNone);
    CopyShort(scan_.out.data() + scan_.outSize, text.data(), text.size(), room);
    scan_.outSize += static_cast<std::uint32_t>(text.size());
    // A line feed read and taken back leaves the column undetermined, until
    // the replacement writes one.
    scan_.undetermined = FeedAmong(bytes_ + i_, bytes_ + walk.end, index_) && !rule.replacementHasFeed;
    i_ += walk.matchLength;
    return Stop::kDone;
  }

  // Copies the attempts from i_ up to to, which find nothing; false when
  // the buffer is full first (i_ then stops where the room ended).
  bool Copy(std::uint32_t to) {
    const std::uint32_t room = static_cast<std::uint32_t>(scan_.out.size()) - scan_.outSize;
    const std::uint32_t count = std::min(to - i_, room);
    std::uint32_t known = i_;  // the first of them with the column known
    if (scan_.undetermined) {
      const void* feed = std::memchr(bytes_ + i_, '\n', count);
      if (feed != nullptr) {
        known = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(feed) - bytes_) + 1;
        scan_.undetermined = false;
      } else {
        known = ChunkScan::kNone;
      }
    }
    Record(i_, i_ + count, known);
    CopyShort(scan_.out.data() + scan_.outSize, bytes_ + i_, count, room);
    scan_.outSize += count;
    i_ += count;
    return i_ == to;
  }

  // Copies count bytes to out, which has room for room.  Most copies are
  // a few bytes (the text between two matches, a replacement): those move
  // as one 16-byte block where both sides allow it (replacement texts are
  // padded for it, and the input is loaded with slack beyond its end).
  static void CopyShort(std::uint8_t* out, const void* from, std::size_t count,
                        std::uint32_t room) {
    if (count <= kShortCopy && room >= kShortCopy) {
      std::memcpy(out, from, kShortCopy);
    } else {
      std::memcpy(out, from, count);
    }
  }
  static constexpr std::size_t kShortCopy = TextStream::kTextPadding;

  // Enters the attempt starts from, ..., to - 1 into the windows, those
  // before known with the column undetermined; the first begins at the
  // current output offset.  Most attempts lie in neither window.
  void Record(std::uint32_t from, std::uint32_t to, std::uint32_t known) {
    if (to <= windowsLow_ || (from >= windowsGap_ && to <= windowsHigh_) || from >= windowsEnd_) {
      return;
    }
    const std::uint32_t outAt = scan_.OutputOffset() - from;
    for (ChunkScan::Window* window : {&scan_.own, &scan_.next}) {
      const auto size = static_cast<std::uint32_t>(window->entries.size());
      const std::uint32_t low = std::max(from, window->from);
      const std::uint32_t high = std::min(to, window->from + size);
      for (std::uint32_t q = low; q < high; ++q) {
        window->entries[q - window->from] = (outAt + q) | (q < known ? ChunkScan::kUndetermined : 0);
      }
    }
  }

  // The column is recounted at i_, after its character is written; false
  // when the line may be long enough for the recount to scan it back.
  bool Recount() {
    const std::uint32_t length = scan_.OutputOffset() + 1;
    const std::uint32_t searchFrom = std::max(scan_.feedsScanned, scan_.outFlushed);
    if (scan_.OutputOffset() > searchFrom) {
      const std::uint8_t* from = scan_.out.data() + (searchFrom - scan_.outFlushed);
      const void* feed = memrchr(from, '\n', scan_.OutputOffset() - searchFrom);
      if (feed != nullptr) {
        scan_.lastFeed =
            searchFrom + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(feed) - from);
      }
      scan_.feedsScanned = scan_.OutputOffset();
    }
    return LineAllowsRecount(scan_, length);
  }

  const SearchIndex& index_;
  const Prefilter& prefilter_;
  ChunkScan& scan_;
  const std::uint8_t* bytes_;
  std::uint32_t i_;
  // RunInside may make the attempts below walksEnd_, and is used at all.
  bool inside_ = false;
  std::uint32_t walksEnd_ = 0;
  std::uint32_t windowsLow_ = 0;
  std::uint32_t windowsGap_ = 0;
  std::uint32_t windowsHigh_ = 0;
  std::uint32_t windowsEnd_ = 0;
};

// ---- The scan of rules ----

// Input characters taken back, with the input after them, beyond what
// the scan of rules reads again in its own buffer.
constexpr std::uint32_t kMaxPend = 4096;

class RuleScanner {
 public:
  RuleScanner(const SearchIndex& index, ChunkScan& scan)
      : index_(index), prefilter_(index.prefilter), scan_(scan), i_(scan.position) {
    UseInput();
  }

  void Run() {
    Stop stop = Loop();
    if (pend_ && (stop == Stop::kOutputFull || stop == Stop::kDone)) stop = Stop::kTakeBack;
    scan_.stop = stop;
    scan_.position = i_;
  }

 private:
  using Stop = ChunkScan::Stop;

  void UseInput() {
    pend_ = false;
    text_ = scan_.bytes;
    limit_ = scan_.loaded;
    isEnd_ = scan_.loadedIsEnd;
  }

  // Back in the input once the characters taken back are behind.
  void Normalize() {
    if (pend_ && i_ >= scan_.pendTaken) {
      i_ = scan_.pendInput + (i_ - scan_.pendTaken);
      UseInput();
    }
  }

  std::uint32_t Room() const { return static_cast<std::uint32_t>(scan_.out.size()) - scan_.outSize; }

  Stop Loop() {
    for (;;) {
      Normalize();
      if (!pend_) {
        if (scan_.anchorFrom == ChunkScan::kNone && i_ >= scan_.anchorAt) {
          scan_.anchorFrom = scan_.OutputOffset();
        }
        if (i_ >= scan_.scanEnd) return Stop::kDone;
      }
      const std::uint8_t c = text_[i_];
      if (scan_.undetermined) {
        if (prefilter_.startFilter[c]) {
          if (pend_ ? !CopyOne() : !Copy(prefilter_.NextStart(text_, i_, scan_.scanEnd))) {
            return Stop::kOutputFull;
          }
          continue;
        }
        if (c != '\n' && !Recount()) return Stop::kLongLine;
        scan_.undetermined = false;
        const Stop stop = Attempt(false);
        if (stop != Stop::kDone) {
          scan_.undetermined = true;  // the attempt is made again, recount and all
          return stop;
        }
        continue;
      }
      if (!pend_) {
        const std::uint32_t next =
            std::min(prefilter_.NextCandidate(text_, i_, scan_.loaded), scan_.scanEnd);
        if (next > i_) {
          if (!Copy(next)) return Stop::kOutputFull;
          continue;
        }
      } else if (prefilter_.startFilter[c]) {
        if (!CopyOne()) return Stop::kOutputFull;
        continue;
      }
      const Stop stop = Attempt(true);
      if (stop != Stop::kDone) return stop;
    }
  }

  // The column of a match at i_ as FindMatch gives it; false when the
  // bytes it needs have left the buffer.
  bool MatchColumn(std::int16_t& column) {
    const std::uint8_t c = text_[i_];
    if (c == '\n') {
      column = 1;
      return true;
    }
    const std::uint32_t at = scan_.OutputOffset();
    UpdateFeeds(scan_, at);
    std::int64_t count;
    if (scan_.characters) {
      if (!CounterAt(scan_, at)) return false;
      Utf8Counter withFirst = scan_.counter;
      withFirst.Feed(&c, 1);
      count = withFirst.Total();
    } else {
      count = (scan_.lastFeed != ChunkScan::kNone ? at - scan_.lastFeed - 1
                                                   : scan_.startColumn + at) + 1;
    }
    column = static_cast<std::int16_t>(std::min<std::int64_t>(count, INT16_MAX) + 1);
    return true;
  }

  Stop Attempt(bool known) {
    const DirectWalk walk = WalkFrom(text_, i_, limit_, isEnd_, index_);
    if (!walk.fits) return Stop::kIncomplete;
    if (walk.matchLength > 0) {
      const std::uint32_t ruleId = index_.walk.ruleAt[walk.matchState];
      const ChunkRule& rule = scan_.rules[ruleId];
      bool holds = !rule.never;
      if (holds && rule.conditionOp != ' ') {
        std::int16_t column = 0;
        if (!MatchColumn(column)) return Stop::kTakeBack;
        holds = ConditionHolds(rule.conditionOp, rule.conditionValue, column);
      }
      if (holds) return Apply(walk, ruleId, rule, known);
    }
    if (Room() == 0) return Stop::kOutputFull;
    const std::uint32_t outStart = scan_.OutputOffset();
    scan_.out[scan_.outSize++] = text_[i_];
    if (!pend_) Record(i_, i_ + 1, outStart, known ? i_ : ChunkScan::kNone);
    // The first character stays; a line feed among the rest goes back.
    scan_.undetermined = FeedAmong(text_ + i_ + 1, text_ + walk.end, index_);
    ++i_;
    return Stop::kDone;
  }

  // The byte d bytes after the current text's index at: 0 when there is
  // one, 1 at the input's end, 2 when it is not loaded.
  int ByteAfter(std::uint32_t at, std::uint32_t d, std::uint8_t& b) const {
    std::uint32_t v = at + d;
    if (pend_) {
      if (v < scan_.pendTaken) {
        b = scan_.pend[v];
        return 0;
      }
      v = scan_.pendInput + (v - scan_.pendTaken);
    }
    if (v >= scan_.loaded) return scan_.loadedIsEnd ? 1 : 2;
    b = scan_.bytes[v];
    return 0;
  }

  // A move forward by n characters from at: the bytes copied and those
  // read ahead and moved back again (UTF-8), as the stream moves.
  Stop MeasureForward(std::uint32_t at, std::int64_t n, std::uint32_t& copied,
                      std::uint32_t& held) {
    copied = held = 0;
    if (!scan_.characters) {
      for (std::int64_t k = 0; k < n; ++k) {
        std::uint8_t b;
        const int got = ByteAfter(at, static_cast<std::uint32_t>(k), b);
        if (got != 0) return got == 1 ? Stop::kPastEnd : Stop::kIncomplete;
      }
      copied = static_cast<std::uint32_t>(n);
      return Stop::kDone;
    }
    std::uint8_t ahead[4];
    for (; n > 0; --n) {
      if (held == 0) {
        const int got = ByteAfter(at, copied, ahead[0]);
        if (got != 0) return got == 1 ? Stop::kPastEnd : Stop::kIncomplete;
        held = 1;
      }
      const std::uint32_t wanted = Utf8LengthByLead(ahead[0]);
      while (held < wanted) {
        const int got = ByteAfter(at, copied + held, ahead[held]);
        if (got == 1) break;
        if (got == 2) return Stop::kIncomplete;
        ++held;
      }
      const std::uint32_t length = Utf8FrontCharLength(ahead, held);
      std::copy(ahead + length, ahead + held, ahead);
      held -= length;
      copied += length;
    }
    return Stop::kDone;
  }

  // The start of the UTF-8 character ending at output offset at (0: it
  // cannot be told from the bytes the buffer holds).
  std::uint32_t StepBack(std::uint32_t at) const {
    const std::uint32_t need = scan_.atOutputStart ? std::min<std::uint32_t>(at, 4) : 4;
    const std::uint32_t have = std::min(need, at - scan_.outFlushed);
    if (have == 0) return 0;
    const std::uint8_t* last = scan_.out.data() + (at - have - scan_.outFlushed);
    if (have < need && std::all_of(last, last + have, [](std::uint8_t b) { return (b & 0xC0) == 0x80; })) {
      return 0;
    }
    return static_cast<std::uint32_t>(
        LastUtf8CharLength({reinterpret_cast<const char*>(last), have}));
  }

  // Applies a rule that holds: replacement, resume move, message.
  Stop Apply(const DirectWalk& walk, std::uint32_t ruleId, const ChunkRule& rule, bool known) {
    const SearchIndex::DirectRule& direct = index_.directRules[ruleId];
    const std::string_view text = index_.ReplacementOf(direct);
    const std::uint32_t after = i_ + walk.matchLength;
    std::uint32_t copied = 0;
    std::uint32_t held = 0;
    if (rule.resume > 0) {
      const Stop stop = MeasureForward(after, rule.resume, copied, held);
      if (stop != Stop::kDone) return stop;
    }
    if (Room() < text.size() + copied) return Stop::kOutputFull;
    const std::uint32_t outStart = scan_.OutputOffset();
    // A line feed read and taken back leaves the column undetermined, until
    // the replacement writes one.
    bool undetermined = FeedAmong(text_ + i_, text_ + walk.end, index_) && !direct.replacementHasFeed;
    std::uint32_t to = after;  // where the next attempt starts, in the current text
    std::uint32_t cut = 0;     // output bytes the move takes back
    if (rule.resume < 0) {
      const std::uint32_t end = outStart + static_cast<std::uint32_t>(text.size());
      std::memcpy(scan_.out.data() + scan_.outSize, text.data(), text.size());
      std::uint32_t at = end;
      for (std::int64_t k = rule.resume; k < 0; ++k) {
        if (at == 0 && scan_.atOutputStart) break;  // the move stops at the start
        const std::uint32_t length = at > scan_.committed
                                         ? (scan_.characters ? StepBack(at) : 1)
                                         : 0;
        if (length == 0 || at - length < scan_.committed) return Stop::kTakeBack;
        at -= length;
      }
      cut = end - at;
      const std::uint32_t rest = pend_ && after < scan_.pendTaken ? scan_.pendTaken - after : 0;
      if (cut + rest > kMaxPend) return Stop::kTakeBack;
    }
    // Nothing fails from here on.
    if (!pend_) Record(i_, i_ + 1, outStart, known ? i_ : ChunkScan::kNone);
    std::memcpy(scan_.out.data() + scan_.outSize, text.data(), text.size());
    scan_.outSize += static_cast<std::uint32_t>(text.size());
    if (copied > 0) {
      bool feed = false;
      for (std::uint32_t d = 0; d < copied; ++d) {
        std::uint8_t b = 0;
        ByteAfter(after, d, b);
        feed |= b == '\n';
        scan_.out[scan_.outSize++] = b;
      }
      if (feed) undetermined = false;
      for (std::uint32_t d = copied; d < copied + held; ++d) {
        std::uint8_t b = 0;
        ByteAfter(after, d, b);
        if (b == '\n') undetermined = true;
      }
      to = after + copied;
    }
    scan_.undetermined = undetermined;
    i_ = to;
    if (cut > 0) TakeBack(cut);
    Normalize();
    if (rule.message) {
      UpdateFeeds(scan_, scan_.OutputOffset());
      scan_.messages.push_back({scan_.OutputOffset(), pend_ ? ChunkScan::kNone : i_, scan_.feeds,
                                ruleId});
      if (!pend_) scan_.messageSyncs = static_cast<std::uint32_t>(scan_.messages.size());
    }
    return Stop::kDone;
  }

  // The last cut bytes of the output go back in front of the text at i_.
  void TakeBack(std::uint32_t cut) {
    const std::uint32_t end = scan_.OutputOffset();
    const std::uint32_t at = end - cut;
    UpdateFeeds(scan_, end);
    const std::uint8_t* taken = scan_.out.data() + (at - scan_.outFlushed);
    const auto feedsTaken = static_cast<std::uint32_t>(std::count(taken, taken + cut, std::uint8_t{'\n'}));
    if (feedsTaken > 0) {
      scan_.feeds -= feedsTaken;
      scan_.undetermined = true;
      const std::uint8_t* kept = scan_.out.data();
      const void* last = memrchr(kept, '\n', at - scan_.outFlushed);
      scan_.lastFeed = last != nullptr ? scan_.outFlushed + static_cast<std::uint32_t>(
                                                                 static_cast<const std::uint8_t*>(last) - kept)
                                       : scan_.feedBelow;
    }
    scan_.feedsScanned = at;
    scan_.lowestCut = std::min(scan_.lowestCut, at);
    if (scan_.countedTo != ChunkScan::kNone && scan_.countedTo > at) scan_.countedTo = ChunkScan::kNone;
    Invalidate(at);
    // The text read next: the bytes taken back, what was left of earlier
    // ones, and enough input for any walk from them.
    std::vector<std::uint8_t>& build = scan_.pendBuild;
    build.assign(taken, taken + cut);
    std::uint32_t input = i_;
    if (pend_) {
      if (i_ < scan_.pendTaken) {
        build.insert(build.end(), scan_.pend.begin() + i_, scan_.pend.begin() + scan_.pendTaken);
        input = scan_.pendInput;
      } else {
        input = scan_.pendInput + (i_ - scan_.pendTaken);
      }
    }
    const auto takenCount = static_cast<std::uint32_t>(build.size());
    const std::uint32_t inputEnd =
        std::min(scan_.loaded, input + LongestSearchString(index_) + 8);
    if (input < inputEnd) build.insert(build.end(), scan_.bytes + input, scan_.bytes + inputEnd);
    scan_.pend.swap(build);
    scan_.pendTaken = takenCount;
    scan_.pendInput = input;
    scan_.outSize -= cut;
    pend_ = true;
    text_ = scan_.pend.data();
    limit_ = static_cast<std::uint32_t>(scan_.pend.size());
    isEnd_ = inputEnd == scan_.loaded && scan_.loadedIsEnd;
    i_ = 0;
  }

  // Output from at on is taken back: the attempt starts and messages
  // recorded with output there (or where a step back by a character may
  // look) are no longer where the scans may join or the join may stop.
  void Invalidate(std::uint32_t at) {
    for (ChunkScan::Window* window : {&scan_.own, &scan_.next}) {
      std::uint32_t q = window->top;
      while (q > 0) {
        const std::uint32_t entry = window->entries[q - 1];
        if (entry != ChunkScan::kNone) {
          if ((entry & ~ChunkScan::kUndetermined) + 4 <= at) break;
          window->entries[q - 1] = ChunkScan::kNone;
        }
        --q;
      }
      window->top = q;
    }
    std::uint32_t m = scan_.messageSyncs;
    while (m > 0) {
      ChunkScan::Message& message = scan_.messages[m - 1];
      if (message.position != ChunkScan::kNone) {
        if (message.out <= at) break;
        message.position = ChunkScan::kNone;
      }
      --m;
    }
    scan_.messageSyncs = m;
  }

  // One character that starts no search string, in the bytes taken back.
  bool CopyOne() {
    if (Room() == 0) return false;
    const std::uint8_t c = text_[i_++];
    scan_.out[scan_.outSize++] = c;
    if (c == '\n') scan_.undetermined = false;
    return true;
  }

  // As the plain scan's Copy, in the input.
  bool Copy(std::uint32_t to) {
    const std::uint32_t count = std::min(to - i_, Room());
    std::uint32_t known = i_;
    if (scan_.undetermined) {
      const void* feed = std::memchr(text_ + i_, '\n', count);
      if (feed != nullptr) {
        known = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(feed) - text_) + 1;
        scan_.undetermined = false;
      } else {
        known = ChunkScan::kNone;
      }
    }
    const std::uint32_t outStart = scan_.OutputOffset();
    std::memcpy(scan_.out.data() + scan_.outSize, text_ + i_, count);
    scan_.outSize += count;
    Record(i_, i_ + count, outStart, known);
    i_ += count;
    return i_ == to;
  }

  // The attempt starts from .. to - 1, the first at output offset outStart,
  // those before known with the column undetermined; their output is
  // written.
  void Record(std::uint32_t from, std::uint32_t to, std::uint32_t outStart, std::uint32_t known) {
    for (ChunkScan::Window* window : {&scan_.own, &scan_.next}) {
      const auto size = static_cast<std::uint32_t>(window->entries.size());
      const std::uint32_t low = std::max(from, window->from);
      const std::uint32_t high = std::min(to, window->from + size);
      for (std::uint32_t q = low; q < high; ++q) {
        const std::uint32_t at = outStart + (q - from);
        window->entries[q - window->from] = at | (q < known ? ChunkScan::kUndetermined : 0);
        window->marks[q - window->from] = MarkAt(at);
      }
      if (high > low) window->top = high - window->from;
    }
  }

  ChunkScan::Mark MarkAt(std::uint32_t at) {
    UpdateFeeds(scan_, at);
    ChunkScan::Mark mark;
    mark.messages = static_cast<std::uint32_t>(scan_.messages.size());
    mark.feeds = scan_.feeds;
    if (!scan_.columns) return mark;
    mark.absolute = scan_.lastFeed != ChunkScan::kNone || scan_.startKnown;
    if (!scan_.characters) {
      mark.column = scan_.lastFeed != ChunkScan::kNone ? at - scan_.lastFeed - 1
                                                        : scan_.startColumn + at;
      return mark;
    }
    if (!CounterAt(scan_, at)) return Unknown(mark);
    mark.column = scan_.counter.Decided();
    const std::uint32_t open = scan_.counter.Undecided();
    if (open > 0) {
      if (at < scan_.outFlushed + open) return Unknown(mark);
      mark.open = open;
      const std::uint8_t* bytes = scan_.out.data() + (at - open - scan_.outFlushed);
      for (std::uint32_t k = 0; k < open; ++k) mark.open |= std::uint32_t{bytes[k]} << (8 * (k + 1));
    }
    return mark;
  }

  // A mark whose column the bytes held cannot tell.
  static ChunkScan::Mark Unknown(ChunkScan::Mark mark) {
    mark.absolute = false;
    mark.column = -1;
    return mark;
  }

  // As the plain scan's Recount; the bytes taken back and waiting to be
  // read again count as push-back the stream holds.
  bool Recount() {
    const std::uint32_t pending = pend_ ? scan_.pendTaken - i_ + LongestSearchString(index_) : 0;
    const std::uint32_t length = scan_.OutputOffset() + 1 + pending;
    UpdateFeeds(scan_, scan_.OutputOffset());
    return LineAllowsRecount(scan_, length);
  }

  const SearchIndex& index_;
  const Prefilter& prefilter_;
  ChunkScan& scan_;
  std::uint32_t i_;
  bool pend_ = false;  // i_ is in the bytes taken back (scan_.pend)
  const std::uint8_t* text_ = nullptr;
  std::uint32_t limit_ = 0;
  bool isEnd_ = false;
};

}  // namespace

void ScanChunk(const SearchIndex& index, ChunkScan& scan) {
  if (scan.rules != nullptr) {
    RuleScanner(index, scan).Run();
  } else {
    Scanner(index, scan).Run();
  }
}

}  // namespace tev
