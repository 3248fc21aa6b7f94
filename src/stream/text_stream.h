// TextStream: the look-back stream joining an input file and an output file
// at one position.
//
// Everything before the position is output text, everything after it is
// text still to be read: first the pushed-back characters (a stack that
// spills into the spill file in 16384-byte blocks), then the rest of the
// input file.  ReadChar moves a character across the position into the
// output; TakeBack removes the last output character (reading written-out
// blocks back from the output file); PushBack puts one in front of the text
// still to be read.  The stream keeps the line (1 + line feeds in the output)
// and the column of the position.  Every file failure throws a fatal
// Failure (exit 1).
// Offsets, sizes and the line count are 64-bit.
//
// All storage is inside the object and fixed (but for an input spool, made
// on request, see SpoolInput): the input read-ahead
// (kInputChunk bytes), the output store (kPendingBlocks blocks of 16384
// bytes: the output tail and the blocks written out but still pending), the
// 16384-byte push-back top, a small ring of recent line feed offsets, and
// the file handles.  The per-character operations are inline and cost a few
// index operations; only block boundaries leave the header (the *Slow /
// *Block helpers).
//
// Block rhythm.  The output is written out in 16384-byte blocks: when the
// tail holds 16384 bytes and one more character is written, that block goes
// to the file at its offset.  Such blocks are held pending in the output
// store and reach the file together, each at its own offset with its own
// bytes, when the store is full or before anything could see the file or
// depend on the write:
// reading a block back, Close, creating or writing the spill file, the end
// of the run (its ending, a failure), and whenever a client calls
// WritePending (the progress display, a rule's message line, the
// confirmation dialog).  At every such moment the file is byte for byte what
// block-by-block writing would have left, stale bytes of taken-back blocks
// included.  The input is read kInputChunk bytes at a time.
//
// The column stays known in constant time: the ring remembers where the
// latest line feeds of the output lie, so the recount after a line feed was
// taken back is a subtraction.  The recount keeps its one visible effect,
// the spill file that taking a long line back would create: while no spill
// file exists, a recount whose scan back would overflow the push-back buffer
// is done by the scan back itself.  The scan back also serves when the ring
// has lost the needed entry.
//
// Character columns of UTF-8 text cost amortised constant time per byte:
// the stream keeps the character counter of the current line up to a recent
// output offset (the line memo) and carries it forward over what was
// written since; before output below that offset is taken back, it steps
// the counter back over the bytes going, character by character, so no
// part of a long line is counted again.  The counters of the few lines
// before it are kept for when their line feeds are taken back.  Once asked
// for, the memo is carried on as blocks go to the file, and the last bytes
// before the store are kept, so that character columns and steps back by a
// character do not read the output file back (a device or a pipe cannot
// give it) unless output before the store is taken back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "stream/background_writer.h"
#include "stream/input_spool.h"

namespace tev {

// A file by its device and inode: the same file under any name or link.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
  bool empty() const { return device == 0 && inode == 0; }
};
// The file behind a descriptor, or at a path (following links); empty when
// there is none.
FileId FileIdOf(int fd);
FileId FileIdOf(const char* path);

class TextStream {
 public:
  static constexpr int kBlock = 16384;

  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  // An open stream is released without finishing its output (the blocks
  // written out so far reach the file, the tail does not).
  ~TextStream();

