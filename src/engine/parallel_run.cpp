#include "engine/parallel_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/conversions.h"
#include "base/heap.h"
#include "base/helper_crew.h"
#include "base/processors.h"
#include "base/wait_gate.h"
#include "engine/apply_rule.h"
#include "engine/chunk_scan.h"
#include "engine/progress.h"

namespace tev {

namespace {

// Workers beside the joiner, about one per processor the process may use
// (see WorkerCount), up to a bound; the slots, four per worker, up to a
// bound that keeps their memory small (about 100 KB each).
constexpr int kMaxWorkers = 127;
constexpr int kMaxSlots = 128;
// Longer search strings leave the run to the ordinary scan: the stretches'
// read-ahead and the long-line margin grow with them.
constexpr std::uint32_t kMaxSearchLength = 4096;
// Stretches may not be longer: a stretch's output (up to 255 characters
// for each input character) is counted in 31 bits.
constexpr std::uint32_t kMaxStretch = 1u << 20;
// Bytes read beyond what the walks can reach, and beyond the buffers' ends
// for the vector searches.
constexpr std::uint32_t kSlack = 64;
// The largest spool an input read as it comes gets (larger stretches
// leave it to the ordinary run).
constexpr std::uint64_t kMaxSpool = std::uint64_t{16} << 20;
// Longer resume offsets forward leave the run to the ordinary scan: the
// stretches' read-ahead grows with them.
constexpr std::int64_t kMaxForward = 4096;
// Less input than this is left to the ordinary run when the workers are
// counted by the processors: starting and ending the threads costs a few
// milliseconds, about what the ordinary run takes for a megabyte.
constexpr std::int64_t kLeastInput = std::int64_t{1} << 20;
// Stretches the ordinary run goes on for where the parallel run handed
// back, before the parallel run may go on.
constexpr std::int64_t kRetryStretches = 16;

std::atomic<std::int64_t> stretchesJoined{0};

int WorkerCount(const ParallelOptions& options) {
  if (options.workers != 0) return std::max(options.workers, 0);
  const int processors = UsableProcessors();
  if (processors < 2) return 0;
  // From four processors on, one is left to the joiner and the stream's
  // background writes, which the workers would otherwise preempt.
  return std::min(processors < 4 ? processors : processors - 1, kMaxWorkers);
}

// One stretch's buffers and scan; a slot holds stretch k, k + slots, ...
struct Slot {
  std::atomic<std::int64_t> ready{-1};  // the stretch held, once loaded and scanned
  bool failed = false;  // its input could not be read, or lies beyond the end
  bool last = false;    // the stretch ends the input
  ByteBuffer input;  // uninitialised beyond what a load reads
  ChunkScan scan;
};

class ParallelRun {
 public:
  ParallelRun(TextStream& stream, const SearchIndex& index, const RuleSet& rules,
              TextEncoding encoding, Progress& progress, const ParallelOptions& options,
              int inputFile, int workers)
      : stream_(stream), index_(index), rules_(rules), encoding_(encoding), progress_(progress),
        inputFile_(inputFile), spool_(stream.Spool()) {
    stretch_ = options.stretch;
    window_ = options.window;
    reach_ = ReachBeyond(options, index, rules, encoding);
    if (!OnlyPlainRules(index)) {
      chunkRules_.resize(rules.Count() + 1);
      for (std::uint32_t id = 1; id <= rules.Count(); ++id) {
        const ReplacementRule& rule = rules.At(id);
        ChunkRule& chunk = chunkRules_[id];
        chunk.conditionOp = rule.conditionOp;
        chunk.conditionValue = rule.conditionValue;
        chunk.never = rule.confirmMode == '-';
        chunk.message = !HeapView(rule.messageText).empty();
        chunk.resume = rule.resumeOffset;
      }
      columns_ = rules.AnyHasCondition();
      // The first stretch begins where the stream stands.
      startColumn_ = stream.LineBytesBefore();
      if (index.characterColumns) startCounter_ = stream.LineCounter();
      atOutputStart_ = stream.AtStart();
      prefixLength_ = PrefixLength(rules, encoding);
      TakePrefix(startPrefix_, atOutputStart_);
    }
    longLine_ = static_cast<std::uint32_t>(TextStream::kScanBackLine) - LongestSearchString(index) - 16;
    base_ = stream.InputOffset();
    // The size of a spooled input is known once it has ended; until then
    // the stretches go on.
    size_ = spool_ == nullptr ? stream.InputSize() : spool_->Ended() ? spool_->ReadEnd() : INT64_MAX;
    stretches_.store(StretchesUpTo(size_));
    if (spool_ != nullptr) spool_->Keep(InputSpool::kParallelClaim, base_);
    slots_ = std::vector<Slot>(static_cast<std::size_t>(SlotCount(workers)));
    for (Slot& slot : slots_) {
      slot.input.resize(stretch_ + reach_ + kSlack);
      slot.scan.out.resize(2 * std::size_t{stretch_} + 1024 + prefixLength_);
      slot.scan.own.entries.resize(window_);
      slot.scan.next.entries.resize(window_);
      slot.scan.longLine = longLine_;
      if (!chunkRules_.empty()) {
        slot.scan.rules = chunkRules_.data();
        slot.scan.characters = encoding == TextEncoding::kUtf8;
        slot.scan.columns = columns_;
        slot.scan.UseMarks(window_);
      }
    }
    // Workers no crew thread can be had for are left out: fewer workers
    // then; with none the parallel run does nothing.
    workers_.emplace(static_cast<std::size_t>(workers) + 1, [this](std::size_t) {
      started_.wait(false);
      Work();
    });
    // The workers begin together once all have their threads: a thread is
    // started several times faster while the others sleep than while they
    // scan (each start changes the process's mappings, which reaches every
    // processor running one of its threads).
    started_.store(true);
    started_.notify_all();
  }

