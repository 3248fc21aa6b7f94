// The list parser: an 18-state machine fed one character at a time from
// the text stream (the runs of a search or replacement text taken at
// once, and a line holding a rule of the plainest form taken whole).
// Search text characters go into the trie, or are gathered in the rules
// for a trie laid out at the list's end; the rest of a rule is kept in the
// working fields and attached when the rule's line ends.  A large list's
// leading plain lines are read by threads, in pieces of the file, before
// the machine goes on from where they end.  Whether the list's lines end
// with LF alone is found once, by looking for a CR in the whole file
// before parsing.
#include "rules/list_parser.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/conversions.h"
#include "base/failure.h"
#include "base/heap.h"
#include "base/helper_crew.h"
#include "base/processors.h"
#include "base/shown_text.h"
#include "rules/pattern_trie.h"
#include "rules/replacement_rule.h"
#include "rules/texts.h"
#include "stream/text_stream.h"
#include "stream/texts.h"

namespace tev {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

enum State : int {
  kLineStart = 0,
  kAfterFirstDelimiter = 1,
  kAfterTwoDelimiters = 2,
  kSearchText = 3,
  kReplacementText = 4,
  kAfterPrefix = 5,
  kAfterPrefixDigit = 6,
  kAfterClosingDelimiter = 7,
  kAfterQuestionBrace = 8,
  kAfterConditionVariable = 9,
  kAfterCr = 10,
  kSkipping = 11,
  kQuestionText = 12,
  kMessageText = 13,
  kAfterGroup = 14,
  kAfterBrace = 15,
  kAfterConditionBar = 16,
  kComment = 17,
};

bool IsDecimalDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Appends one character to a text of at most kMaxText characters; a full
// text drops it.
void AppendChar(std::string& text, std::uint8_t c) {
  if (text.size() < kMaxText) text.push_back(static_cast<char>(c));
}

// Any number of "+" and "-" signs, each "-" negating what follows, then
// decimal digits accumulated in signed 32-bit arithmetic that wraps.  The
// first byte after the digits is stepped back.  The signs are counted in a
// loop, so a long run of them costs no stack.
std::int32_t ReadNumber(TextStream& stream) {
  bool negative = false;
  for (;;) {
    if (stream.AtEnd()) return 0;
    std::uint8_t c = stream.ReadChar();
    if (c == '-') {
      negative = !negative;
      continue;
    }
    if (c == '+') continue;
    std::uint32_t value = 0;
    while (IsDecimalDigit(c)) {
      value = value * 10u + static_cast<std::uint32_t>(c - '0');
      if (stream.AtEnd()) return static_cast<std::int32_t>(negative ? 0u - value : value);
      c = stream.ReadChar();
    }
    stream.Move(-1);
    return static_cast<std::int32_t>(negative ? 0u - value : value);
  }
}

// What a rule's label is made from: the line it is labelled with and
// whether the list's end ended it.
struct LabelKey {
  std::int64_t line;
  bool atEnd;
  std::uint64_t Packed() const { return static_cast<std::uint64_t>(line) * 2u + (atEnd ? 1u : 0u); }
  static LabelKey Unpacked(std::uint64_t key) {
    return {static_cast<std::int64_t>(key / 2u), (key & 1u) != 0};
  }
};

// A line of the plainest form at bytes[0, count): "/search/replacement/"
// and the line's end right after it (CR LF, or LF in a list without CR).
// Neither text may hold the delimiter, the code prefix, a CR or an LF, and
// the search text is not empty (two delimiters begin a comment or name a
// line prefix).  The parts are offsets into bytes; lineEnd is one past the
// LF.
struct PlainLine {
  std::uint32_t searchEnd = 0;  // the search text is [1, searchEnd)
  std::uint32_t replacementBegin = 0;
  std::uint32_t replacementEnd = 0;
  std::uint32_t lineEnd = 0;
};

bool ReadPlainLine(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t codePrefix,
                   bool feedEndsLines, PlainLine& line) {
  if (count == 0 || bytes[0] < 0x20) return false;
  const std::uint8_t delimiter = bytes[0];
  auto textEnd = [&](std::uint32_t i) {
    while (i < count && bytes[i] != delimiter && bytes[i] != codePrefix && bytes[i] != kCr &&
           bytes[i] != kLf) {
      ++i;
    }
    return i < count && bytes[i] == delimiter ? i : count;
  };
  line.searchEnd = textEnd(1);
  if (line.searchEnd == 1 || line.searchEnd == count) return false;
  line.replacementBegin = line.searchEnd + 1;
  line.replacementEnd = textEnd(line.replacementBegin);
  if (line.replacementEnd == count) return false;
  std::uint32_t feed = line.replacementEnd + 1;
  if (!feedEndsLines) {
    if (feed >= count || bytes[feed] != kCr) return false;
    ++feed;
  }
  if (feed >= count || bytes[feed] != kLf) return false;
  line.lineEnd = feed + 1;
  return true;
}

// Lists from this size on have their leading lines read by threads, as
// many as the processors allow, in pieces of at least kLeastPiece bytes:
// four for each thread and at most kMostPieces, so that the pieces read at
// once hold a quarter of the list at most.  A piece's last line may go on
// for up to kPieceOverlap bytes beyond it.
constexpr std::int64_t kLeastForPieces = std::int64_t{1} << 18;
constexpr std::int64_t kLeastPiece = std::int64_t{1} << 16;
constexpr std::int64_t kPiecesPerThread = 4;
constexpr std::int64_t kMostPieces = 64;
constexpr std::int64_t kPieceOverlap = std::int64_t{1} << 16;

// What a thread reads of one piece [from, to) of a list, from the file
// itself: the lines that begin in it, as far as each is of the plainest
// forms a line at a line's start can take (a plain rule, a comment, bytes
// below 0x20, which the parser skips there).  The first piece's lines begin
// at 0, another's after the first line feed at or after from, so that a
// piece whose lines all are of those forms ends where the next begins.
struct Piece {
  std::int64_t from = 0;
  std::int64_t to = 0;
  // Found by the first reading:
  std::int64_t begin = -1;  // the first line's start; -1: none found
  std::int64_t end = 0;     // where the lines read stop
  std::int64_t feeds = 0;   // line feeds in [begin, end)
  bool whole = false;       // every line that begins in the piece was read
  std::size_t rules = 0;
  std::size_t searchBytes = 0;
  // For the second, which fills the rules in: where they go.
  std::size_t firstRule = 0;
  std::size_t searchAt = 0;
  std::int64_t line = 0;  // of the first line
  TextPool texts{TextPool::Charging::kUncharged};
  bool filled = false;  // the second reading filled in every rule found
};

// Reads a piece into buffer (which holds its bytes and the overlap), the
// first time to find its lines and count its rules, the second time (set
// given) to fill them into the set's plain room.  The second reading stops
// where the first stopped, and at the room's end, should the list have
// changed meanwhile.  (The pool cuts each replacement at kMaxText.)
void ReadPiece(int fd, std::int64_t size, std::uint8_t codePrefix, bool feedEndsLines,
               Piece& piece, RuleSet* set, ByteBuffer& buffer) {
  const std::int64_t readEnd = std::min(size, piece.to + kPieceOverlap);
  const auto count = static_cast<std::size_t>(readEnd - piece.from);
  std::uint8_t* const bytes = buffer.data();
  if (count > buffer.size() || !TextStream::ReadAt(fd, bytes, count, piece.from)) return;
  // The first position after a line feed at or after at, -1 when the bytes
  // read hold none.
  auto lineAfter = [&](std::int64_t at) -> std::int64_t {
    const std::uint8_t* start = bytes + (at - piece.from);
    const void* feed = std::memchr(start, kLf, static_cast<std::size_t>(readEnd - at));
    if (feed == nullptr) return -1;
    return at + (static_cast<const std::uint8_t*>(feed) - start) + 1;
  };
  std::int64_t at = 0;
  std::int64_t limit = 0;
  std::int64_t stop = -1;
  if (set == nullptr) {
    at = piece.from == 0 ? 0 : lineAfter(piece.from);
    if (at < 0) return;
    piece.begin = at;
    // Where the next piece's lines begin; -1 when that lies beyond the
    // bytes read (the lines then go as far as they fit).
    stop = piece.to >= size ? size : lineAfter(piece.to);
    limit = stop < 0 ? readEnd : stop;
  } else {
    at = piece.begin;
    limit = piece.end;
  }
  std::int64_t feeds = 0;
  std::size_t rules = 0;
  std::size_t searchBytes = 0;
  while (at < limit) {
    const std::uint8_t* line = bytes + (at - piece.from);
    const auto left = static_cast<std::uint32_t>(std::min<std::int64_t>(readEnd - at, 0x7FFFFFFF));
    if (line[0] < 0x20) {
      if (line[0] == kLf) ++feeds;
      ++at;
      continue;
    }
    PlainLine plain;
    if (ReadPlainLine(line, left, codePrefix, feedEndsLines, plain)) {
      const std::string_view search(reinterpret_cast<const char*>(line) + 1, plain.searchEnd - 1);
      if (set != nullptr) {
        if (rules == piece.rules || searchBytes + search.size() > piece.searchBytes) break;
        const std::string_view replacement(
            reinterpret_cast<const char*>(line) + plain.replacementBegin,
            plain.replacementEnd - plain.replacementBegin);
        set->SetPlain(piece.firstRule + rules, piece.searchAt + searchBytes, search, replacement,
                      LabelKey{piece.line + feeds, false}.Packed(), piece.texts);
      }
      ++rules;
      searchBytes += search.size();
      ++feeds;
      at += plain.lineEnd;
      continue;
    }
    // Three delimiters begin a comment, which the line feed ends.
    if (left >= 3 && line[1] == line[0] && line[2] == line[0]) {
      const void* feed = std::memchr(line + 3, kLf, left - 3);
      if (feed == nullptr) break;
      ++feeds;
      at += static_cast<const std::uint8_t*>(feed) - line + 1;
      continue;
    }
    break;
  }
  if (set != nullptr) {
    piece.filled = rules == piece.rules && searchBytes == piece.searchBytes;
    return;
  }
  piece.end = at;
  piece.whole = at == stop;
  piece.feeds = feeds;
  piece.rules = rules;
  piece.searchBytes = searchBytes;
}

class ListParser {
 public:
  ListParser(std::string_view name, const ListOptions& options, TextStream& stream,
             RuleSet& rules)
      : name_(name),
        directory_(options.directory),
        stream_(stream),
        rules_(rules),
        trie_(rules.trie()),
        codePrefix_(options.codePrefix),
        encoding_(options.encoding) {}