  // Opens the input for reading and creates the output empty.  An empty
  // output name gives the scratch output, an anonymous file in the current
  // directory (reported as "o.tmp"); the spill file, created when the
  // push-back stack first overflows, is one too (reported under spillName).
  // Neither ever has a name of its own, so both vanish however the program
  // ends (see scratch_file.h).  Returns false, with nothing left open, when
  // the input cannot be opened (nothing is created) or is empty (a named
  // output is left created and empty).  An output that is one of the
  // guarded files (the lists, the program file) is refused (fatal) before
  // anything is truncated.  Write failures on the scratch output give the
  // temporary file's message.  Every counter is reset.
  //
  // "-" names standard input (as the input) and standard output (as the
  // output).  An input that is not a regular file at its start (a pipe, a
  // FIFO, a device, standard input part read) is read as it comes, to its
  // end.  Standard output, and an output that is not a regular file, is
  // sequential: its bytes leave strictly in order, never to be taken back,
  // from where the output stands (nothing is cut).  With a
  // bounded outputReach (the bytes behind the output's end that a take-back
  // may still change, at most kMaxReach) a byte leaves once it lies that
  // far behind: when the stream waits for input, when WritePending is
  // called, when the store is full, and at Close; the last kMaxReach bytes
  // stay in the store for reading back (which may reach that far, never
  // further).  With an unbounded
  // reach the output goes to a scratch copy first and from there to the
  // output at Close.  Standard output on the terminal the screen is shown
  // on gets its bytes through the screen (DosOutput, in encoding) at Close,
  // from a line of its own: the bottom row shows the progress until then.
  //
  // An output that is the input file itself (by any name or link) edits it
  // in place: the output goes to a new anonymous file in the directory of
  // the input (links followed), and CommitInPlace puts it in the input's
  // place.  A read-only input and a directory where no file can be created
  // are refused (fatal) before anything is read.
  static constexpr std::int64_t kUnboundedReach = -1;
  static constexpr std::int64_t kMaxReach = kBlock / 2;
  bool Open(std::string_view inputName, std::string_view outputName,
            std::string_view spillName, std::span<const FileId> guarded = {},
            std::int64_t outputReach = kUnboundedReach,
            TextEncoding encoding = TextEncoding::kCp866);
  // Writes the output out, cuts the output file to its final length and
  // closes the scratch and spill files.  Does nothing when not open.  An
  // output edited in place is written out and synced, and waits for
  // CommitInPlace; the input is untouched.
  void Close();
  // After Close, for an output edited in place: the new file takes the
  // input's mode and owner and is renamed over the input (fatal when it
  // cannot be).  Does nothing for other outputs.
  void CommitInPlace();
  // True when the output edits the input in place.
  bool EditsInPlace() const { return inPlaceFile_ >= 0; }
  // The input and the output file of the latest Open (the output's is
  // empty for the scratch output).
  FileId InputId() const { return inputId_; }
  FileId OutputId() const { return outputId_; }
  // Spill files created by every stream of the process so far.
  static int SpillFilesCreated() { return spillFilesCreated_; }
  bool IsOpen() const { return open_; }
  // Writes the output blocks held pending to the output file now, each at
  // its offset.  A failed or short write is fatal ("Не записан выходной
  // файл (нет места?)"); the blocks are dropped before that is reported,
  // so the report's own WritePending finds nothing left and cannot fail
  // again.  Does nothing when none is pending (and no background write is
  // in flight).
  void WritePending();
  // From here on, until Close, the blocks that the store's filling writes
  // out (or, for a sequential output, the bytes it sends) go out from a
  // thread of the stream's own while the stream goes on, up to four stores
  // at a time from a ring of stores: for runs whose output comes faster
  // than one processor writes it.  Everything else that writes, sends or
  // reads the output (WritePending, a send while the stream waits for
  // input, reading back, the spill file, Close) waits for those first, so
  // the file is as described above at every such moment and a sequential
  // output's bytes leave in order.  A failed background write or send is
  // reported (fatal, with the message the failure would have given at
  // once) by the next write or wait.  False, with nothing changed, when the
  // output is shown on the screen or no thread or memory can be had.
  bool WriteInBackground();

  // Moves the next character (push-back stack first, then input) into the
  // output and returns it; fatal "err 1" when nothing is left.
  std::uint8_t ReadChar();
  // Appends c to the output, counting line and column.
  void WriteChar(std::uint8_t c);
  // Removes and returns the last output character; not at the start.
  std::uint8_t TakeBack();
  // Puts c in front of the text still to be read.
  void PushBack(std::uint8_t c);
  // For an input read as it comes, this may wait for more of it.
  bool AtEnd();
  bool AtStart() const;
  // n > 0: copies n characters unscanned (false when the end comes first,
  // after copying what there was); n < 0: moves back -n characters, stopping
  // quietly at the start.  Always true otherwise.
  bool Move(std::int64_t n);
  // The number of characters on the current line before the position
  // (recounted after a line feed was taken back).  Lines longer than 32767
  // characters give 32767.
  std::int16_t CurrentColumn();
  // The text around the position (up to `before` characters before it and
  // `after` after it) and how many of its characters lie before the
  // position; position, output, line and column are left as they were.
  std::string TextAround(int before, int after, int& taken);