  ~ParallelRun() {
    stopping_.store(true);
    workerGate_.Wake();
    if (spool_ != nullptr) {
      abandonInput_.store(true);
      spool_->WakeWaiters();
    }
    workers_.reset();  // waits for every worker to leave the run
    if (spool_ != nullptr) spool_->Keep(InputSpool::kParallelClaim, InputSpool::kNoClaim);
  }

  // Bytes read beyond a stretch: the meeting window, the walks, the moves
  // forward after a replacement and the vector searches.
  static std::uint32_t ReachBeyond(const ParallelOptions& options, const SearchIndex& index,
                                   const RuleSet& rules, TextEncoding encoding) {
    return options.window + LongestSearchString(index) + kSlack +
           static_cast<std::uint32_t>(ForwardBytes(rules, encoding));
  }
  // The bytes the longest move forward may read.
  static std::int64_t ForwardBytes(const RuleSet& rules, TextEncoding encoding) {
    const std::int64_t longest = rules.LargestMoveForward();
    if (longest == 0) return 0;
    return encoding == TextEncoding::kUtf8 ? 4 * longest + 4 : longest;
  }
  // Four slots per worker: the joiner takes the stretches in order, and a
  // worker on a slower processor (or one the system preempts) holds the
  // others back less when they may run further ahead.
  static int SlotCount(int workers) { return std::min(4 * workers, std::max(kMaxSlots, 2 * workers)); }