  FileId Run() {
    Open();
    feedEndsLines_ = !HoldsCr();
    const FileId list = stream_.InputId();
    trie_.ResetCursor();
    // A list loaded into an empty set with the heap unlimited gathers its
    // search texts and lays them into the trie at its end.  Where the heap
    // has a capacity the texts go into the trie as they come, so that a
    // shortage is met at the same rule.  Whatever ends the list, the texts
    // gathered so far are laid first: a duplicate before the end, or
    // before an error, is the error to report, as it is for texts that go
    // in as they come.
    if (rules_.Count() == 0 && trie_.NodeCount() == 1 &&
        heap::LargestFree() == heap::kUnlimited) {
      rules_.BeginGathering();
    }
    try {
      if (rules_.Gathering() && stream_.InputSize() >= kLeastForPieces) TakePlainLines();
      while (!stream_.AtEnd()) {
        if (state_ == kLineStart && TakePlainRule()) continue;
        if (state_ == kSearchText || state_ == kReplacementText) TakeTextRun();
        if (!stream_.AtEnd()) Step(stream_.ReadChar());
      }
      EndOfFile();
    } catch (...) {
      if (rules_.Gathering()) LayGathered();
      throw;
    }
    if (rules_.Gathering()) LayGathered();
    stream_.Close();
    return list;
  }