  // ---- UTF-8 characters (the rule of base/text_encoding.h) ----
  //
  // CurrentColumn in UTF-8 characters: the current line's bytes before the
  // position decoded from the line start as one text, a sequence cut by the
  // position counting as bad bytes.  Lines of more than 32767 characters
  // give 32767.
  std::int16_t CharacterColumn();
  // The counter fed with the current line's bytes before the position:
  // feeding it the bytes that follow the position makes its Total() the
  // character column a later position on that line has.
  Utf8Counter LineCounter();
  // Move(n) by UTF-8 characters.  Forward, a character is the well-formed
  // sequence at the position, else one byte (decided by reading ahead);
  // back, the well-formed sequence ending at the position, else one byte
  // (LastUtf8CharLength).  Stops quietly at the start; false when the end
  // comes first, after copying what there was.
  bool MoveCharacters(std::int64_t n);
  // TextAround in an encoding: for kUtf8, before, after and taken count
  // characters (stepped as MoveCharacters steps) and the text is cut only
  // between them; for kCp866 it is TextAround(before, after, taken).
  std::string TextAround(int before, int after, int& taken, TextEncoding encoding);

  // 1 + the number of line feeds in the output.
  std::int64_t line = 1;

  // ---- Bulk access for the scanning loop ----
  // These let a client do many reads at once exactly as the per-character
  // moves would do them.
  //
  // The unread bytes of the input buffer, when no push-back is pending
  // (refilling an exhausted buffer first); 0 when push-back is pending or
  // nothing is left.  Move(n) with n up to that count copies them in bulk.
  std::uint32_t DirectInput(const std::uint8_t*& bytes);
  // True when the bytes DirectInput gives are the last of the input.
  bool InputEndsInBuffer() const { return inputPos_ == inputSize_; }
  // Characters that can be written before one more writes the output
  // buffer out.
  std::uint32_t RoomInBlock() const { return kBlock - outputCount_; }
  // True when the column is undetermined (a line feed was taken back): the
  // next CurrentColumn recounts.
  bool ColumnUndetermined() const { return column_ < 0; }
  // Does what reading the next count bytes of the input buffer (which are
  // bytes, from DirectInput) and moving back over them again would do, when
  // no push-back is pending and count <= RoomInBlock(): the bytes stay
  // unread, and a line feed among them leaves the column undetermined.
  void NoteLookAhead(const std::uint8_t* bytes, std::uint32_t count);
  // The bytes on the current line before the position, when the column is
  // known: CurrentColumn without the 32767 limit.
  std::int64_t LineBytesBefore() const { return column_; }
  // CurrentColumn as it was back characters ago, when the column is known
  // and the last back characters of the output hold no line feed.
  std::int16_t ColumnBack(std::uint32_t back) const {
    std::int64_t column = column_ - back;
    return column > INT16_MAX ? std::int16_t{INT16_MAX} : static_cast<std::int16_t>(column);
  }
  // TakeBack count times, dropping the characters, then WriteChar of every
  // byte of text; in bulk.
  void ReplaceTail(std::int64_t count, std::string_view text);
  // Does what Move(copy), then reading matched + lookAhead more bytes,
  // moving back over the last lookAhead of them and ReplaceTail(matched,
  // text) would do, when all of them are in the input buffer (from
  // DirectInput, no push-back pending) and copy + matched + lookAhead <=
  // RoomInBlock(): the copied and matched bytes are consumed, the look-ahead
  // stays unread, text is appended.
  // text.data() must be readable for kTextPadding bytes when text is no
  // longer; textHasFeed tells whether text holds a line feed.
  static constexpr std::uint32_t kTextPadding = 16;
  void ReplaceDirect(std::uint32_t copy, std::uint32_t matched, std::uint32_t lookAhead,
                     std::string_view text, bool textHasFeed);
  // CurrentColumn as it will be after Move(count) over the next count
  // bytes of the input buffer (which are bytes, from DirectInput), when the
  // column is known.
  std::int16_t ColumnAfterDirect(const std::uint8_t* bytes, std::uint32_t count) const {
    std::int64_t column = column_ + count;
    for (std::uint32_t k = count; k > 0; --k) {
      if (bytes[k - 1] == '\n') {
        column = count - k;
        break;
      }
    }
    return column > INT16_MAX ? std::int16_t{INT16_MAX} : static_cast<std::int16_t>(column);
  }