  // Whether the run ended for want of input that had not come yet, or
  // where it could not vouch for more.
  bool ShortOfInput() const { return shortOfInput_; }
  bool HandedBack() const { return handedBack_; }

  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  // The joiner: takes the stretches' outputs in order.  Returns whether the
  // column is undetermined at the stream's position, as the ordinary run
  // would have it there.
  bool Run() {
    if (workers_->Started() == 0) return false;
    if (!InputHeldFor(0)) {
      shortOfInput_ = true;
      return false;
    }
    std::int64_t k = 0;
    Slot* current = &WaitFor(0);
    UseFromPrefix(0, startPrefix_);
    bool undetermined = false;
    // Every return but the last stretch's and the input's wait hands back.
    handedBack_ = true;
    for (;;) {
      if (current->failed) return undetermined;
      ChunkScan& scan = current->scan;
      // A full buffer is taken, and the scan goes on in it.
      for (;;) {
        if (!LinesAllowScan(scan, useOut_)) return undetermined;
        if (scan.stop == ChunkScan::Stop::kDone) break;
        if (scan.stop != ChunkScan::Stop::kOutputFull) return undetermined;
        TakeTo(scan, scan.OutputOffset(), scan.position, static_cast<std::uint32_t>(scan.messages.size()));
        undetermined = scan.undetermined;
        scan.Flush();
        Use(scan.position, scan.OutputOffset(), 0, scan.feeds);
        ScanChunk(index_, scan);
      }
      if (current->last) {
        TakeTo(scan, scan.OutputOffset(), scan.position, static_cast<std::uint32_t>(scan.messages.size()));
        Release(k);
        handedBack_ = false;
        return false;
      }
      // An input slow to come is not waited for here: the run ends at the
      // first attempt start past the stretch, and the ordinary run reads
      // on as the input comes.
      const bool held = InputHeldFor(k + 1);
      Slot* nextSlot = held ? &WaitFor(k + 1) : nullptr;
      // Where the scan, past its stretch, meets the next one: the same
      // attempt start with the column in the same state (for conditions,
      // the same column, which the next scan knows from a line feed of its
      // own output).
      std::uint32_t first = ChunkScan::kNone;  // the first true attempt start there
      std::uint32_t meet = ChunkScan::kNone;
      for (std::uint32_t q = 0; q < window_ && meet == ChunkScan::kNone; ++q) {
        const std::uint32_t entry = scan.next.entries[q];
        if (stretch_ + q < usePos_ || entry == ChunkScan::kNone) continue;
        if (first == ChunkScan::kNone) first = q;
        if (nextSlot == nullptr) break;
        const std::uint32_t theirs = nextSlot->scan.own.entries[q];
        if (!nextSlot->failed && theirs != ChunkScan::kNone &&
            ((theirs ^ entry) & ChunkScan::kUndetermined) == 0 &&
            (!columns_ || SameColumn(scan.next.marks[q], nextSlot->scan.own.marks[q]))) {
          meet = q;
        }
      }
      if (first == ChunkScan::kNone) return undetermined;
      const std::uint32_t at = meet != ChunkScan::kNone ? meet : first;
      const std::uint32_t entry = scan.next.entries[at];
      const ChunkScan::Mark mine = Rich() ? scan.next.marks[at] : ChunkScan::Mark{};
      TakeTo(scan, entry & ~ChunkScan::kUndetermined, stretch_ + at, mine.messages);
      Release(k);
      if (nextSlot == nullptr) {
        shortOfInput_ = true;
        handedBack_ = false;
        return (entry & ChunkScan::kUndetermined) != 0;
      }
      Slot& next = *nextSlot;
      ++k;
      current = &next;
      undetermined = (entry & ChunkScan::kUndetermined) != 0;
      if (meet != ChunkScan::kNone) {
        const ChunkScan::Mark theirs = Rich() ? next.scan.own.marks[at] : ChunkScan::Mark{};
        Use(at, next.scan.own.entries[at] & ~ChunkScan::kUndetermined, theirs.messages, theirs.feeds);
        continue;
      }
      if (next.failed || (columns_ && mine.column < 0)) return undetermined;
      // The stretch again, from the true position.
      next.scan.Restart(at);
      next.scan.undetermined = undetermined;
      std::vector<std::uint8_t>& prefix = rescanPrefix_;
      prefix.clear();
      if (Rich()) {
        bool atStart = false;
        TakePrefix(prefix, atStart);
        next.scan.startKnown = true;
        next.scan.startColumn = mine.column - static_cast<std::int64_t>(prefix.size());
        next.scan.startCounter = CounterOf(mine);
        next.scan.atOutputStart = atStart;
        next.scan.SetPrefix(prefix.data(), static_cast<std::uint32_t>(prefix.size()));
      }
      ScanChunk(index_, next.scan);
      UseFromPrefix(at, prefix);
    }
  }