 private:
  // The name as passed, then behind the list directory.
  void Open() {
    if (stream_.Open(name_, "", "t.tmp")) return;
    std::string inDirectory = directory_;
    inDirectory.append(name_);
    if (stream_.Open(inDirectory, "", "t.tmp")) return;
    throw Failure::ListError(ShownText{std::string(rule_texts::kOpenFailed.view())},
                             JoinWithName("", name_));
  }

  // Whether the list file holds a CR, read at its offsets (the stream's
  // position is left alone).  A failed read is the stream's input failure.
  bool HoldsCr() const {
    std::uint8_t chunk[TextStream::kBlock];
    const std::int64_t size = stream_.InputSize();
    for (std::int64_t at = 0; at < size;) {
      const auto count = static_cast<std::size_t>(
          std::min<std::int64_t>(size - at, TextStream::kBlock));
      if (!TextStream::ReadAt(stream_.InputHandle(), chunk, count, at)) {
        throw Failure::Fatal(stream_texts::kInputReadFailed);
      }
      if (std::memchr(chunk, kCr, count) != nullptr) return true;
      at += static_cast<std::int64_t>(count);
    }
    return false;
  }

  // In a list without CR, an LF where a CR would begin the line end.
  bool EndsLine(std::uint8_t ch) const { return ch == kLf && feedEndsLines_; }
  void EndRuleAtLineEnd() {
    // The rule ended by the LF of a CR LF: the line that LF ends (it has
    // already raised the stream's line).
    EndRule(LabelKey{stream_.line - 1, false});
    state_ = kLineStart;
  }