  // ---- Bulk replacement, for scans that work on their own copy of the input ----
  //
  // The input offset of the position: the characters of the input file
  // read into the output so far, when no push-back is pending.
  std::int64_t InputOffset() const { return inputPos_ - (inputFill_ - inputIndex_); }
  // The input file's descriptor (for reads at offsets) and its size.
  int InputHandle() const { return inputFile_; }
  // Reads count bytes at offset of the file fd (the input's descriptor or
  // a duplicate of it, on any thread); false on an error or a short file.
  static bool ReadAt(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset);
  std::int64_t InputSize() const { return inputSize_; }
  // True when ReplaceInBulk may be used: no push-back is pending, the
  // output is a regular file or sequential (bulk writes only append), and
  // the input is a regular file or spooled.
  bool CanReplaceInBulk() const {
    return open_ && pushBackCount_ == 0 && spillDepth_ == 0 &&
           (outputIsRegular_ || sequential_) && (!inputStreamed_ || spool_ != nullptr);
  }
  // True when the input is read as it comes (its size is not known).
  bool InputStreamed() const { return inputStreamed_; }
  // From here on an input read as it comes goes through a spool of
  // capacity bytes (input_spool.h; the stream's claim follows the bytes it
  // has yet to take), from which others may copy it too (Spool()).  True
  // when it does (also when it did already); false, with nothing changed,
  // for other inputs or when no spool can be made.  The spool lives until
  // Close.
  bool SpoolInput(std::size_t capacity);
  InputSpool* Spool() const { return spool_.get(); }
  // Moves the position over the next consumed characters of the input
  // without copying them, then appends size bytes of text as WriteChar
  // would (line, column, block writes).  This is what a run of attempts
  // over those characters whose output is text leaves, save that output
  // blocks such a run would write out and read back again are not written.
  void ReplaceInBulk(std::int64_t consumed, const std::uint8_t* text, std::size_t size);
  // Leaves the column undetermined, as taking a line feed back does: the
  // next CurrentColumn recounts it.
  void ForgetColumn() { column_ = kUndeterminedColumn; }
  // A recount of the column never scans the line back (which may create
  // the spill file) while the line is shorter than kScanBackLine less the
  // characters pending on the push-back stack.
  static constexpr std::int64_t kScanBackLine = kBlock;

  static constexpr int kInputChunk = 16 * kBlock;  // bytes per input read
  // Output blocks held before they are written together.
  static constexpr int kPendingBlocks = 16;

 private:
  // Line feed offsets remembered (a power of two), in a ring of twice as
  // many slots: StoreCountingLines stores a fixed number of entries per 64 bytes,
  // and the spare ones land in slots past the latest, never on a kept one.
  static constexpr std::uint32_t kFeedRing = 256;
  static constexpr std::uint32_t kFeedSlots = 2 * kFeedRing;
  static constexpr std::uint32_t kFeedSlotMask = kFeedSlots - 1;
  static constexpr std::uint32_t kOutputStore = kPendingBlocks * kBlock;

  // Column value meaning "undetermined, recount" (set when a line feed is
  // taken back).
  static constexpr std::int64_t kUndeterminedColumn = -16000;

  // Creates the output empty, refusing the input and the guarded files.
  void OpenOutput(std::span<const FileId> guarded);