 private:
  void Work() {
    for (;;) {
      std::int64_t k = -1;
      // A worker ends once every stretch is taken (or on the stop), so
      // that the joiner does not wake it to end at the end.
      workerGate_.Await([&] { return stopping_.load() || Claim(k) || AllTaken(); });
      if (k < 0) return;
      // A worker woken for the slots the joiner released wakes the next;
      // the one that takes the last stretch wakes all that sleep, to end.
      if (AllTaken()) {
        workerGate_.Wake();
      } else if (FreeSlots() > 0) {
        workerGate_.WakeOne();
      }
      Slot& slot = SlotOf(k);
      const std::int64_t size = Load(slot, k);
      // Once the end has been seen, no stretch beyond it is taken.
      const std::int64_t upTo = StretchesUpTo(size);
      std::int64_t known = stretches_.load();
      while (upTo < known && !stretches_.compare_exchange_weak(known, upTo)) {
      }
      if (upTo < known && AllTaken()) workerGate_.Wake();
      slot.ready.store(k);
      joinerGate_.Wake();
    }
  }

  // Slots that no worker has taken a stretch for yet, as far as the
  // stretches go.
  std::int64_t FreeSlots() const {
    const std::int64_t next = nextStretch_.load();
    return std::min(released_.load() + static_cast<std::int64_t>(slots_.size()), stretches_.load()) - next;
  }

  // Every stretch up to the input's end has been taken.
  bool AllTaken() const { return nextStretch_.load() >= stretches_.load(); }

  // Takes the next stretch, if there is one and its slot is free.
  bool Claim(std::int64_t& k) {
    std::int64_t next = nextStretch_.load();
    for (;;) {
      if (next >= stretches_.load() ||
          next >= released_.load() + static_cast<std::int64_t>(slots_.size())) {
        return false;
      }
      if (nextStretch_.compare_exchange_weak(next, next + 1)) {
        k = next;
        return true;
      }
    }
  }

  // Reads stretch k with what lies beyond it for the walks and the meeting
  // window, and scans it from its first character.  Returns the input's
  // size as far as it is known.
  std::int64_t Load(Slot& slot, std::int64_t k) {
    const std::int64_t offset = base_ + k * stretch_;
    std::int64_t size = size_;
    if (spool_ != nullptr) {
      // One byte more tells whether the input ends right after the load.
      const std::int64_t wanted = offset + stretch_ + reach_ + 1;
      if (!spool_->WaitFor(wanted, abandonInput_) || (spool_->ReadEnd() < wanted && spool_->Failed())) {
        slot.failed = true;
        return size;
      }
      if (spool_->ReadEnd() < wanted) size = spool_->ReadEnd();
    }
    slot.last = false;
    slot.failed = offset >= size;
    if (slot.failed) return size;
    const std::int64_t end = std::min<std::int64_t>(size, offset + stretch_);
    const bool last = end == size;
    slot.last = last;
    const std::int64_t loadEnd = last ? size : std::min<std::int64_t>(size, end + reach_);
    const auto loaded = static_cast<std::uint32_t>(loadEnd - offset);
    if (spool_ != nullptr) {
      spool_->CopyOut(offset, slot.input.data(), loaded);
    } else {
      slot.failed = !TextStream::ReadAt(inputFile_, slot.input.data(), loaded, offset);
    }
    // The vector searches may look at the slack: it holds no stale bytes.
    std::memset(slot.input.data() + loaded, 0, kSlack);
    ChunkScan& scan = slot.scan;
    scan.bytes = slot.input.data();
    scan.loaded = loaded;
    scan.loadedIsEnd = loadEnd == size;
    scan.scanEnd = last ? loaded : std::min(loaded, stretch_ + window_);
    scan.own.from = 0;
    scan.next.from = stretch_;
    scan.Restart(0);
    // The scan before may join anywhere in the own window.
    scan.anchorAt = window_;
    if (Rich()) {
      scan.startKnown = k == 0;
      scan.startColumn = k == 0 ? startColumn_ : 0;
      scan.startCounter = k == 0 ? startCounter_ : Utf8Counter();
      scan.atOutputStart = k == 0 && atOutputStart_;
      if (k == 0) {
        const auto prefix = static_cast<std::uint32_t>(startPrefix_.size());
        scan.SetPrefix(startPrefix_.data(), prefix);
        scan.startColumn -= prefix;
      }
    }
    if (!slot.failed) ScanChunk(index_, scan);
    return size;
  }

