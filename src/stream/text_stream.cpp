// The look-back stream's block work: opening and closing the three files,
// refilling the input buffer, writing output blocks out (pending, then to
// the file in groups) and reading them back, spilling the push-back stack,
// counting lines in bulk, the operations built from the per-character
// moves (Move, CurrentColumn, TextAround) and the UTF-8 character columns
// and moves.
//
// Files are read and written with pread/pwrite at 64-bit offsets, so no
// file position has to be kept in step with the counters.
#include "stream/text_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEV_STORE_WIDE 1
#include <immintrin.h>
#endif

#include "base/conversions.h"
#include "base/cpu_features.h"
#include "base/failure.h"
#include "base/heap.h"
#include "base/posix_io.h"
#include "base/shown_text.h"
#include "base/signals_held.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "stream/scratch_file.h"
#include "stream/texts.h"

namespace tev {

namespace {

using namespace stream_texts;

[[noreturn]] void FailWithName(std::string_view text, std::string_view name) {
  throw Failure::Fatal(JoinWithName(text, name));
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// "-" as a file name: standard input or output.
constexpr std::string_view kStandardName{"-"};

// The size asked for a pipe that sequential output goes into.
constexpr int kSendPipeSize = 1024 * 1024;

// A descriptor of the run's own for standard input or output, so that
// closing it leaves the standard one in place.
int DuplicateStandard(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileId FileIdOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? IdOf(st) : FileId{};
}

FileId FileIdOf(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? IdOf(st) : FileId{};
}

TextStream::~TextStream() {
  if (!open_) return;
  // Nothing can be reported any more: a failed write is left as it is.
  // Behind a failed background write nothing more is written.
  if (writer_ != nullptr && !writer_->Finish()) pendingBytes_ = 0;
  if (pendingBytes_ > 0 && !sequential_) {
    (void)WriteAll(outputFile_, store_, pendingBytes_, outputPos_ - pendingBytes_);
  }
  ReleaseFiles();
}

void TextStream::ReleaseFiles() {
  spool_.reset();  // its reader stops before the input is closed
  writer_.reset();  // its thread stops before the output is closed
  if (inPlaceFile_ == outputFile_) inPlaceFile_ = -1;
  for (int* fd : {&inputFile_, &outputFile_, &spillFile_, &sinkFile_, &inPlaceFile_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  pendingBytes_ = 0;
  store_ = outputStore_;
  storeIndex_ = 0;
  block_ = store_;
  open_ = false;
}

// ---- Open and Close ----

bool TextStream::Open(std::string_view inputName, std::string_view outputName,
                      std::string_view spillName, std::span<const FileId> guarded,
                      std::int64_t outputReach, TextEncoding encoding) {
  if (open_) Close();
  if (inPlaceFile_ >= 0) close(inPlaceFile_);  // a new version never committed
  inPlaceFile_ = -1;

  outputIsScratch_ = outputName.empty();
  outputName_ = outputIsScratch_ ? kScratchName : outputName;
  reach_ = outputReach > kMaxReach ? kUnboundedReach : outputReach;
  encoding_ = encoding;
  sequential_ = sendToScreen_ = sinkGone_ = sendsToFile_ = false;
  sentTo_ = 0;

  // Standard input is taken when it is redirected: the terminal itself is
  // where the keys come from.
  const bool standardInput = inputName == kStandardName;
  std::string inputPath(inputName);
  int fd = standardInput ? (isatty(0) ? -1 : DuplicateStandard(0))
                         : open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  inputFile_ = fd;
  inputPath_ = inputPath;
  // Standard input part read by the caller goes on from where it stands.
  inputStreamed_ = !S_ISREG(st.st_mode) || (standardInput && lseek(fd, 0, SEEK_CUR) != 0);
  inputSize_ = inputStreamed_ ? INT64_MAX : static_cast<std::int64_t>(st.st_size);
  inputId_ = IdOf(st);
  inPlaceMode_ = st.st_mode;
  inPlaceOwner_ = st.st_uid;
  inPlaceGroup_ = st.st_gid;

  try {
    OpenOutput(guarded);
  } catch (const Failure&) {
    ReleaseFiles();
    throw;
  }

  spillName_ = spillName;
  spillCreated_ = false;
  spillFile_ = -1;
  inputPos_ = outputPos_ = spillDepth_ = 0;
  inputIndex_ = inputFill_ = outputCount_ = pushBackCount_ = 0;
  pendingBytes_ = 0;
  block_ = store_;
  inputFeedKnown_ = false;
  feedTop_ = feedsKnown_ = 0;
  memo_ = LineCount{};
  memoLineCount_ = 0;
  lookBackCount_ = 0;
  column_ = 0;
  line = 1;
  open_ = true;

  if (!RefillInput()) {
    ReleaseFiles();  // an empty input: a named output stays, empty
    return false;
  }
  return true;
}

// Creates the output file empty: a named one is opened without truncation
// first, so that an output naming a guarded file (through any link or
// spelling) is refused while that file is untouched.  An output naming the
// input file edits it in place.  The scratch output is an anonymous file.
void TextStream::OpenOutput(std::span<const FileId> guarded) {
  writeFailed_ = outputIsScratch_ ? kSpillWriteFailed.view() : kOutputWriteFailed.view();
  readBackFailed_ = outputIsScratch_ ? kSpillReadFailed.view() : kOutputReadBackFailed.view();
  outputId_ = FileId{};
  if (outputIsScratch_) {
    outputFile_ = CreateScratchFile();
    if (outputFile_ < 0) FailWithName(kOutputNotOpened, outputName_);
    outputIsRegular_ = true;
    return;
  }
  const bool standardOutput = outputName_ == kStandardName;
  struct stat st;
  const bool exists = !standardOutput && stat(outputName_.c_str(), &st) == 0;
  if (exists && IdOf(st) == inputId_) {
    for (const FileId& id : guarded) {
      if (IdOf(st) == id) FailWithName(kOutputNotOpened, outputName_);
    }
    OpenInPlace(inputPath_);
    return;
  }
  // A FIFO (also a pipe named as /dev/stdout) is opened for writing only,
  // waiting for a reader as its other writers do (a signal such as a
  // resize does not end the wait): a descriptor that could read would keep
  // it open for reading after its reader had gone, and the writes would
  // wait for ever instead of failing.
  const int flags = exists && S_ISFIFO(st.st_mode) ? O_WRONLY : O_RDWR | O_CREAT;
  int fd;
  do {
    fd = standardOutput ? DuplicateStandard(1)
                        : open(outputName_.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithName(kOutputNotOpened, outputName_);
  bool refused = fstat(fd, &st) != 0 || IdOf(st) == inputId_;
  for (const FileId& id : guarded) refused = refused || IdOf(st) == id;
  if (refused) {
    close(fd);
    FailWithName(kOutputNotOpened, outputName_);
  }
  // Standard output is always written on from where it stands, strictly in
  // order: the caller may have opened it for writing only, for appending,
  // or written to it already, and writes on after the run.
  outputIsRegular_ = S_ISREG(st.st_mode) && !standardOutput;
  if (!outputIsRegular_) {
    outputId_ = IdOf(st);
    OpenSequential(fd, standardOutput && isatty(fd) && DosOutputGoesToScreen());
    return;
  }
  // An output that is empty already is not cut: cutting a file to nothing
  // makes some file systems write the whole new output out when it is
  // closed, as they do for a file replaced by truncation.
  if (outputIsRegular_ && st.st_size > 0 && ftruncate(fd, 0) != 0) {
    close(fd);
    FailWithName(kOutputNotOpened, outputName_);
  }
  outputFile_ = fd;
  outputId_ = IdOf(st);
}

void TextStream::Close() {
  if (!open_) return;
  spool_.reset();
  close(inputFile_);
  inputFile_ = -1;
  if (outputCount_ > 0) FlushOutput();
  WritePending();
  writer_.reset();  // every write has been made: its thread ends here
  if (sequential_) SendFinal(true);
  // Text taken back after it was written out may lie beyond the end.
  if (outputIsRegular_ && ftruncate(outputFile_, static_cast<off_t>(outputPos_)) != 0) {
    throw Failure::Fatal(writeFailed_);
  }
  if (sinkFile_ >= 0) CopyScratchToSink();
  if (inPlaceFile_ >= 0) {
    // The new version is complete on disk before it may replace the input.
    if (fsync(inPlaceFile_) != 0) throw Failure::Fatal(writeFailed_);
    outputFile_ = -1;
  }
  int closed = outputFile_ >= 0 ? close(outputFile_) : 0;
  outputFile_ = -1;
  if (closed != 0 && errno != EINTR && !outputIsScratch_) throw Failure::Fatal(writeFailed_);
  if (spillCreated_) {
    close(spillFile_);
    spillFile_ = -1;
  }
  open_ = false;
}

// ---- Sequential output ----

void TextStream::OpenSequential(int fd, bool toScreen) {
  // The terminal's bottom row shows the run's progress meanwhile: the
  // output shown there comes at the end, below it.
  if (reach_ != kUnboundedReach && !toScreen) {
    // A pipe that holds more lets the stream send on while its reader is
    // busy (refused, or not a pipe: as it is).
    (void)fcntl(fd, F_SETPIPE_SZ, kSendPipeSize);
    sequential_ = true;
    sendToScreen_ = toScreen;
    outputFile_ = fd;
    struct stat st {};
    sendsToFile_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return;
  }
  // Without a bound on the take-backs the output is complete only at the
  // end: it is made in a scratch copy and sent from there.
  sinkFile_ = fd;
  sendToScreen_ = toScreen;
  outputFile_ = CreateScratchFile();
  if (outputFile_ < 0) FailWithName(kSpillNotCreated, kScratchName);
  outputIsRegular_ = true;
  writeFailed_ = kSpillWriteFailed.view();
  readBackFailed_ = kSpillReadFailed.view();
}

void TextStream::Send(const std::uint8_t* bytes, std::size_t count) {
  if (sinkGone_ || count == 0) return;
  if (sendToScreen_) {
    // A line feed alone only moves down on the console: each one goes with
    // a carriage return, so that Unix lines start at column 1.
    std::string lines;
    lines.reserve(count + count / 16);
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == '\n') lines += '\r';
      lines += static_cast<char>(bytes[i]);
    }
    DosOutput(lines, encoding_);
    return;
  }
  if (!WriteAll(sequential_ ? outputFile_ : sinkFile_, bytes, count)) FailSending(errno);
}

void TextStream::FailSending(int error) {
  sinkGone_ = true;  // reported once; the ending writes nothing more there
  throw Failure::Fatal(error == EPIPE ? kOutputPipeClosed.view() : kOutputWriteFailed.view());
}

// SendFinal by the background writer: the store the bytes lie in stays as
// it is until they are sent, and the bytes kept go on in the next store.
void TextStream::SendBehind() {
  if (sinkGone_) return;
  const std::int64_t limit = FinalLimit(false);
  if (limit <= sentTo_) return;
  const std::int64_t stored = outputPos_ - pendingBytes_;
  if (!writer_->Start(outputFile_, store_ + (sentTo_ - stored), static_cast<std::size_t>(limit - sentTo_), -1)) {
    FailSending(writer_->Error());
  }
  sentTo_ = limit;
  DropSent(true);
}

void TextStream::SwitchStore(const std::uint8_t* from, std::uint32_t count) {
  storeIndex_ = (storeIndex_ + 1) % (BackgroundWriter::kQueue + 1);
  std::uint8_t* const next =
      storeIndex_ == 0 ? outputStore_ : spareStores_.get() + std::size_t{kOutputStore} * (storeIndex_ - 1);
  std::memcpy(next, from, count);
  store_ = next;
}

// The pending blocks and the tail follow each other in the store, so the
// bytes from sentTo_ up to the limit are one range.
std::int64_t TextStream::FinalLimit(bool all) const {
  std::int64_t limit = all ? OutputLength() : OutputLength() - reach_;
  // A regular file (standard output redirected to one) takes whole pages:
  // nobody waits for its bytes.
  if (!all && sendsToFile_) limit &= ~std::int64_t{4095};
  return limit;
}

void TextStream::SendFinal(bool all) {
  FinishWrites();  // the background sends go first: the bytes leave in order
  const std::int64_t limit = FinalLimit(all);
  if (limit <= sentTo_) return;
  const std::int64_t stored = outputPos_ - pendingBytes_;
  const std::int64_t from = sentTo_;
  sentTo_ = limit;
  Send(store_ + (from - stored), static_cast<std::size_t>(limit - from));
}

// The last kMaxReach bytes stay, sent or not: the reads back that the run
// makes (the confirmation's context, a character's start) find them here.
void TextStream::DropSent(bool toNextStore) {
  const std::int64_t stored = outputPos_ - pendingBytes_;
  const std::int64_t keepFrom = std::min(sentTo_, OutputLength() - kMaxReach);
  const auto drop = static_cast<std::uint32_t>(std::clamp<std::int64_t>(keepFrom - stored, 0, pendingBytes_));
  if (drop > 0) {
    std::uint8_t lookBack[kLookBack];
    lookBackCount_ = LookBackBefore(drop, lookBack);
    std::memcpy(lookBack_, lookBack, lookBackCount_);
  }
  const std::uint32_t kept = pendingBytes_ - drop + outputCount_;
  if (toNextStore) {
    SwitchStore(store_ + drop, kept);
  } else if (drop > 0) {
    std::memmove(store_, store_ + drop, kept);
  }
  pendingBytes_ -= drop;
  block_ = store_ + pendingBytes_;
}

void TextStream::CopyScratchToSink() {
  if (sendToScreen_ && outputPos_ > 0) DosOutput("\r\n");  // a line of its own
  for (std::int64_t at = 0; at < outputPos_;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(outputPos_ - at, kOutputStore));
    if (!ReadFully(outputFile_, store_, count, at)) throw Failure::Fatal(kSpillReadFailed);
    Send(store_, count);
    at += count;
  }
  close(sinkFile_);
  sinkFile_ = -1;
}

// ---- Input read as it comes ----

bool TextStream::AtEndSlow() { return !StreamInput(); }

// Before the stream waits for more input, every byte that is final goes
// out, so that a pipeline's next program gets what it can.
bool TextStream::StreamInput() {
  inputFeedKnown_ = false;
  inputIndex_ = inputFill_ = 0;
  if (inputPos_ == inputSize_) return false;
  if (spool_ != nullptr) return SpooledInput();
  if (sequential_) {
    pollfd ready{inputFile_, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) SendFinal(false);
  }
  ssize_t count;
  do {
    count = read(inputFile_, inputBuffer_, kInputChunk);
    // Ctrl-Break while the input is slow to come ends the run at once, as
    // it would at the next key read.
    if (count < 0 && errno == EINTR) TheKeyboard().EndIfBreakNoted();
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw Failure::Fatal(kInputReadFailed);
  if (count == 0) {
    inputSize_ = inputPos_;
    return false;
  }
  inputPos_ += count;
  inputFill_ = static_cast<std::uint32_t>(count);
  return true;
}

bool TextStream::SpoolInput(std::size_t capacity) {
  if (!open_ || !inputStreamed_) return false;
  if (spool_ == nullptr) {
    spool_ = InputSpool::Start(inputFile_, InputOffset(), inputBuffer_ + inputIndex_,
                               inputFill_ - inputIndex_, capacity);
  }
  return spool_ != nullptr;
}

// As read(2) would: what has come, waiting for a byte at least, with what
// is final sent first.  The stream's claim moves on to what it takes now.
bool TextStream::SpooledInput() {
  InputSpool& spool = *spool_;
  spool.Keep(InputSpool::kStreamClaim, inputPos_);
  if (!spool.Holds(inputPos_ + 1)) {
    if (sequential_) SendFinal(false);
    // Ctrl-Break while the input is slow to come ends the run at once, as
    // it would at the next key read (as the read that the signal cuts does
    // above): the wait looks for one in short slices.
    const std::uint32_t breaks = Keyboard::BreaksNoted();
    bool held = false;
    while (!held) {
      held = spool.WaitFor(inputPos_ + 1, std::chrono::milliseconds(20));
      if (Keyboard::BreaksNoted() != breaks) TheKeyboard().EndIfBreakNoted();
    }
  }
  const std::int64_t come = spool.ReadEnd() - inputPos_;
  if (come == 0) {
    if (spool.Failed()) throw Failure::Fatal(kInputReadFailed);
    inputSize_ = inputPos_;
    return false;
  }
  const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(come, kInputChunk));
  spool.CopyOut(inputPos_, inputBuffer_, count);
  inputPos_ += count;
  inputFill_ = count;
  return true;
}

// ---- Editing in place ----

void TextStream::OpenInPlace(const std::string& inputPath) {
  // The mode bits count too: a file its owner made read-only stays as it
  // is even for a user whom access() lets write it.
  if (access(inputPath.c_str(), W_OK) != 0 || (inPlaceMode_ & 0222) == 0) {
    FailWithName(kInPlaceReadOnly, inputPath);
  }
  // Through a symbolic link the file it names is replaced; the link stays.
  char* resolved = realpath(inputPath.c_str(), nullptr);
  inPlaceTarget_ = resolved != nullptr ? resolved : inputPath;
  std::free(resolved);
  const std::string directory = DirectoryOf(inPlaceTarget_);
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) FailWithName(kInPlaceNoNewFile, directory);
  struct stat st {};
  (void)fstat(fd, &st);
  outputFile_ = inPlaceFile_ = fd;
  outputIsRegular_ = true;
  outputId_ = IdOf(st);
}

void TextStream::CommitInPlace() {
  if (inPlaceFile_ < 0) return;
  const int fd = inPlaceFile_;
  // The owner where the user may give it (a group of his own at least);
  // the mode always.
  if (fchown(fd, inPlaceOwner_, inPlaceGroup_) != 0) (void)fchown(fd, static_cast<uid_t>(-1), inPlaceGroup_);
  if (fchmod(fd, inPlaceMode_ & 07777) != 0) FailWithName(kInPlaceNotReplaced, inPlaceTarget_);
  // The anonymous file gets a fresh name beside the input and is renamed
  // over it, with the ending signals held back so that no name is left.
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  const std::size_t slash = inPlaceTarget_.rfind('/');
  const std::string stem = inPlaceTarget_.substr(0, slash + 1) + "." +
                           inPlaceTarget_.substr(slash + 1) + ".tev-" + std::to_string(getpid());
  bool replaced = false;
  {
    const SignalsHeld held({SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP});
    std::string name;
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      name = stem + "-" + std::to_string(attempt);
      linked = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) break;
    }
    replaced = linked && rename(name.c_str(), inPlaceTarget_.c_str()) == 0;
    if (linked && !replaced) unlink(name.c_str());
  }
  if (!replaced) FailWithName(kInPlaceNotReplaced, inPlaceTarget_);
  // The rename itself reaches the disk.
  int directory = open(DirectoryOf(inPlaceTarget_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)fsync(directory);
    close(directory);
  }
  close(fd);
  inPlaceFile_ = -1;
}

// ---- Block boundaries ----

std::uint8_t TextStream::ReadSlow() {
  if (pushBackCount_ == 0 && spillDepth_ > 0) {
    auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(spillDepth_, kBlock));
    spillDepth_ -= count;
    if (!ReadFully(spillFile_, pushBackBuffer_, count, spillDepth_)) throw Failure::Fatal(kSpillReadFailed);
    pushBackCount_ = count;
  }
  if (pushBackCount_ > 0) return pushBackBuffer_[--pushBackCount_];
  if (inputIndex_ >= inputFill_ && !RefillInput()) throw Failure::Fatal(kReadPastEnd);
  return inputBuffer_[inputIndex_++];
}