  // Block-boundary work, out of line.
  std::uint8_t ReadSlow();     // push-back block from the spill file, or refill
  bool RefillInput();          // next input block; false when none is left
  void FlushOutput();          // the output tail becomes a pending block
  // WritePending without carrying the line memo; behind: the blocks may go
  // to a background write (see WriteInBackground), else they are written
  // before it returns.
  void WriteOutPending(bool behind = false);
  // Waits for the background writes in flight; fatal when one failed.
  void FinishWrites();
  [[noreturn]] void FailWriting();  // fatal, the blocks not yet written dropped
  // ---- Sequential output ----
  void OpenSequential(int fd, bool toScreen);
  void SendFinal(bool all);    // sends the bytes no take-back can reach any more
  // Frees the store of pending bytes already sent: in place, or into the
  // next store of the ring (SwitchStore) while a background send of them
  // may be in flight.
  void DropSent(bool toNextStore);
  // The end of the bytes no take-back can reach any more (all: every byte).
  std::int64_t FinalLimit(bool all) const;
  void Send(const std::uint8_t* bytes, std::size_t count);
  [[noreturn]] void FailSending(int error);  // fatal, by the failed send's errno
  void SendBehind();           // WriteOutPending(true) of a sequential output
  // The stream goes on in the next store of the ring, with count bytes
  // from from at its front.
  void SwitchStore(const std::uint8_t* from, std::uint32_t count);
  void CopyScratchToSink();    // the scratch copy of an unbounded output, at Close
  void OpenInPlace(const std::string& inputPath);
  bool AtEndSlow();
  bool StreamInput();          // RefillInput for an input read as it comes
  bool SpooledInput();         // StreamInput from the spool
  void KeepMemoAhead();
  // The last bytes (up to kLookBack) of the look-back followed by the
  // store's first end bytes, into to; their number.
  std::uint32_t LookBackBefore(std::uint32_t end, std::uint8_t* to) const;
  void ReadBackOutput();       // last written block back into the buffer
  void SpillPushBack();        // push-back buffer onto the spill file
  void CreateSpillFile();
  // Appends bytes to the output as WriteChar would, block-wise.
  void AppendToOutput(const std::uint8_t* bytes, std::uint32_t count);
  // Stores count bytes at to, the free end of the output tail, counting
  // their lines; the caller adds them to outputCount_.
  void StoreCountingLines(std::uint8_t* to, const std::uint8_t* bytes, std::uint32_t count);
  std::uint32_t NoteFeeds(std::uint64_t mask, std::int64_t at, std::uint32_t top);
  void ReleaseFiles();         // closes descriptors, removes temporary files
  void RecountColumn();        // the column from the ring, or by the scan back
  void ReplaceDirectSlow(std::uint32_t copy, std::uint32_t matched, std::uint32_t lookAhead,
                         std::string_view text);
  void ScanBackColumn();       // scans back to the line start and re-reads
  // TakeBack without the line memo's care, for take-backs that read the
  // same bytes again or have cared for the memo already.
  std::uint8_t TakeBackByte();

  // The line memo (see the top): the counter of the output line starting
  // at lineStart fed with its bytes up to end (-1: no memo).
  struct LineCount {
    std::int64_t lineStart = 0;
    std::int64_t end = -1;
    Utf8Counter counter;
  };
  // The output is about to be cut to length: the memo must not lie beyond.
  void NoteCutTo(std::int64_t length) {
    if (memo_.end > length) MemoBack(length);
  }
  void MemoBack(std::int64_t length);
  // The memo on the line starting at lineStart, counted up to at least
  // keep (at most the output length).
  void MemoOnLine(std::int64_t lineStart, std::int64_t keep);
  // The memo's line has ended at the line feed before lineStart.
  void LeaveMemoLine(std::int64_t lineStart);
  void KeepMemoLine(const LineCount& line);
  // Output bytes [from, to) wherever they are: the file, the pending
  // blocks or the tail.
  void CountOutput(Utf8Counter& counter, std::int64_t from, std::int64_t to);
  void CopyOutput(std::int64_t from, std::uint32_t count, std::uint8_t* to);
  // The output offset where the character ending at output offset at (> 0)
  // begins (LastUtf8CharLength's rule), and the bytes of count characters
  // back from the position (stopping at the start).
  std::int64_t CharacterStartBefore(std::int64_t at);
  std::int64_t CharacterBytesBack(std::int64_t count);
  std::int64_t OutputLength() const { return outputPos_ + outputCount_; }
  void NoteFeedWritten() {
    feedRing_[feedTop_++ & kFeedSlotMask] = OutputLength();
    if (feedsKnown_ < kFeedRing) ++feedsKnown_;
  }
  void NoteFeedTakenBack() {
    if (feedsKnown_ > 0) {
      --feedsKnown_;
      --feedTop_;
    }
  }