  // The stretches from base_ up to an input of size bytes.
  std::int64_t StretchesUpTo(std::int64_t size) const {
    return size == INT64_MAX ? INT64_MAX : (size - base_ + stretch_ - 1) / stretch_;
  }

  // Whether the input that stretch k is loaded with has come (always so
  // for a regular file), so that waiting for the stretch waits for no
  // input.
  bool InputHeldFor(std::int64_t k) const {
    return spool_ == nullptr ||
           spool_->Holds(base_ + (k + 1) * std::int64_t{stretch_} + reach_ + 1);
  }

  // Whether no recount the stream would make in the scan's output from
  // useOut on could scan a long line back, now that the line's start is
  // known: the stream's column is the column at useOut.
  bool LinesAllowScan(const ChunkScan& scan, std::uint32_t useOut) {
    if (scan.unanchoredRecount <= useOut) return true;
    return stream_.CurrentColumn() + std::int64_t{scan.unanchoredRecount - useOut} < longLine_;
  }

  bool Rich() const { return !chunkRules_.empty(); }

  // The output bytes before a scan's first position it begins with, so that
  // its moves back may reach them: as many as the longest move back may
  // take, for lists that move back.
  static std::uint32_t PrefixLength(const RuleSet& rules, TextEncoding encoding) {
    const std::int64_t longest = rules.LargestMoveBack();
    if (longest == 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(encoding == TextEncoding::kUtf8 ? 4 * longest + 4 : longest, 4096));
  }

  // The stream's last output bytes (up to prefixLength_; atStart: they are
  // all of it).  With character columns only a prefix that holds a line
  // feed, which the scan counts its columns from.
  void TakePrefix(std::vector<std::uint8_t>& prefix, bool& atStart) {
    prefix.clear();
    atStart = stream_.AtStart();
    if (prefixLength_ == 0 || atStart) return;
    int taken = 0;
    const std::string before = stream_.TextAround(static_cast<int>(prefixLength_), 0, taken);
    if (index_.characterColumns && before.find('\n') == std::string::npos) return;
    prefix.assign(before.begin(), before.end());
    atStart = taken < static_cast<int>(prefixLength_);
  }

  // The current scan is used from input position pos on, after its prefix.
  void UseFromPrefix(std::uint32_t pos, const std::vector<std::uint8_t>& prefix) {
    Use(pos, static_cast<std::uint32_t>(prefix.size()), 0,
        static_cast<std::uint32_t>(std::count(prefix.begin(), prefix.end(), std::uint8_t{'\n'})));
    fromPrefix_ = !prefix.empty();
  }

  // Two scans have the same column at an attempt start: the next one knows
  // it, and it is the true one's.
  static bool SameColumn(const ChunkScan::Mark& mine, const ChunkScan::Mark& theirs) {
    return theirs.absolute && mine.column == theirs.column && mine.open == theirs.open;
  }

  // The line's character counter a mark tells.
  static Utf8Counter CounterOf(const ChunkScan::Mark& mark) {
    Utf8Counter counter(mark.column);
    std::uint8_t open[3];
    const std::uint32_t count = mark.open & 0xFF;
    for (std::uint32_t k = 0; k < count; ++k) open[k] = static_cast<std::uint8_t>(mark.open >> (8 * (k + 1)));
    counter.Feed(open, count);
    return counter;
  }

  // The current scan is used from input position pos and output offset
  // out on, its messages from the messages-th, its line feeds counted
  // from feeds there.
  void Use(std::uint32_t pos, std::uint32_t out, std::uint32_t messages, std::uint32_t feeds) {
    usePos_ = pos;
    useOut_ = out;
    messageFrom_ = messages;
    feedsAtUse_ = feeds;
    lineAtUse_ = stream_.line;
  }