bool TextStream::RefillInput() {
  if (inputStreamed_) return StreamInput();
  auto count =
      static_cast<std::uint32_t>(std::min<std::int64_t>(inputSize_ - inputPos_, kInputChunk));
  inputFill_ = count;
  inputFeedKnown_ = false;
  if (count == 0) return false;
  if (!ReadFully(inputFile_, inputBuffer_, count, inputPos_)) throw Failure::Fatal(kInputReadFailed);
  inputPos_ += count;
  inputIndex_ = 0;
  return true;
}

// The tail is written out: it stays in the store as a pending block, and
// the next tail follows it.  A full store goes to the file.
void TextStream::FlushOutput() {
  pendingBytes_ += outputCount_;
  outputPos_ += outputCount_;
  outputCount_ = 0;
  block_ = store_ + pendingBytes_;
  if (pendingBytes_ + kBlock <= kOutputStore) return;
  KeepMemoAhead();
  WriteOutPending(true);
  if (sequential_) DropSent(false);
}

// The line memo first goes on over the bytes about to leave the store (see
// KeepMemoAhead).
void TextStream::WritePending() {
  if (pendingBytes_ > 0 || sequential_) {
    KeepMemoAhead();
    WriteOutPending();
  }
  FinishWrites();
}

bool TextStream::WriteInBackground() {
  if (!open_ || sendToScreen_) return false;
  if (writer_ != nullptr) return true;
  try {
    heap::CheckedAllocations checked;
    if (spareStores_ == nullptr) {
      spareStores_ =
          std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{kOutputStore} * BackgroundWriter::kQueue);
    }
    writer_ = std::make_unique<BackgroundWriter>();
  } catch (const std::exception&) {
    // No memory or no thread (std::bad_alloc, std::system_error): the
    // stream writes as before.
    return false;
  }
  return true;
}

