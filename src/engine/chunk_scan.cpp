#include "engine/chunk_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/find_match.h"

namespace tev {

bool OnlyPlainRules(const SearchIndex& index) {
  for (std::size_t id = 1; id < index.directRules.size(); ++id) {
    const SearchIndex::DirectRule& rule = index.directRules[id];
    if (rule.kind != SearchIndex::DirectRule::kReplace || rule.conditionOp != ' ') return false;
  }
  return true;
}

std::uint32_t LongestSearchString(const SearchIndex& index) { return index.walk.maxDepth; }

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
}

void ChunkScan::Flush() {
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
        i_(scan.position) {}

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

  // One attempt at i_, with the column known (again, after a recount).
  // known: the column was known when the attempt began.
  ChunkScan::Stop Attempt(bool known) {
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
    std::memcpy(scan_.out.data() + scan_.outSize, text.data(), text.size());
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
    std::memcpy(scan_.out.data() + scan_.outSize, bytes_ + i_, count);
    scan_.outSize += count;
    i_ += count;
    return i_ == to;
  }

  // Enters the attempt starts from, ..., to - 1 into the windows, those
  // before known with the column undetermined; the first begins at the
  // current output offset.
  void Record(std::uint32_t from, std::uint32_t to, std::uint32_t known) {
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
    const std::uint32_t anchor = scan_.anchorFrom;
    if (anchor != ChunkScan::kNone && scan_.lastFeed != ChunkScan::kNone && scan_.lastFeed >= anchor) {
      return length - (scan_.lastFeed + 1) < scan_.longLine;
    }
    // The line starts before the output the scan vouches for.
    if (anchor != ChunkScan::kNone && length - anchor >= scan_.longLine) return false;
    scan_.unanchoredRecount = std::max(scan_.unanchoredRecount, length);
    return true;
  }

  const SearchIndex& index_;
  const Prefilter& prefilter_;
  ChunkScan& scan_;
  const std::uint8_t* bytes_;
  std::uint32_t i_;
};

}  // namespace

void ScanChunk(const SearchIndex& index, ChunkScan& scan) { Scanner(index, scan).Run(); }

}  // namespace tev