  // In a search or replacement text, the bytes up to the next delimiter
  // or line prefix in the stream's input buffer are taken at once, as
  // Step would take them one by one.
  void TakeTextRun() {
    const std::uint8_t* bytes = nullptr;
    const std::uint32_t count = stream_.DirectInput(bytes);
    std::uint32_t run = 0;
    while (run < count && bytes[run] != delimiter_ && bytes[run] != linePrefix_) ++run;
    if (run == 0) return;
    if (state_ == kReplacementText) {
      const std::size_t room = kMaxText - std::min(replacement_.size(), kMaxText);
      replacement_.append(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(run, room));
    } else if (rules_.Gathering()) {
      rules_.Gather(bytes, run);
    } else {
      for (std::uint32_t i = 0; i < run; ++i) trie_.InsertChar(bytes[i]);
    }
    stream_.Move(run);
  }

  // A large list's leading lines of the plainest forms are read by
  // threads at once, each a piece of the list (ReadPiece).  The pieces are
  // taken in order as far as every line before them was of those forms:
  // room is made in the set for their rules, the threads read the pieces
  // again to fill their rules in, and the stream moves over the lines they
  // came from, as the parser would have moved over them.  It goes on from
  // there.
  void TakePlainLines() {
    const std::int64_t size = stream_.InputSize();
    const std::int64_t processors = UsableProcessors();
    if (processors < 2) return;
    const std::int64_t count =
        std::min<std::int64_t>({kPiecesPerThread * processors, size / kLeastPiece, kMostPieces});
    if (count < 2) return;
    const auto threadCount = static_cast<std::size_t>(std::min(processors, count));
    // Each thread's buffer, made here: what the threads free would stay
    // with them, and the loading that follows reuses what this one frees.
    std::vector<ByteBuffer> buffers(threadCount);
    for (ByteBuffer& buffer : buffers) {
      buffer.resize(static_cast<std::size_t>(size / count + 1 + kPieceOverlap));
    }
    std::vector<Piece> pieces(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
      pieces[static_cast<std::size_t>(k)].from = size * k / count;
      pieces[static_cast<std::size_t>(k)].to = size * (k + 1) / count;
    }
    const int fd = stream_.InputHandle();
    const std::uint8_t codePrefix = codePrefix_;
    const bool feedEndsLines = feedEndsLines_;
    // Both readings take the pieces in turn, on this thread and the
    // crew's, each thread with a buffer of its own; between them this one
    // makes the room for the pieces taken.
    std::atomic<std::size_t> nextFirst{0};
    auto readFirst = [&](std::size_t thread) {
      for (std::size_t k; (k = nextFirst.fetch_add(1)) < pieces.size();) {
        ReadPiece(fd, size, codePrefix, feedEndsLines, pieces[k], nullptr, buffers[thread]);
      }
    };
    {
      HelperWork reading(threadCount, readFirst);
      readFirst(0);
      reading.Finish();
    }
    std::size_t taken = 0;
    std::int64_t end = 0;
    std::int64_t line = 1;
    std::size_t rules = 0;
    std::size_t searchBytes = 0;
    for (Piece& piece : pieces) {
      if (piece.begin != end) break;
      piece.firstRule = rules;
      piece.searchAt = searchBytes;
      piece.line = line;
      rules += piece.rules;
      searchBytes += piece.searchBytes;
      line += piece.feeds;
      end = piece.end;
      ++taken;
      if (!piece.whole) break;
    }
    if (end == 0) return;
    const std::size_t searchAt = rules_.MakePlainRoom(rules, searchBytes);
    for (std::size_t k = 0; k < taken; ++k) pieces[k].searchAt += searchAt;
    std::atomic<std::size_t> nextSecond{0};
    auto readSecond = [&](std::size_t thread) {
      for (std::size_t k; (k = nextSecond.fetch_add(1)) < taken;) {
        ReadPiece(fd, size, codePrefix, feedEndsLines, pieces[k], &rules_, buffers[thread]);
      }
    };
    {
      HelperWork filling(std::min(threadCount, taken), readSecond);
      readSecond(0);
      filling.Finish();
    }
    for (std::size_t k = 0; k < taken; ++k) {
      // A list that changed between the readings, or could not be read
      // again, leaves rules of the room unfilled: the room goes, and the
      // parser reads the whole list as the stream gives it.
      if (!pieces[k].filled) {
        rules_.DropPlainRoom();
        return;
      }
    }
    for (std::size_t k = 0; k < taken; ++k) rules_.AdoptPlainTexts(pieces[k].texts);
    stream_.Move(end);
  }