void TextStream::FinishWrites() {
  if (writer_ == nullptr || writer_->Finish()) return;
  if (sequential_) FailSending(writer_->Error());
  FailWriting();
}

// What came after the failed write is dropped, as the write itself drops
// it, so that nothing lands in the file behind the gap, and the report's
// own WritePending finds nothing left.
void TextStream::FailWriting() {
  pendingBytes_ = 0;
  block_ = store_;
  outputCount_ = 0;
  throw Failure::Fatal(writeFailed_);
}

// While the memo is in use and lies on the bytes still in the store, it is
// carried over them to the end of the pending blocks, taking its lines from
// the bytes themselves (this may run in the middle of WriteChar), so that
// counting a line never has to read the output file back (which a device
// or a pipe cannot give).  A cut in progress (ReadBackOutput and
// SpillPushBack write without this) or output taken back to be read again
// (the memo then lies beyond) is left alone.
void TextStream::KeepMemoAhead() {
  const std::int64_t stored = outputPos_ - pendingBytes_;
  if (memo_.end < stored || memo_.end > outputPos_) return;
  const std::uint8_t* from = store_ + (memo_.end - stored);
  const std::uint8_t* to = store_ + (outputPos_ - stored);
  const auto* feed = static_cast<const std::uint8_t*>(
      memrchr(from, '\n', static_cast<std::size_t>(to - from)));
  if (feed != nullptr) {
    // The line that feed ends is kept; the memo starts on the next.
    const auto* start = static_cast<const std::uint8_t*>(
        memrchr(from, '\n', static_cast<std::size_t>(feed - from)));
    const std::int64_t feedAt = stored + (feed - store_);
    if (start == nullptr) {
      memo_.counter.Feed(from, static_cast<std::size_t>(feed - from));
      memo_.end = feedAt;
      KeepMemoLine(memo_);
    } else {
      LineCount whole{stored + (start - store_) + 1, feedAt, {}};
      whole.counter.Feed(start + 1, static_cast<std::size_t>(feed - start - 1));
      KeepMemoLine(whole);
    }
    memo_ = LineCount{feedAt + 1, feedAt + 1, {}};
    from = feed + 1;
  }
  memo_.counter.Feed(from, static_cast<std::size_t>(to - from));
  memo_.end = outputPos_;
}