  // The column: characters written since the last line feed, or negative
  // when undetermined.
  std::int64_t column_ = 0;
  std::int64_t inputPos_ = 0;    // bytes read from the input file so far
  std::int64_t inputSize_ = 0;   // input file size taken at Open
  std::int64_t outputPos_ = 0;   // output file offset of block_[0]
  std::int64_t spillDepth_ = 0;  // pushed-back bytes in the spill file
  std::uint32_t inputIndex_ = 0;     // next unread byte of inputBuffer_ (0-based)
  std::uint32_t inputFill_ = 0;      // valid bytes in inputBuffer_
  std::uint32_t outputCount_ = 0;    // bytes in the output tail, block_
  // Bytes of the pending blocks at the front of outputStore_; they belong to
  // the file at outputPos_ - pendingBytes_, right before the tail.
  std::uint32_t pendingBytes_ = 0;
  std::uint32_t pushBackCount_ = 0;  // bytes in pushBackBuffer_; top is last
  // The first line feed of inputBuffer_ at or after the index it was
  // searched from, or inputFill_ for none; searched again when below
  // inputIndex_ or not known since the last refill.
  std::uint32_t inputFeed_ = 0;
  bool inputFeedKnown_ = false;

  int inputFile_ = -1;
  int outputFile_ = -1;
  int spillFile_ = -1;
  bool outputIsRegular_ = false;  // a regular file can be cut to length
  // The input is read as it comes (read(2)); its size is known at its end.
  bool inputStreamed_ = false;
  // Such an input, read from here on by the spool's thread (see SpoolInput).
  std::unique_ptr<InputSpool> spool_;
  // Sequential output (see Open): bytes below sentTo_ have left for good;
  // the store always begins at or before sentTo_.
  bool sequential_ = false;
  bool sendToScreen_ = false;
  bool sinkGone_ = false;        // a send failed: nothing more is sent
  bool sendsToFile_ = false;     // the sequential output is a regular file
  std::int64_t reach_ = kUnboundedReach;
  std::int64_t sentTo_ = 0;
  int sinkFile_ = -1;            // the real output behind a scratch copy
  TextEncoding encoding_ = TextEncoding::kCp866;
  // In-place editing: the new file (kept open after Close until
  // CommitInPlace; anonymous, so it vanishes at any other ending), the
  // input path it replaces and the input's mode and owner.
  int inPlaceFile_ = -1;
  std::string inputPath_;
  std::string inPlaceTarget_;
  std::uint32_t inPlaceMode_ = 0;
  std::uint32_t inPlaceOwner_ = 0;
  std::uint32_t inPlaceGroup_ = 0;
  bool outputIsScratch_ = false;
  bool spillCreated_ = false;
  bool open_ = false;
  std::string outputName_;
  std::string spillName_;
  FileId inputId_;
  FileId outputId_;
  // The messages of a failed write or read back of the output: the output
  // file's, or the temporary file's for the scratch output.
  std::string_view writeFailed_;
  std::string_view readBackFailed_;
  static inline int spillFilesCreated_ = 0;

  // Output offsets of the latest feedsKnown_ line feeds of the output, the
  // latest at feedTop_ - 1 (mod kFeedSlots); older ones are forgotten.
  std::int64_t feedRing_[kFeedSlots];
  std::uint32_t feedTop_ = 0;
  std::uint32_t feedsKnown_ = 0;

  LineCount memo_;
  // The counters of the lines before the memo's, each up to its line feed
  // (end is the line feed's offset), one after the other, the latest last.
  static constexpr std::uint32_t kMemoLines = 4;
  LineCount memoLines_[kMemoLines];
  std::uint32_t memoLineCount_ = 0;
  // The output bytes right before the store's first (lookBackCount_ of
  // them), kept when they go to the file: a step back by a character looks
  // at up to 4 bytes, which then never have to be read back.
  static constexpr std::uint32_t kLookBack = 4;
  std::uint8_t lookBack_[kLookBack] = {};
  std::uint32_t lookBackCount_ = 0;

  std::uint8_t inputBuffer_[kInputChunk];
  // The output store: outputStore_, or with background writes one of a
  // ring of stores (storeIndex_ 0 is outputStore_, the others lie in
  // spareStores_), the others written out meanwhile.
  std::unique_ptr<BackgroundWriter> writer_;
  std::unique_ptr<std::uint8_t[]> spareStores_;
  std::uint8_t* store_ = outputStore_;
  int storeIndex_ = 0;
  // The output tail: the 16384-byte block of the store after the pending
  // blocks (store_ + pendingBytes_).
  std::uint8_t* block_ = outputStore_;
  std::uint8_t outputStore_[kOutputStore];
  std::uint8_t pushBackBuffer_[kBlock];
};