  // At a line's start, a rule of the plainest form (ReadPlainLine) taken
  // whole from the stream's input buffer, with the very effects Step has
  // on it one character at a time.  Most lines of a large list are of that
  // form.  False, with nothing taken, for any other line, and for one that
  // the buffer does not hold to its end.
  bool TakePlainRule() {
    const std::uint8_t* bytes = nullptr;
    const std::uint32_t count = stream_.DirectInput(bytes);
    PlainLine line;
    if (!ReadPlainLine(bytes, count, codePrefix_, feedEndsLines_, line)) return false;
    BeginRule(bytes[0]);
    if (rules_.Gathering()) {
      rules_.Gather(bytes + 1, line.searchEnd - 1);
    } else {
      for (std::uint32_t i = 1; i < line.searchEnd; ++i) trie_.InsertChar(bytes[i]);
    }
    replacement_.assign(reinterpret_cast<const char*>(bytes) + line.replacementBegin,
                        std::min<std::size_t>(line.replacementEnd - line.replacementBegin, kMaxText));
    CloseReplacement();
    stream_.Move(line.lineEnd);
    EndRule(LabelKey{stream_.line - 1, false});
    return true;
  }

  void StepBack() { stream_.Move(-1); }
  void Insert(std::uint8_t c) {
    if (rules_.Gathering()) {
      rules_.Gather(c);
    } else {
      trie_.InsertChar(c);
    }
  }
  void Append(std::uint8_t c) { AppendChar(replacement_, c); }
  // Insert into the search text (returnState 3) or append to the replacement.
  void Emit(std::uint8_t c) {
    if (returnState_ == kSearchText) {
      Insert(c);
    } else {
      Append(c);
    }
  }
  std::uint8_t Byte(std::uint8_t secondDigit) const {
    return static_cast<std::uint8_t>(HexDigitValue(firstDigit_) * 16 +
                                     HexDigitValue(secondDigit));
  }

  void BeginRule(std::uint8_t ch) {
    resumeOffset_ = 0;
    conditionOp_ = ' ';
    replacement_.clear();
    linePrefix_ = codePrefix_;
    delimiter_ = ch;
  }

  void CloseReplacement() {
    resumeOffset_ = 0;
    confirmMode_ = ' ';
    questionText_.clear();
    messageText_.clear();
  }

  // The rule's label is made from its key only for the error that shows
  // it (a large list would spend much of its loading on labels otherwise).
  void EndRule(LabelKey key) {
    if (rules_.Gathering()) {
      rules_.AttachGathered(replacement_, resumeOffset_, conditionValue_,
                            static_cast<char>(conditionOp_), static_cast<char>(confirmMode_),
                            questionText_, messageText_, key.Packed());
      return;
    }
    const bool duplicate = rules_.trie().RuleOf(rules_.trie().current()) != PatternTrie::kNoRule;
    rules_.Attach(replacement_, resumeOffset_, conditionValue_, static_cast<char>(conditionOp_),
                  static_cast<char>(confirmMode_), questionText_, messageText_,
                  duplicate ? LabelOf(key) : ShownText{});
  }