// The pending blocks lie next to each other in the file, right before the
// tail, so one write at their first offset writes each where it belongs.
// A failed or short write leaves what the kernel took, the prefix that the
// blocks written one by one would have left.  Their last bytes stay in the
// look-back.
void TextStream::WriteOutPending(bool behind) {
  if (sequential_) {
    if (behind && writer_ != nullptr) {
      SendBehind();
      return;
    }
    SendFinal(false);
    return;
  }
  // A write made here waits for the background writes first (their
  // failure is reported), so that the file takes the blocks in order and
  // holds every byte before the store when it returns; background writes
  // keep their order in the writer's queue.
  if (!behind) FinishWrites();
  if (pendingBytes_ == 0) return;
  const std::uint32_t count = pendingBytes_;
  std::uint8_t lookBack[kLookBack];
  lookBackCount_ = LookBackBefore(count, lookBack);
  std::memcpy(lookBack_, lookBack, lookBackCount_);
  pendingBytes_ = 0;  // written or, on failure, dropped: never written twice
  if (behind && writer_ != nullptr) {
    // The written store stays as it is while the thread writes it; the
    // tail moves on to the next store of the ring, whose write has been
    // finished once the writer has room for this one.
    if (!writer_->Start(outputFile_, store_, count, outputPos_ - count)) FailWriting();
    SwitchStore(block_, outputCount_);
    block_ = store_;
    return;
  }
  if (!WriteAll(outputFile_, store_, count, outputPos_ - count)) FailWriting();
  if (outputCount_ > 0) std::memmove(store_, block_, outputCount_);
  block_ = store_;
}