  // The scan's output into the stream up to output offset to, where the
  // next attempt starts at input position pos, with the message lines of
  // the messages before the messages-th, each after the output before it.
  void TakeTo(const ChunkScan& scan, std::uint32_t to, std::uint32_t pos, std::uint32_t messages) {
    for (; messageFrom_ < messages; ++messageFrom_) {
      const ChunkScan::Message& message = scan.messages[messageFrom_];
      if (message.position != ChunkScan::kNone) {
        Take(scan, message.out, message.position);
        Use(message.position, message.out, messageFrom_, message.feeds);
      }
      WriteMessageLine(stream_, progress_.sink(), HeapView(rules_.At(message.rule).messageText),
                       lineAtUse_ + (std::int64_t{message.feeds} - feedsAtUse_), encoding_);
    }
    Take(scan, to, pos);
    Use(pos, to, messages, 0);
  }

  // The scan's output from useOut_ up to to into the stream, the input up
  // to pos consumed.  A scan that began with a prefix may have cut it: the
  // stream's output is cut as far first (its first take only; later moves
  // back stay behind what was taken).
  void Take(const ChunkScan& scan, std::uint32_t to, std::uint32_t pos) {
    if (fromPrefix_ && scan.lowestCut < useOut_) {
      stream_.ReplaceTail(useOut_ - scan.lowestCut, {});
      useOut_ = scan.lowestCut;
    }
    fromPrefix_ = false;
    stream_.ReplaceInBulk(pos - usePos_, scan.out.data() + (useOut_ - scan.outFlushed), to - useOut_);
    progress_.Check();
  }

  Slot& SlotOf(std::int64_t k) { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }

  Slot& WaitFor(std::int64_t k) {
    Slot& slot = SlotOf(k);
    // A stretch no worker has taken yet is taken now: the joiner only ever
    // sleeps for one that a worker loads, which wakes it.
    if (nextStretch_.load() <= k) workerGate_.WakeOne();
    joinerGate_.Await([&] { return slot.ready.load() == k; });
    return slot;
  }

  void Release(std::int64_t k) {
    stretchesJoined.fetch_add(1, std::memory_order_relaxed);
    // The stretches after k are read from the spool at their offsets on.
    if (spool_ != nullptr) spool_->Keep(InputSpool::kParallelClaim, base_ + (k + 1) * std::int64_t{stretch_});
    SlotOf(k).ready.store(-1);
    released_.store(k + 1);
    // Sleeping workers are woken when a quarter of the slots are free, not
    // for every one: each waking costs the joiner a system call.
    if (4 * FreeSlots() >= static_cast<std::int64_t>(slots_.size())) workerGate_.WakeOne();
  }

  TextStream& stream_;
  const SearchIndex& index_;
  const RuleSet& rules_;
  const TextEncoding encoding_;
  Progress& progress_;
  // The scan of rules: the rules' table (empty for a plain list), whether
  // some rule has a condition, and the stream's column, line counter and
  // output start where the first stretch begins.
  std::vector<ChunkRule> chunkRules_;
  bool columns_ = false;
  std::uint32_t prefixLength_ = 0;
  std::vector<std::uint8_t> startPrefix_;   // the first stretch's prefix
  std::vector<std::uint8_t> rescanPrefix_;
  bool fromPrefix_ = false;  // the current scan's use began at its prefix
  std::int64_t startColumn_ = 0;
  Utf8Counter startCounter_;
  bool atOutputStart_ = false;
  // Where the current stretch is used from (see Use).
  std::uint32_t usePos_ = 0;
  std::uint32_t useOut_ = 0;
  std::uint32_t messageFrom_ = 0;
  std::uint32_t feedsAtUse_ = 0;
  std::int64_t lineAtUse_ = 1;
  const int inputFile_;
  InputSpool* const spool_;  // a spooled input's, else null
  std::atomic<bool> abandonInput_{false};  // workers waiting for input stop
  bool shortOfInput_ = false;
  bool handedBack_ = false;
  std::uint32_t stretch_ = 0;
  std::uint32_t window_ = 0;
  std::uint32_t reach_ = 0;     // bytes read beyond a stretch
  std::uint32_t longLine_ = 0;
  std::int64_t base_ = 0;       // input offset of stretch 0
  std::int64_t size_ = 0;
  std::atomic<std::int64_t> stretches_{0};
  std::vector<Slot> slots_;

