// The text stream under arbitrary sequences of its operations, compared
// after every step with a plain model: the output text, the text still to be
// read (push-back stack in front of the rest of the input) and the positions
// of the output's line feeds.  The UTF-8 operations (character column and
// line counter, moves and text around by characters) are read the model's
// way: each line decoded from its start with base/text_encoding.h.
//
// Decoding of the bytes: a pattern length byte and a repeat byte make the
// input (the pattern repeated, up to about 250 KB, so that the 16384-byte
// blocks of the input, output and spill files are crossed); the rest is a
// sequence of operations with their arguments.  A repeat operation applies
// the following operation up to 65536 times.  The model's work is bounded
// (kModelWork): its character columns decode the whole line every time, so
// a long line counted 65536 times would keep one input for minutes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "fuzz_support.h"
#include "stream/text_stream.h"

namespace {

using namespace tev;
using namespace tev::fuzz;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Next16() { return static_cast<std::uint16_t>(Next() << 8 | Next()); }
  // Mostly line feeds, carriage returns, letters and the bytes of a
  // two-byte UTF-8 letter; now and then any byte.
  std::uint8_t NextChar() {
    static constexpr std::uint8_t kCommon[] = {'a', 'b', '\n', '\r', 'a', '\n', 0xE0, 0xD0, 0xB6};
    std::uint8_t b = Next();
    return b < 224 ? kCommon[b % sizeof kCommon] : static_cast<std::uint8_t>(b * 7);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// What the stream should hold.
struct Model {
  std::string output;
  std::deque<std::uint8_t> pending;     // front: the next character to read
  std::vector<std::size_t> lineFeeds;   // offsets of the output's line feeds

  bool AtEnd() const { return pending.empty(); }
  bool AtStart() const { return output.empty(); }
  std::int64_t Line() const { return 1 + static_cast<std::int64_t>(lineFeeds.size()); }
  std::int16_t Column() const {
    std::size_t start = lineFeeds.empty() ? 0 : lineFeeds.back() + 1;
    std::size_t column = output.size() - start;
    return static_cast<std::int16_t>(column > 32767 ? 32767 : column);
  }
  void Write(std::uint8_t c) {
    if (c == '\n') lineFeeds.push_back(output.size());
    output.push_back(static_cast<char>(c));
  }
  std::uint8_t Read() {
    std::uint8_t c = pending.front();
    pending.pop_front();
    Write(c);
    return c;
  }
  std::uint8_t TakeBack() {
    auto c = static_cast<std::uint8_t>(output.back());
    output.pop_back();
    if (c == '\n') lineFeeds.pop_back();
    return c;
  }
  std::string_view LineText() const {
    std::size_t start = lineFeeds.empty() ? 0 : lineFeeds.back() + 1;
    return std::string_view(output).substr(start);
  }
  std::int64_t CharacterColumn() const {
    return static_cast<std::int64_t>(CharacterCount(LineText(), TextEncoding::kUtf8));
  }
  // The next count bytes still to be read (fewer at the end).
  std::string Ahead(std::size_t count) const {
    const auto held = static_cast<std::ptrdiff_t>(std::min(count, pending.size()));
    return std::string(pending.begin(), pending.begin() + held);
  }
};

enum Op : std::uint8_t {
  kRead, kWrite, kTakeBack, kPushBack, kUnread, kMove, kColumn, kAround, kRepeat, kReadPastEnd,
  kCharacterColumn, kMoveCharacters, kAroundCharacters, kReplaceTail, kWritePending,
  kOpCount
};

struct Step {
  Op op;
  std::uint8_t c = 0;
  std::int64_t n = 0;
  int before = 0, after = 0;
};

Step DecodeStep(Bytes& bytes) {
  Step step{static_cast<Op>(bytes.Next() % kOpCount)};
  switch (step.op) {
    case kWrite:
    case kPushBack:
      step.c = bytes.NextChar();
      break;
    case kMove:
      step.n = static_cast<std::int16_t>(bytes.Next16());
      break;
    case kMoveCharacters:
      step.n = static_cast<std::int8_t>(bytes.Next());
      break;
    case kReplaceTail:
      step.n = bytes.Next() % 8;
      step.c = bytes.NextChar();
      break;
    case kAround:
    case kAroundCharacters:
      step.before = bytes.Next();
      step.after = bytes.Next() % (256 - step.before);
      break;
    default:
      break;
  }
  return step;
}

// Applies one step to stream and model; false when the stream has ended the
// run (the expected "err 1"), after which it is not used again.
bool Apply(const Step& step, TextStream& stream, Model& model) {
  switch (step.op) {
    case kRead:
      if (!model.AtEnd()) TEV_FUZZ_CHECK(stream.ReadChar() == model.Read());
      break;
    case kWrite:
      stream.WriteChar(step.c);
      model.Write(step.c);
      break;
    case kTakeBack:
      if (!model.AtStart()) TEV_FUZZ_CHECK(stream.TakeBack() == model.TakeBack());
      break;
    case kPushBack:
      stream.PushBack(step.c);
      model.pending.push_front(step.c);
      break;
    case kUnread:
      if (!model.AtStart()) {
        stream.PushBack(stream.TakeBack());
        model.pending.push_front(model.TakeBack());
      }
      break;
    case kMove: {
      bool complete = true;
      for (std::int64_t i = 0; i < step.n; ++i) {
        if (model.AtEnd()) {
          complete = false;
          break;
        }
        model.Read();
      }
      for (std::int64_t i = 0; i > step.n && !model.AtStart(); --i) {
        model.pending.push_front(model.TakeBack());
      }
      TEV_FUZZ_CHECK(stream.Move(step.n) == complete);
      break;
    }
    case kColumn:
      TEV_FUZZ_CHECK(stream.CurrentColumn() == model.Column());
      break;
    case kAround: {
      int taken = -1;
      std::string text = stream.TextAround(step.before, step.after, taken);
      std::size_t before = std::min<std::size_t>(static_cast<std::size_t>(step.before),
                                                 model.output.size());
      std::size_t after = std::min<std::size_t>(static_cast<std::size_t>(step.after),
                                                model.pending.size());
      std::string expected = model.output.substr(model.output.size() - before);
      expected.append(model.pending.begin(),
                      model.pending.begin() + static_cast<std::ptrdiff_t>(after));
      TEV_FUZZ_CHECK(taken == static_cast<int>(before));
      TEV_FUZZ_CHECK(text == expected);
      break;
    }
    case kCharacterColumn: {
      const std::int64_t column = model.CharacterColumn();
      TEV_FUZZ_CHECK(stream.CharacterColumn() == std::min<std::int64_t>(column, 32767));
      // Fed the bytes that follow on the line, the counter counts as the
      // longer line would.
      Utf8Counter counter = stream.LineCounter();
      std::string ahead = model.Ahead(6);
      ahead = ahead.substr(0, ahead.find('\n'));
      counter.Feed(reinterpret_cast<const std::uint8_t*>(ahead.data()), ahead.size());
      std::string line(model.LineText());
      TEV_FUZZ_CHECK(counter.Total() ==
                     static_cast<std::int64_t>(CharacterCount(line + ahead, TextEncoding::kUtf8)));
      break;
    }
    case kMoveCharacters: {
      bool complete = true;
      for (std::int64_t i = 0; i < step.n; ++i) {
        if (model.AtEnd()) {
          complete = false;
          break;
        }
        const std::uint32_t length = FirstUtf8Char(model.Ahead(4)).length;
        for (std::uint32_t k = 0; k < length; ++k) model.Read();
      }
      for (std::int64_t i = 0; i > step.n && !model.AtStart(); --i) {
        for (std::size_t k = LastUtf8CharLength(model.output); k > 0; --k) {
          model.pending.push_front(model.TakeBack());
        }
      }
      TEV_FUZZ_CHECK(stream.MoveCharacters(step.n) == complete);
      break;
    }
    case kAroundCharacters: {
      int taken = -1;
      std::string text = stream.TextAround(step.before, step.after, taken, TextEncoding::kUtf8);
      std::size_t at = model.output.size();
      int before = 0;
      for (; before < step.before && at > 0; ++before) {
        at -= LastUtf8CharLength(std::string_view(model.output).substr(0, at));
      }
      const std::string rest = model.Ahead(4 * static_cast<std::size_t>(step.after));
      std::string expected = model.output.substr(at);
      expected += CharacterPrefix(rest, TextEncoding::kUtf8, static_cast<std::size_t>(step.after));
      TEV_FUZZ_CHECK(taken == before);
      TEV_FUZZ_CHECK(text == expected);
      break;
    }
    case kReplaceTail: {
      const std::int64_t count = std::min<std::int64_t>(step.n, model.output.size());
      for (std::int64_t i = 0; i < count; ++i) model.TakeBack();
      const std::string text(static_cast<std::size_t>(step.n % 3), static_cast<char>(step.c));
      for (char c : text) model.Write(static_cast<std::uint8_t>(c));
      stream.ReplaceTail(count, text);
      break;
    }
    case kWritePending:
      stream.WritePending();
      break;
    case kReadPastEnd:
      if (model.AtEnd()) {
        try {
          stream.ReadChar();
        } catch (const Failure& failure) {
          TEV_FUZZ_CHECK(failure.code == kExitFatal);
          return false;
        }
        TEV_FUZZ_CHECK(!"a read past the end did not end the run");
      }
      break;
    default:
      break;
  }
  TEV_FUZZ_CHECK(stream.line == model.Line());
  TEV_FUZZ_CHECK(stream.AtEnd() == model.AtEnd());
  TEV_FUZZ_CHECK(stream.AtStart() == model.AtStart());
  return true;
}

// A fraction of a second of the model's work for one input, with the
// fuzzer's instrumentation.
constexpr std::size_t kModelWork = std::size_t{1} << 25;

// The model's work for one step, in bytes it goes through.
std::size_t ModelWork(const Step& step, const Model& model) {
  switch (step.op) {
    case kCharacterColumn:
      return 1 + 2 * model.LineText().size();
    case kMove:
    case kMoveCharacters:
      return 1 + 4 * static_cast<std::size_t>(step.n < 0 ? -step.n : step.n);
    case kAround:
    case kAroundCharacters:
      return 1 + 4 * static_cast<std::size_t>(step.before + step.after);
    default:
      return 1;
  }
}

std::string DecodeInput(Bytes& bytes) {
  std::size_t patternLength = bytes.Next() % 64;
  std::size_t repeats = 1 + static_cast<std::size_t>(bytes.Next()) * 16;
  std::string pattern;
  for (std::size_t i = 0; i < patternLength; ++i) pattern.push_back(static_cast<char>(bytes.NextChar()));
  std::string input;
  input.reserve(pattern.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i) input += pattern;
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InWorkDirectory inWorkDirectory;
  Bytes bytes(data, size);
  std::string input = DecodeInput(bytes);
  WriteBytes("in.txt", reinterpret_cast<const std::uint8_t*>(input.data()), input.size());

  auto stream = std::make_unique<TextStream>();
  bool opened = stream->Open("in.txt", "out.txt", "t.tmp");
  TEV_FUZZ_CHECK(opened == !input.empty());
  if (!opened) return 0;
  Model model;
  model.pending.assign(input.begin(), input.end());

  bool alive = true;
  std::size_t work = 0;
  while (alive && !bytes.Empty() && work < kModelWork) {
    Step step = DecodeStep(bytes);
    int times = 1;
    if (step.op == kRepeat) {
      times = 1 + bytes.Next16();
      step = DecodeStep(bytes);
    }
    for (int i = 0; alive && i < times && work < kModelWork; ++i) {
      work += ModelWork(step, model);
      alive = Apply(step, *stream, model);
    }
  }
  if (!alive) {
    stream.reset();  // the released stream closes its scratch files
    TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"in.txt", "out.txt"}));
    return 0;
  }
  stream->Close();
  TEV_FUZZ_CHECK(ReadBytes("out.txt") == model.output);
  TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"in.txt", "out.txt"}));
  return 0;
}