// The last written-out block comes back as the tail: from the store when it
// was pending (the pending blocks are written first, so the file is as
// block-by-block writing would leave it), else from the file.
void TextStream::ReadBackOutput() {
  // Taking back at the start is a caller's fault; end the run rather than
  // read before the buffer.
  if (outputPos_ == 0) throw Failure::Fatal(kReadPastEnd);
  if (sequential_) {
    // The pending bytes are where they are, the tail right after them:
    // the last of them become the tail.  What has left the store has been
    // sent and cannot come back.
    const auto count = std::min<std::uint32_t>(pendingBytes_, kBlock);
    if (count == 0) throw Failure::Fatal(readBackFailed_);
    pendingBytes_ -= count;
    outputPos_ -= count;
    block_ = store_ + pendingBytes_;
    outputCount_ = count;
    return;
  }
  auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(outputPos_, kBlock));
  const bool pending = pendingBytes_ >= count;
  const std::uint32_t from = pendingBytes_ - count;
  // The bytes before the block coming back: known from the store when it
  // was pending, else in the file.
  std::uint8_t lookBack[kLookBack];
  const std::uint32_t kept = pending ? LookBackBefore(from, lookBack) : 0;
  WriteOutPending();
  outputPos_ -= count;
  if (pending) {
    std::memmove(block_, store_ + from, count);
  } else if (!ReadFully(outputFile_, block_, count, outputPos_)) {
    throw Failure::Fatal(readBackFailed_);
  }
  outputCount_ = count;
  std::memcpy(lookBack_, lookBack, kept);
  lookBackCount_ = kept;
}

std::uint32_t TextStream::LookBackBefore(std::uint32_t end, std::uint8_t* to) const {
  const std::uint32_t fromStore = std::min(end, kLookBack);
  const std::uint32_t fromKept = std::min(lookBackCount_, kLookBack - fromStore);
  std::memcpy(to, lookBack_ + lookBackCount_ - fromKept, fromKept);
  std::memcpy(to + fromKept, store_ + end - fromStore, fromStore);
  return fromKept + fromStore;
}

void TextStream::SpillPushBack() {
  // The output blocks before it reach the disk first, as they would have.
  WriteOutPending();
  if (!spillCreated_) CreateSpillFile();
  if (!WriteAll(spillFile_, pushBackBuffer_, pushBackCount_, spillDepth_)) {
    throw Failure::Fatal(kSpillWriteFailed);
  }
  spillDepth_ += pushBackCount_;
  pushBackCount_ = 0;
}

// The spill file is an anonymous file in the current directory, created
// when the push-back stack first overflows.
void TextStream::CreateSpillFile() {
  int fd = CreateScratchFile();
  if (fd < 0) FailWithName(kSpillNotCreated, spillName_);
  spillFile_ = fd;
  spillCreated_ = true;
  ++spillFilesCreated_;
}

void TextStream::AppendToOutput(const std::uint8_t* bytes, std::uint32_t count) {
  while (count > 0) {
    if (outputCount_ == static_cast<std::uint32_t>(kBlock)) FlushOutput();
    std::uint32_t part = std::min<std::uint32_t>(count, kBlock - outputCount_);
    StoreCountingLines(block_ + outputCount_, bytes, part);
    outputCount_ += part;
    bytes += part;
    count -= part;
  }
}

namespace {

// The number of set bits, without relying on a popcount instruction.
inline std::uint32_t BitCount(std::uint64_t bits) {
#if defined(__POPCNT__)
  return static_cast<std::uint32_t>(std::popcount(bits));
#else
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::uint32_t>((bits * 0x0101010101010101u) >> 56);
#endif
}

// Puts the offsets (at + bit number) of the feeds line feeds in mask into
// ring from slot top on; returns the new top.  Two entries are stored
// whether there are that many or not, so that the usual case takes no
// branch; spare entries land at and beyond the new top, in slots no kept
// entry uses.  (The count comes from the caller, which knows whether the
// processor counts bits in one instruction.)
inline std::uint32_t PutFeeds(std::int64_t* ring, std::uint32_t slotMask, std::uint64_t mask,
                              std::uint32_t feeds, std::int64_t at, std::uint32_t top) {
  ring[top & slotMask] = at + std::countr_zero(mask);
  mask &= mask - 1;
  ring[(top + 1) & slotMask] = at + std::countr_zero(mask);
  if (feeds > 2) [[unlikely]] {
    std::uint32_t slot = top + 2;
    for (mask &= mask - 1; mask != 0; mask &= mask - 1) {
      ring[slot++ & slotMask] = at + std::countr_zero(mask);
    }
  }
  return top + feeds;
}

// Copies the 16 bytes at from to to; returns their line feeds as a mask,
// bit k for byte k.
inline std::uint64_t CopyFeeds16(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__SSE2__)
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
#else
  std::memcpy(to, from, 16);
  std::uint64_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<std::uint64_t>(from[k] == '\n') << k;
  return mask;
#endif
}

#if defined(TEV_STORE_WIDE)
// Whether the processor has 32-byte vectors and the bit-count instructions.
const bool kWideVectors =
    TheCpuFeatures().avx2 && TheCpuFeatures().popcnt && TheCpuFeatures().bmi;

// StoreCountingLines' 64-byte steps with 32-byte vectors: stores the bytes,
// puts their line feeds' offsets into ring (slots top on, two entries per
// step whether there are that many or not, see PutFeeds) and advances
// top.  Returns the number of bytes done, a multiple of 64.
__attribute__((target("avx2,popcnt,bmi"))) std::uint32_t StoreFeedsWide(
    std::uint8_t* to, const std::uint8_t* bytes, std::uint32_t count, std::int64_t base,
    std::int64_t* ring, std::uint32_t slotMask, std::uint32_t& top) {
  const __m256i feed = _mm256_set1_epi8('\n');
  std::uint32_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(to + i), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(to + i + 32), high);
    std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
    mask |= static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed))))
            << 32;
    const auto feeds = static_cast<std::uint32_t>(__builtin_popcountll(mask));
    top = PutFeeds(ring, slotMask, mask, feeds, base + i, top);
  }
  return i;
}
#endif

}  // namespace

// Puts the offsets (at + bit number) of the line feeds in mask into the ring
// from slot top on (see PutFeeds); returns the new top.
std::uint32_t TextStream::NoteFeeds(std::uint64_t mask, std::int64_t at, std::uint32_t top) {
  return PutFeeds(feedRing_, kFeedSlotMask, mask, BitCount(mask), at, top);
}