// ---- Per-character fast paths ----

inline void TextStream::WriteChar(std::uint8_t c) {
  if (c == '\n') {
    NoteFeedWritten();
    column_ = 0;
    ++line;
  } else if (column_ >= 0) {
    ++column_;
  }
  if (outputCount_ == static_cast<std::uint32_t>(kBlock)) FlushOutput();
  block_[outputCount_++] = c;
}

inline std::uint8_t TextStream::ReadChar() {
  std::uint8_t c;
  if (pushBackCount_ > 0) {
    c = pushBackBuffer_[--pushBackCount_];
  } else if (spillDepth_ == 0 && inputIndex_ < inputFill_) {
    c = inputBuffer_[inputIndex_++];
  } else {
    c = ReadSlow();
  }
  WriteChar(c);
  return c;
}

// The common case inline: no line feed in the bytes or the text, and room
// for them in the output buffer.  Up to 16 bytes each are copied as one
// 16-byte block (the buffers' bytes beyond the counts are free to
// overwrite and to read), which beats calling memcpy for a few bytes.
inline void TextStream::ReplaceDirect(std::uint32_t copy, std::uint32_t matched,
                                      std::uint32_t lookAhead, std::string_view text,
                                      bool textHasFeed) {
  const auto size = static_cast<std::uint32_t>(text.size());
  if (!inputFeedKnown_ || inputFeed_ < inputIndex_ ||
      textHasFeed || text.size() > kTextPadding || copy > 16 ||
      inputIndex_ + 16 > static_cast<std::uint32_t>(kInputChunk) ||
      outputCount_ + 16 + kTextPadding > static_cast<std::uint32_t>(kBlock)) {
    ReplaceDirectSlow(copy, matched, lookAhead, text);
    return;
  }
  const std::uint32_t feed = inputFeed_ - inputIndex_;  // of the next line feed
  if (feed < copy) {
    // One line feed in the copy, none after it up to the look-ahead's end:
    // the copy starts a new line.
    std::uint32_t k = feed + 1;
    while (k < copy + matched + lookAhead && inputBuffer_[inputIndex_ + k] != '\n') ++k;
    if (k < copy + matched + lookAhead) {
      ReplaceDirectSlow(copy, matched, lookAhead, text);
      return;
    }
    feedRing_[feedTop_++ & kFeedSlotMask] = OutputLength() + feed;
    if (feedsKnown_ < kFeedRing) ++feedsKnown_;
    ++line;
    column_ = copy - feed - 1;
  } else if (feed < copy + matched + lookAhead || column_ < 0) {
    ReplaceDirectSlow(copy, matched, lookAhead, text);
    return;
  } else {
    column_ += copy;
  }
  std::uint8_t* out = block_ + outputCount_;
  std::memcpy(out, inputBuffer_ + inputIndex_, 16);
  std::memcpy(out + copy, text.data(), kTextPadding);
  inputIndex_ += copy + matched;
  outputCount_ += copy + size;
  column_ += size;
}

inline std::uint8_t TextStream::TakeBack() {
  NoteCutTo(OutputLength() - 1);
  return TakeBackByte();
}

inline std::uint8_t TextStream::TakeBackByte() {
  if (outputCount_ == 0) ReadBackOutput();
  std::uint8_t c = block_[--outputCount_];
  if (c == '\n') {
    NoteFeedTakenBack();
    --line;
    column_ = kUndeterminedColumn;
  } else if (column_ >= 0) {
    --column_;
  }
  return c;
}

inline void TextStream::PushBack(std::uint8_t c) {
  if (pushBackCount_ == static_cast<std::uint32_t>(kBlock)) SpillPushBack();
  pushBackBuffer_[pushBackCount_++] = c;
}

inline bool TextStream::AtEnd() {
  if (inputIndex_ < inputFill_ || pushBackCount_ > 0 || spillDepth_ > 0) return false;
  return inputPos_ == inputSize_ || (inputStreamed_ && AtEndSlow());
}

inline bool TextStream::AtStart() const { return outputPos_ == 0 && outputCount_ == 0; }

inline std::int16_t TextStream::CurrentColumn() {
  if (column_ < 0) RecountColumn();
  return column_ > INT16_MAX ? std::int16_t{INT16_MAX} : static_cast<std::int16_t>(column_);
}

}  // namespace tev