  // A rule ended by a line end is labelled with the list name and its
  // line, the last rule ended by the list's end with its line alone.
  ShownText LabelOf(LabelKey key) const {
    if (key.atEnd) return ShownText{JoinCut({rule_texts::kLineAtEnd, IntegerToText(key.line)})};
    return JoinWithName("", name_, JoinCut({rule_texts::kLineInList, IntegerToText(key.line)}));
  }

  // Lays the gathered texts into the trie; a duplicate among them is the
  // list error that names the second rule.
  void LayGathered() {
    if (std::optional<std::uint64_t> duplicate = rules_.LayGathered()) {
      throw Failure::ListError(ShownText{std::string(rule_texts::kDuplicate.view())},
                               LabelOf(LabelKey::Unpacked(*duplicate)));
    }
  }

  void Step(std::uint8_t ch) {
    switch (state_) {
      case kLineStart:
        if (ch < 0x20) return;
        BeginRule(ch);
        state_ = kAfterFirstDelimiter;
        return;
      case kAfterFirstDelimiter:
        if (ch == delimiter_) {
          state_ = kAfterTwoDelimiters;
        } else {
          StepBack();
          state_ = kSearchText;
        }
        return;
      case kAfterTwoDelimiters:
        if (ch == delimiter_) {
          state_ = kComment;
        } else {
          linePrefix_ = ch;
          state_ = kSearchText;
        }
        return;
      case kSearchText:
        if (ch == delimiter_) {
          state_ = kReplacementText;
        } else if (ch == linePrefix_) {
          returnState_ = kSearchText;
          state_ = kAfterPrefix;
        } else {
          Insert(ch);
        }
        return;
      case kReplacementText:
        if (ch == delimiter_) {
          CloseReplacement();
          state_ = kAfterClosingDelimiter;
        } else if (ch == linePrefix_) {
          returnState_ = kReplacementText;
          state_ = kAfterPrefix;
        } else {
          Append(ch);
        }
        return;
      case kAfterPrefix:
        if (HexDigitValue(ch) >= 0) {
          firstDigit_ = ch;
          state_ = kAfterPrefixDigit;
        } else {
          Emit(linePrefix_);
          Emit(ch);
          state_ = returnState_;
        }
        return;
      case kAfterPrefixDigit:
        if (HexDigitValue(ch) >= 0) {
          Emit(Byte(ch));
        } else {
          Emit(linePrefix_);
          Emit(firstDigit_);
          Emit(ch);
        }
        state_ = returnState_;
        return;
      case kAfterClosingDelimiter:
        ReadOffset(ch);
        return;
      case kAfterQuestionBrace:
        if (UpperAscii(ch) == 'N' || UpperAscii(ch) == 'Y') {
          confirmMode_ = UpperAscii(ch);
        } else {
          confirmMode_ = 'Y';
          StepBack();
        }
        state_ = kQuestionText;
        return;
      case kAfterConditionVariable:
        ReadCondition(ch);
        return;
      case kAfterCr:
        if (ch == kLf) EndRuleAtLineEnd();
        return;
      case kSkipping:
        if (EndsLine(ch)) {
          EndRuleAtLineEnd();
        } else if (ch == kCr) {
          state_ = kAfterCr;
        } else if (ch == '{') {
          state_ = kAfterBrace;
        }
        return;
      case kQuestionText:
        GroupText(ch, questionText_);
        return;
      case kMessageText:
        GroupText(ch, messageText_);
        return;
      case kAfterGroup:
        if (EndsLine(ch)) {
          EndRuleAtLineEnd();
        } else if (ch == '{') {
          state_ = kAfterBrace;
        } else if (ch == kCr) {
          state_ = kAfterCr;
        } else if (ch > 0x20) {
          state_ = kSkipping;
        }
        return;
      case kAfterBrace:
        if (ch == '?') {
          state_ = kAfterQuestionBrace;
        } else if (ch == '!') {
          state_ = kMessageText;
        } else if (ch == '|') {
          state_ = kAfterConditionBar;
        } else {
          state_ = kSkipping;
        }
        return;
      case kAfterConditionBar:
        if (ch != 'x' && ch != 'X') ErrorHere(rule_texts::kConditionVariableError);
        state_ = kAfterConditionVariable;
        return;
      case kComment:
        if (ch == kLf) state_ = kLineStart;
        return;
    }
    ErrorHere(rule_texts::kAutomatError);
  }