// Stores the bytes at to (where they become output at OutputLength()) and
// counts line and column as WriteChar would; every line feed among them
// goes into the ring.  One pass over the bytes, 64 at a time; the rest in
// 16-byte pieces, the last one ending at the last byte (it overlaps bytes
// already stored, which it stores again unchanged); fewer than 16 bytes one
// by one.  Nothing beyond the count bytes is read or written.
void TextStream::StoreCountingLines(std::uint8_t* to, const std::uint8_t* bytes,
                                    std::uint32_t count) {
  const std::int64_t base = OutputLength();
  std::uint32_t top = feedTop_;
  std::uint32_t i = 0;
#if defined(TEV_STORE_WIDE)
  if (kWideVectors) i = StoreFeedsWide(to, bytes, count, base, feedRing_, kFeedSlotMask, top);
#endif
  for (; i + 64 <= count; i += 64) {
    std::uint64_t mask = CopyFeeds16(to + i, bytes + i);
    mask |= CopyFeeds16(to + i + 16, bytes + i + 16) << 16;
    mask |= CopyFeeds16(to + i + 32, bytes + i + 32) << 32;
    mask |= CopyFeeds16(to + i + 48, bytes + i + 48) << 48;
    top = NoteFeeds(mask, base + i, top);
  }
  if (i < count) {
    std::uint64_t mask = 0;  // bit k for byte i + k
    if (count >= 16) {
      std::uint32_t j = i;
      for (; j + 16 <= count; j += 16) mask |= CopyFeeds16(to + j, bytes + j) << (j - i);
      const std::uint32_t last = count - 16;
      const std::uint64_t piece = CopyFeeds16(to + last, bytes + last);
      mask |= last >= i ? piece << (last - i) : piece >> (i - last);
    } else {
      for (std::uint32_t k = 0; k < count; ++k) {
        to[k] = bytes[k];
        mask |= static_cast<std::uint64_t>(bytes[k] == '\n') << k;
      }
    }
    top = NoteFeeds(mask, base + i, top);
  }
  const std::uint32_t feeds = top - feedTop_;
  if (feeds == 0) {
    if (column_ >= 0) column_ += count;
    return;
  }
  line += feeds;
  column_ = base + count - feedRing_[(top - 1) & kFeedSlotMask] - 1;
  feedTop_ = top;
  feedsKnown_ = std::min(feedsKnown_ + feeds, kFeedRing);
}

std::uint32_t TextStream::DirectInput(const std::uint8_t*& bytes) {
  if (pushBackCount_ > 0 || spillDepth_ > 0) return 0;
  if (inputIndex_ >= inputFill_ && !RefillInput()) return 0;
  bytes = inputBuffer_ + inputIndex_;
  return inputFill_ - inputIndex_;
}

bool TextStream::ReadAt(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  return ReadFully(fd, bytes, count, offset);
}

void TextStream::ReplaceInBulk(std::int64_t consumed, const std::uint8_t* text,
                               std::size_t size) {
  const std::uint32_t buffered = inputFill_ - inputIndex_;
  if (consumed <= static_cast<std::int64_t>(buffered)) {
    inputIndex_ += static_cast<std::uint32_t>(consumed);
  } else {
    // The rest is read from its offset when the buffer is next filled.
    inputPos_ += consumed - buffered;
    inputIndex_ = inputFill_ = 0;
    inputFeedKnown_ = false;
    if (spool_ != nullptr) spool_->Keep(InputSpool::kStreamClaim, inputPos_);
  }
  while (size > 0) {
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(size, kBlock));
    AppendToOutput(text, part);
    text += part;
    size -= part;
  }
}

void TextStream::ReplaceTail(std::int64_t count, std::string_view text) {
  NoteCutTo(OutputLength() - count);
  if (count > static_cast<std::int64_t>(outputCount_)) {
    for (std::int64_t i = 0; i < count; ++i) TakeBackByte();
  } else if (count > 0) {
    // The characters are all in the output buffer: no block is read back.
    auto n = static_cast<std::uint32_t>(count);
    const std::uint8_t* dropped = block_ + outputCount_ - n;
    auto feeds = std::count(dropped, dropped + n, std::uint8_t{'\n'});
    if (feeds > 0) {
      for (std::int64_t k = 0; k < feeds; ++k) NoteFeedTakenBack();
      line -= feeds;
      column_ = kUndeterminedColumn;
    } else if (column_ >= 0) {
      column_ -= n;
    }
    outputCount_ -= n;
  }
  AppendToOutput(reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::uint32_t>(text.size()));
}

void TextStream::ReplaceDirectSlow(std::uint32_t copy, std::uint32_t matched,
                                   std::uint32_t lookAhead, std::string_view text) {
  const std::uint8_t* bytes = inputBuffer_ + inputIndex_;
  const auto size = static_cast<std::uint32_t>(text.size());
  const auto* textBytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!inputFeedKnown_ || inputFeed_ < inputIndex_) {
    const void* feed = std::memchr(bytes, '\n', inputFill_ - inputIndex_);
    inputFeed_ = feed == nullptr ? inputFill_
                                 : static_cast<std::uint32_t>(
                                       static_cast<const std::uint8_t*>(feed) - inputBuffer_);
    inputFeedKnown_ = true;
  }
  if (inputFeed_ < inputIndex_ + copy + matched + lookAhead) {
    // A line feed among the bytes: counted in and out again as one by one.
    Move(copy);
    const std::uint8_t* match = bytes + copy;
    if (std::memchr(match, '\n', matched + lookAhead) == nullptr) {
      inputIndex_ += matched;
      AppendToOutput(textBytes, size);
      return;
    }
    AppendToOutput(match, matched);
    inputIndex_ += matched;
    NoteLookAhead(match + matched, lookAhead);
    ReplaceTail(matched, text);
    return;
  }
  // Read and dropped again without a line feed, the match and the
  // look-ahead leave line and column as they were; the copy moves the
  // column on.
  inputIndex_ += copy + matched;
  if (copy + size > kBlock - outputCount_) {
    AppendToOutput(bytes, copy);
    AppendToOutput(textBytes, size);
    return;
  }
  std::uint8_t* out = block_ + outputCount_;
  std::memcpy(out, bytes, copy);
  if (column_ >= 0) column_ += copy;
  outputCount_ += copy;
  if (size == 0) return;
  StoreCountingLines(out + copy, textBytes, size);
  outputCount_ += size;
}

void TextStream::NoteLookAhead(const std::uint8_t* bytes, std::uint32_t count) {
  if (std::memchr(bytes, '\n', count) != nullptr) column_ = kUndeterminedColumn;
}