  // The workers wait at workerGate_ for a stretch to take (one whose slot
  // the joiner has released) or the stop; the joiner at joinerGate_ for
  // the stretch it takes next.
  WaitGate workerGate_;
  WaitGate joinerGate_;
  std::atomic<std::int64_t> nextStretch_{0};  // the next stretch a worker takes
  std::atomic<std::int64_t> released_{0};     // stretches the joiner is done with
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};  // every worker has been started
  std::optional<HelperWork> workers_;  // the workers' jobs on the crew
};

}  // namespace

std::int64_t StretchesJoined() { return stretchesJoined.load(std::memory_order_relaxed); }

ParallelEnd RunInParallel(TextStream& stream, const SearchIndex& index, const RuleSet& rules,
                          TextEncoding encoding, Progress& progress,
                          const ParallelOptions& options) {
  const int workers = WorkerCount(options);
  if (workers <= 0 || options.stretch == 0 || options.window == 0 ||
      options.stretch > kMaxStretch || options.window > options.stretch) {
    return {};
  }
  if (rules.AnyAsks()) return {};
  if (LongestSearchString(index) > kMaxSearchLength) return {};
  if (ParallelRun::ForwardBytes(rules, encoding) > kMaxForward) return {};
  // The first stretch begins with the column the stream knows.
  if (stream.ColumnUndetermined()) return {};
  const std::int64_t stretch = options.stretch;
  ParallelEnd later{true, ParallelRun::SlotCount(workers) * stretch +
                              ParallelRun::ReachBeyond(options, index, rules, encoding) + 1,
                    2 * stretch};
  if (stream.InputStreamed()) {
    // The spool holds what the stream has taken and not yet passed, and
    // the stretches the slots can take, twice over, so that its reader runs
    // ahead.
    const auto capacity = std::bit_ceil(static_cast<std::uint64_t>(
        2 * (TextStream::kInputChunk + later.ahead + options.window)));
    if (capacity > kMaxSpool || !stream.SpoolInput(static_cast<std::size_t>(capacity))) return {};
    if (!ParallelRunMayGoOn(stream, later)) return later;
  } else if (!stream.CanReplaceInBulk() ||
             stream.InputSize() - stream.InputOffset() < 2 * stretch ||
             (options.workers == 0 && stream.InputSize() - stream.InputOffset() < kLeastInput)) {
    return {};
  }
  // The workers read a regular file through a descriptor of their own,
  // closed after they have stopped (also when a fatal error unwinds the
  // run); a spooled input from the spool.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
  } input{stream.Spool() == nullptr ? dup(stream.InputHandle()) : -1};
  if (input.fd < 0 && stream.Spool() == nullptr) return {};
  // The output comes faster than the joiner could write it as well: the
  // stream writes from a thread of its own (set up before the workers
  // start, while allocations are checked).
  stream.WriteInBackground();
  std::unique_ptr<ParallelRun> run;
  try {
    heap::CheckedAllocations checked;
    run = std::make_unique<ParallelRun>(stream, index, rules, encoding, progress, options,
                                        input.fd, workers);
  } catch (const std::bad_alloc&) {
    // Without the memory for the stretches the ordinary run does it all.
  }
  if (run == nullptr) return {};
  if (run->Run()) stream.ForgetColumn();
  if (run->HandedBack()) {
    // The ordinary run does what could not be vouched for, and a little
    // more; then the parallel run may go on.
    ParallelEnd retry = stream.InputStreamed() ? later : ParallelEnd{};
    retry.retryAt = stream.InputOffset() + kRetryStretches * stretch;
    return retry;
  }
  return run->ShortOfInput() ? later : ParallelEnd{};
}

}  // namespace tev