  // The first byte after the closing delimiter: the offset forms.
  void ReadOffset(std::uint8_t ch) {
    if (ch == '{') {
      StepBack();
      resumeOffset_ = 0;
    } else if (ch == '[') {
      // The offset from the replacement's end: in a UTF-8 run offsets count
      // characters, and so does the replacement's length here.
      auto length = static_cast<std::uint32_t>(CharacterCount(replacement_, encoding_));
      auto number = static_cast<std::uint32_t>(ReadNumber(stream_));
      resumeOffset_ = static_cast<std::int32_t>(number - length);
    } else if (ch == ']') {
      resumeOffset_ = ReadNumber(stream_);
    } else if (ch == '+' || ch == '-' || IsDecimalDigit(ch)) {
      StepBack();
      resumeOffset_ = ReadNumber(stream_);
    } else {
      StepBack();
      resumeOffset_ = 0;
      state_ = kSkipping;
      return;
    }
    state_ = kAfterGroup;
  }

  // After "{|x": the operator, the number and the closing brace.  The
  // brace is read without an end test, so a list ending here meets the
  // stream's own read-past-end error.
  void ReadCondition(std::uint8_t ch) {
    if (ch != '#' && ch != '<' && ch != '=' && ch != '>') {
      ErrorHere(rule_texts::kConditionError);
    }
    conditionOp_ = ch;
    conditionValue_ = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(ReadNumber(stream_)) & 0xFFFFu));
    if (stream_.ReadChar() != '}') ErrorHere(rule_texts::kConditionError);
    state_ = kAfterGroup;
  }

  // The text of a "{?" or "{!" group, ended by "}" or by the line end.
  void GroupText(std::uint8_t ch, std::string& text) {
    if (EndsLine(ch)) {
      EndRuleAtLineEnd();
    } else if (ch == '}') {
      state_ = kAfterGroup;
    } else if (ch == kCr) {
      state_ = kAfterCr;
    } else {
      AppendChar(text, ch);
    }
  }

  void EndOfFile() {
    switch (state_) {
      case kLineStart:
      case kComment:
        return;
      case kAfterClosingDelimiter:
      case kSkipping:
      case kAfterGroup:
        EndRule(LabelKey{stream_.line, true});
        return;
      default:
        throw Failure::ListError(ShownText{std::string(rule_texts::kLastRuleBroken.view())},
                                 JoinWithName("", name_));
    }
  }

  // A list error at the stream's position: "<list> стр.<line> кол.<col> - "
  // and the message; the column counts characters of the list's encoding.
  [[noreturn]] void ErrorHere(std::string_view message) {
    std::string column = IntegerToText(encoding_ == TextEncoding::kUtf8
                                           ? stream_.CharacterColumn()
                                           : stream_.CurrentColumn());
    throw Failure::ListError(
        JoinWithName("", name_,
                     JoinCut({rule_texts::kLineLabel, IntegerToText(stream_.line),
                              rule_texts::kColumnLabel, column, " - "})),
        ShownText{std::string(message)});
  }

  std::string name_;
  std::string directory_;
  TextStream& stream_;
  RuleSet& rules_;
  PatternTrie& trie_;
  std::uint8_t codePrefix_;
  TextEncoding encoding_;
  bool feedEndsLines_ = false;  // the list holds no CR: LF alone ends its lines

  int state_ = kLineStart;
  std::uint8_t delimiter_ = 0;
  std::uint8_t linePrefix_ = 0;
  int returnState_ = kSearchText;
  std::uint8_t firstDigit_ = 0;
  std::string replacement_;
  std::int32_t resumeOffset_ = 0;
  std::uint8_t confirmMode_ = ' ';
  std::string questionText_;
  std::string messageText_;
  std::uint8_t conditionOp_ = ' ';
  std::int16_t conditionValue_ = 0;
};

}  // namespace

FileId LoadReplacementList(std::string_view name, const ListOptions& options,
                           TextStream& stream, RuleSet& rules) {
  return ListParser(name, options, stream, rules).Run();
}

}  // namespace tev