// ---- Operations built from the moves ----

bool TextStream::Move(std::int64_t n) {
  if (n < 0 && memo_.end >= 0) NoteCutTo(std::max<std::int64_t>(OutputLength() + n, 0));
  for (; n < 0; ++n) {
    if (AtStart()) return true;
    PushBack(TakeBackByte());
  }
  while (n > 0) {
    if (pushBackCount_ > 0 || spillDepth_ > 0) {
      ReadChar();
      --n;
      continue;
    }
    if (inputIndex_ >= inputFill_ && !RefillInput()) return false;
    auto part = static_cast<std::uint32_t>(std::min<std::int64_t>(n, inputFill_ - inputIndex_));
    AppendToOutput(inputBuffer_ + inputIndex_, part);
    inputIndex_ += part;
    n -= part;
  }
  return true;
}

// The column of an undetermined position: the distance from the latest
// line feed of the output, or from the start of the text.  The scan back
// takes count characters onto the push-back stack; while no spill file
// exists and they would not fit, it is done for real so that the spill file
// is created as it would be.
void TextStream::RecountColumn() {
  if (AtStart()) {
    column_ = 0;
    return;
  }
  const std::int64_t length = OutputLength();
  std::int64_t count;  // characters the scan back takes back
  std::int64_t column;
  if (line == 1) {
    count = length;
    column = length;
  } else if (feedsKnown_ > 0) {
    std::int64_t feed = feedRing_[(feedTop_ - 1) & kFeedSlotMask];
    count = length - feed;
    column = count - 1;
  } else {
    ScanBackColumn();  // re-reading the line feed puts it into the ring
    return;
  }
  // (A sequential output cannot give a long line back; there the column
  // is known without it.)
  if (!spillCreated_ && !sequential_ &&
      count > static_cast<std::int64_t>(kBlock - pushBackCount_)) {
    ScanBackColumn();
    return;
  }
  column_ = column;
}

void TextStream::ScanBackColumn() {
  // Take the current line back onto the push-back stack, then read it again
  // so that the column is counted afresh from its start.
  std::int64_t count = 1;
  std::uint8_t c = TakeBackByte();
  while (!AtStart() && c != '\n') {
    PushBack(c);
    c = TakeBackByte();
    ++count;
  }
  if (c != '\n') column_ = 0;  // the start of the text is a line start
  PushBack(c);
  Move(count);
}

std::string TextStream::TextAround(int before, int after, int& taken) {
  const std::int64_t column = column_;
  taken = 0;
  while (!AtStart() && taken < before) {
    PushBack(TakeBackByte());
    ++taken;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(taken) + static_cast<std::size_t>(std::max(after, 0)));
  for (int k = 0; k < taken; ++k) text.push_back(static_cast<char>(ReadChar()));
  int i = 0;
  while (i < after && !AtEnd()) {
    text.push_back(static_cast<char>(ReadChar()));
    ++i;
  }
  Move(-i);
  column_ = column;  // the same position has the same column
  return text;
}

// ---- UTF-8 characters ----

namespace {

std::int16_t Saturated(std::int64_t column) {
  return column > INT16_MAX ? std::int16_t{INT16_MAX} : static_cast<std::int16_t>(column);
}

}  // namespace

std::int16_t TextStream::CharacterColumn() { return Saturated(LineCounter().Total()); }

// The memo is kept one byte before the end: a match that began at the last
// position counted is cut back to there without stepping it back.
Utf8Counter TextStream::LineCounter() {
  CurrentColumn();  // the line start, recounted when undetermined
  const std::int64_t end = OutputLength();
  const std::int64_t lineStart = end - column_;
  MemoOnLine(lineStart, std::max(end - 1, lineStart));
  Utf8Counter counter = memo_.counter;
  CountOutput(counter, memo_.end, end);
  return counter;
}

void TextStream::MemoOnLine(std::int64_t lineStart, std::int64_t keep) {
  const std::int64_t end = OutputLength();
  if (memo_.end < 0 || memo_.end > end || memo_.lineStart > lineStart) {
    memo_ = LineCount{lineStart, lineStart, {}};
    memoLineCount_ = 0;
  } else if (memo_.lineStart < lineStart) {
    LeaveMemoLine(lineStart);
  }
  if (memo_.end < keep) {
    CountOutput(memo_.counter, memo_.end, keep);
    memo_.end = keep;
  }
}

// The line that ends at the line feed before lineStart is kept: counted on
// from the memo when the memo is on it, else counted whole (its bytes were
// all written after the memo's end).
void TextStream::LeaveMemoLine(std::int64_t lineStart) {
  const std::int64_t feed = lineStart - 1;
  std::int64_t start = -1;  // of the line ending at feed; -1: not known
  if (feedsKnown_ > 0 && feedRing_[(feedTop_ - 1) & kFeedSlotMask] == feed) {
    if (feedsKnown_ >= 2) {
      start = feedRing_[(feedTop_ - 2) & kFeedSlotMask] + 1;
    } else if (line == 2) {
      start = 0;
    }
  }
  if (start == memo_.lineStart) {
    CountOutput(memo_.counter, memo_.end, feed);
    memo_.end = feed;
    KeepMemoLine(memo_);
  } else if (start > memo_.end) {
    LineCount whole{start, feed, {}};
    CountOutput(whole.counter, start, feed);
    KeepMemoLine(whole);
  } else {
    memoLineCount_ = 0;
  }
  memo_ = LineCount{lineStart, lineStart, {}};
}

void TextStream::KeepMemoLine(const LineCount& kept) {
  if (memoLineCount_ > 0 && memoLines_[memoLineCount_ - 1].end + 1 != kept.lineStart) {
    memoLineCount_ = 0;  // kept lines follow each other without a gap
  }
  if (memoLineCount_ == kMemoLines) {
    std::copy(memoLines_ + 1, memoLines_ + kMemoLines, memoLines_);
    --memoLineCount_;
  }
  memoLines_[memoLineCount_++] = kept;
}

// Called while the bytes still are there.  Taking back the line feed before
// the memo's line joins it to the line before: that line's kept counter
// takes over.  The counter then steps back from the character start before
// its undecided bytes to the first start at or before length (the rule of
// LastUtf8CharLength meets the starts decoding from the front meets), and
// is fed the few bytes from there to length.
void TextStream::MemoBack(std::int64_t length) {
  while (length < memo_.lineStart) {
    if (memoLineCount_ == 0 || memoLines_[memoLineCount_ - 1].end != memo_.lineStart - 1) {
      memo_.end = -1;
      memoLineCount_ = 0;
      return;
    }
    memo_ = memoLines_[--memoLineCount_];
  }
  if (length >= memo_.end) return;
  std::int64_t start = memo_.end - memo_.counter.Undecided();
  std::int64_t characters = memo_.counter.Decided();
  constexpr std::int64_t kWindow = 4096;
  std::uint8_t window[kWindow + 4];
  while (start > length) {
    // The bytes [low, start): enough to step back to length, or kWindow of
    // them and the 4 that the last step may look at.
    const std::int64_t low =
        std::max(memo_.lineStart, std::max(length, start - kWindow) - 4);
    CopyOutput(low, static_cast<std::uint32_t>(start - low), window);
    std::int64_t at = start;
    while (at > length && (at - low >= 4 || low == memo_.lineStart)) {
      at -= static_cast<std::int64_t>(LastUtf8CharLength(
          {reinterpret_cast<const char*>(window), static_cast<std::size_t>(at - low)}));
      --characters;
    }
    start = at;
  }
  memo_.counter = Utf8Counter(characters);
  CountOutput(memo_.counter, start, length);
  memo_.end = length;
}

// The output file holds every byte before the pending blocks, the last of
// them kept in the look-back too; the pending blocks and the tail follow
// each other in the output store.
void TextStream::CountOutput(Utf8Counter& counter, std::int64_t from, std::int64_t to) {
  const std::int64_t stored = outputPos_ - pendingBytes_;  // offset of store_[0]
  const std::int64_t kept = stored - lookBackCount_;        // of lookBack_[0]
  if (from < kept) {
    std::uint8_t chunk[kBlock];
    const std::int64_t fileEnd = std::min(to, kept);
    while (from < fileEnd) {
      const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(fileEnd - from, kBlock));
      FinishWrites();
      if (!ReadFully(outputFile_, chunk, count, from)) throw Failure::Fatal(readBackFailed_);
      counter.Feed(chunk, count);
      from += count;
    }
  }
  if (from < stored && from < to) {
    const std::int64_t end = std::min(to, stored);
    counter.Feed(lookBack_ + (from - kept), static_cast<std::size_t>(end - from));
    from = end;
  }
  if (from < to) {
    counter.Feed(store_ + (from - stored), static_cast<std::size_t>(to - from));
  }
}

void TextStream::CopyOutput(std::int64_t from, std::uint32_t count, std::uint8_t* to) {
  const std::int64_t stored = outputPos_ - pendingBytes_;
  const std::int64_t kept = stored - lookBackCount_;
  if (from < kept) {
    const auto fromFile = static_cast<std::uint32_t>(std::min<std::int64_t>(count, kept - from));
    FinishWrites();
    if (!ReadFully(outputFile_, to, fromFile, from)) throw Failure::Fatal(readBackFailed_);
    from += fromFile;
    to += fromFile;
    count -= fromFile;
  }
  if (count > 0 && from < stored) {
    const auto fromKept = static_cast<std::uint32_t>(std::min<std::int64_t>(count, stored - from));
    std::memcpy(to, lookBack_ + (from - kept), fromKept);
    from += fromKept;
    to += fromKept;
    count -= fromKept;
  }
  if (count > 0) std::memcpy(to, store_ + (from - stored), count);
}

std::int64_t TextStream::CharacterStartBefore(std::int64_t at) {
  const std::int64_t stored = outputPos_ - pendingBytes_;
  if (at > stored && store_[at - 1 - stored] < 0x80) return at - 1;
  const auto k = static_cast<std::uint32_t>(std::min<std::int64_t>(at, 4));
  std::uint8_t copy[4];
  const std::uint8_t* last = copy;
  if (at - k >= stored) {
    last = store_ + (at - k - stored);
  } else {
    CopyOutput(at - k, k, copy);
  }
  return at - static_cast<std::int64_t>(
                  LastUtf8CharLength({reinterpret_cast<const char*>(last), k}));
}

std::int64_t TextStream::CharacterBytesBack(std::int64_t count) {
  const std::int64_t end = OutputLength();
  std::int64_t at = end;
  for (; count > 0 && at > 0; --count) at = CharacterStartBefore(at);
  return end - at;
}

// Forward, the bytes read ahead to decide a character that turn out to
// begin the next ones are kept in ahead; those left over go back.
bool TextStream::MoveCharacters(std::int64_t n) {
  if (n < 0) return Move(-CharacterBytesBack(-n));
  std::uint8_t ahead[4];
  std::uint32_t held = 0;
  for (; n > 0; --n) {
    if (held == 0) {
      if (AtEnd()) return false;
      ahead[held++] = ReadChar();
    }
    const std::uint32_t wanted = Utf8LengthByLead(ahead[0]);
    while (held < wanted && !AtEnd()) ahead[held++] = ReadChar();
    const auto length = Utf8FrontCharLength(ahead, held);
    std::copy(ahead + length, ahead + held, ahead);
    held -= length;
  }
  return Move(-static_cast<std::int64_t>(held));
}

std::string TextStream::TextAround(int before, int after, int& taken, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp866) return TextAround(before, after, taken);
  const std::int64_t column = column_;
  const std::int64_t end = OutputLength();
  std::int64_t at = end;
  for (taken = 0; taken < before && at > 0; ++taken) at = CharacterStartBefore(at);
  const std::int64_t back = end - at;
  for (std::int64_t k = 0; k < back; ++k) PushBack(TakeBackByte());
  std::string text;
  for (std::int64_t k = 0; k < back; ++k) text.push_back(static_cast<char>(ReadChar()));
  // The characters after: read ahead as far as each needs.
  std::size_t decided = text.size();
  std::int64_t read = 0;
  for (int characters = 0; characters < after; ++characters) {
    if (decided == text.size()) {
      if (AtEnd()) break;
      text.push_back(static_cast<char>(ReadChar()));
      ++read;
    }
    const std::uint32_t wanted = Utf8LengthByLead(static_cast<std::uint8_t>(text[decided]));
    while (text.size() - decided < wanted && !AtEnd()) {
      text.push_back(static_cast<char>(ReadChar()));
      ++read;
    }
    decided += Utf8FrontCharLength(reinterpret_cast<const std::uint8_t*>(text.data()) + decided,
                               text.size() - decided);
  }
  text.resize(decided);
  Move(-read);
  column_ = column;  // the same position has the same column
  return text;
}

}  // namespace tev
