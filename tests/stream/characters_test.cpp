// The stream's UTF-8 characters: moves and the text around the position by
// characters over bad bytes, and the character column against a string
// model through block writes, the output file, long lines and take-backs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "stream/text_stream.h"
#include "support/process.h"

namespace tev {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr auto kUtf8 = TextEncoding::kUtf8;
constexpr std::size_t kBlockSize = TextStream::kBlock;

class StreamCharacters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    if (stream_.IsOpen()) stream_.Close();
    ASSERT_EQ(chdir(previous_), 0);
  }
  TextStream& OpenWith(const std::string& input) {
    WriteFile("in", input);
    EXPECT_TRUE(stream_.Open("in", "out", "t.tmp"));
    return stream_;
  }

  TempDir dir_;
  char previous_[4096] = {};
  TextStream stream_;
};

// a ж — <80> <D0> b 😀 <E2> <80> c: ten characters, four of them bad bytes
// (a stray continuation, a lone lead, a sequence cut short).
const std::string kMixed = "a\xd0\xb6\xe2\x80\x94\x80\xd0" "b\xf0\x9f\x98\x80\xe2\x80" "c";
const std::vector<int> kStarts = {0, 1, 3, 6, 7, 8, 9, 13, 14, 15, 16};

TEST_F(StreamCharacters, MovesStepOverWholeCharactersAndBadBytesOneByOne) {
  const int characters = static_cast<int>(kStarts.size()) - 1;
  for (int from = 0; from <= characters; ++from) {
    for (int n = -characters - 1; n <= characters + 1; ++n) {
      SCOPED_TRACE("from character " + std::to_string(from) + ", " + std::to_string(n));
      TextStream& s = OpenWith(kMixed);
      ASSERT_TRUE(s.Move(kStarts[from]));
      const int to = std::clamp(from + n, 0, characters);
      EXPECT_EQ(s.MoveCharacters(n), from + n <= characters);
      EXPECT_EQ(s.CurrentColumn(), kStarts[to]);
      EXPECT_EQ(s.CharacterColumn(), to);
      std::string rest;
      while (!s.AtEnd()) rest.push_back(static_cast<char>(s.ReadChar()));
      EXPECT_EQ(rest, kMixed.substr(kStarts[to]));  // bytes read ahead went back
      s.Close();
      EXPECT_EQ(ReadFile("out"), kMixed);
    }
  }
  // From inside a sequence its continuation bytes are bad bytes.
  TextStream& s = OpenWith(kMixed);
  ASSERT_TRUE(s.Move(2));
  ASSERT_TRUE(s.MoveCharacters(2));
  EXPECT_EQ(s.CurrentColumn(), 6);
  EXPECT_EQ(s.CharacterColumn(), 3);  // the line still decodes from its start: a ж —
}

TEST_F(StreamCharacters, TextAroundCountsAndCutsCharacters) {
  struct Case {
    int position;  // a byte offset
    int before, after;
    std::string text;
    int taken;
  };
  const Case cases[] = {
      {9, 3, 2, "\x80\xd0" "b\xf0\x9f\x98\x80\xe2", 3},
      {9, 0, 1, "\xf0\x9f\x98\x80", 0},
      {1, 5, 1, "a\xd0\xb6", 1},
      {16, 2, 4, "\x80" "c", 2},
      {13, 1, 9, "\xf0\x9f\x98\x80\xe2\x80" "c", 1},
      {6, 40, 35, kMixed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    TextStream& s = OpenWith(kMixed);
    ASSERT_TRUE(s.Move(c.position));
    int taken = -1;
    EXPECT_EQ(s.TextAround(c.before, c.after, taken, kUtf8), c.text);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(s.CurrentColumn(), c.position);
    int bytesTaken = -1;
    EXPECT_EQ(s.TextAround(c.before, c.after, bytesTaken, TextEncoding::kCp866),
              s.TextAround(c.before, c.after, taken));
    std::string rest;
    while (!s.AtEnd()) rest.push_back(static_cast<char>(s.ReadChar()));
    EXPECT_EQ(rest, kMixed.substr(c.position));
    s.Close();
    EXPECT_EQ(ReadFile("out"), kMixed);
  }
}

// The stream beside a model (the output and the text still to be read as
// strings), checked after every operation: the character column, the line
// counter fed the bytes that follow, and now and then the text around.
class CharacterModel {
 public:
  CharacterModel(TextStream& stream, const std::string& input)
      : s_(stream), rest_(input.rbegin(), input.rend()) {}

  std::int64_t Column() const {
    return static_cast<std::int64_t>(CharacterCount(LineTail(), kUtf8));
  }
  void Check() {
    ASSERT_EQ(s_.CharacterColumn(), std::min<std::int64_t>(Column(), INT16_MAX));
    ASSERT_EQ(s_.line, 1 + std::count(out_.begin(), out_.end(), '\n'));
    // The counter goes on over the next bytes as the line would.
    Utf8Counter counter = s_.LineCounter();
    std::string ahead(rest_.rbegin(), rest_.rbegin() + std::min<std::size_t>(rest_.size(), 9));
    if (ahead.find('\n') != std::string::npos) ahead.resize(ahead.find('\n'));
    counter.Feed(reinterpret_cast<const std::uint8_t*>(ahead.data()), ahead.size());
    ASSERT_EQ(counter.Total(), static_cast<std::int64_t>(CharacterCount(LineTail() + ahead, kUtf8)));
  }
  void Around(int before, int after) {
    int taken = -1;
    const std::string text = s_.TextAround(before, after, taken, kUtf8);
    std::size_t at = out_.size();
    int expectedTaken = 0;
    for (; expectedTaken < before && at > 0; ++expectedTaken) {
      at -= LastUtf8CharLength(std::string_view(out_).substr(0, at));
    }
    const std::string ahead(rest_.rbegin(), rest_.rend());
    const std::string expected =
        out_.substr(at) + std::string(CharacterPrefix(ahead, kUtf8, static_cast<std::size_t>(after)));
    ASSERT_EQ(taken, expectedTaken);
    ASSERT_TRUE(text == expected);
  }
  void Read(std::int64_t n) {
    for (; n > 0 && !rest_.empty(); --n) {
      out_.push_back(rest_.back());
      rest_.pop_back();
    }
  }
  void Back(std::int64_t n) {
    for (; n > 0 && !out_.empty(); --n) {
      rest_.push_back(out_.back());
      out_.pop_back();
    }
  }
  // The model's side of MoveCharacters.
  void MoveCharacters(std::int64_t n) {
    for (; n > 0 && !rest_.empty(); --n) {
      const std::string ahead(rest_.rbegin(), rest_.rbegin() + std::min<std::size_t>(rest_.size(), 4));
      Read(static_cast<std::int64_t>(FirstUtf8Char(ahead).length));
    }
    for (; n < 0 && !out_.empty(); ++n) Back(static_cast<std::int64_t>(LastUtf8CharLength(out_)));
  }
  void Cut(std::int64_t n, const std::string& text) {
    out_.resize(out_.size() - static_cast<std::size_t>(n));
    out_ += text;
  }
  std::int64_t OutputSize() const { return static_cast<std::int64_t>(out_.size()); }
  bool AtEnd() const { return rest_.empty(); }
  const std::string& Output() const { return out_; }

 private:
  std::string LineTail() const {
    const std::size_t feed = out_.rfind('\n');
    return feed == std::string::npos ? out_ : out_.substr(feed + 1);
  }

  TextStream& s_;
  std::string out_;
  std::string rest_;  // the next byte to read is at the back
};

// Pieces of UTF-8 text with bad bytes: Cyrillic letters, a dash, an emoji,
// stray continuation bytes, lone and cut leads, and now and then a line feed.
std::string Piece(std::mt19937& random, int lineFeedOneIn) {
  static const char* const kPieces[] = {"\xd0\xb6", "\xd1\x8f", "a", " ", "\xe2\x80\x94",
                                        "\xf0\x9f\x98\x80", "\x80", "\xd0", "\xe2\x80", "\xff",
                                        "\xd0\xb6\xd0\xb6\xd0\xb6"};
  if (lineFeedOneIn > 0 && random() % static_cast<unsigned>(lineFeedOneIn) == 0) return "\n";
  return kPieces[random() % std::size(kPieces)];
}

TEST_F(StreamCharacters, CharacterColumnMatchesAStringModel) {
  struct Case {
    const char* what;
    std::size_t size;
    int lineFeedOneIn;  // 0: one line
    int steps;
  };
  const Case cases[] = {
      {"short lines", 120000, 30, 600},
      {"lines of many blocks", 400000, 20000, 400},
      {"one line longer than the output store", 600000, 0, 200},
  };
  for (unsigned seed = 1; seed <= 2; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      std::string input;
      while (input.size() < c.size) input += Piece(random, c.lineFeedOneIn);
      TextStream& s = OpenWith(input);
      CharacterModel m(s, input);
      auto below = [&](unsigned n) { return static_cast<std::int64_t>(random() % n); };
      for (int step = 0; step < c.steps && !m.AtEnd(); ++step) {
        switch (below(9)) {
          case 0:
          case 1: {  // forward, by bytes (may stop inside a character)
            const std::int64_t n = below(3) == 0 ? below(40000) : below(60);
            m.Read(n);
            s.Move(n);
            break;
          }
          case 2: {  // back, by bytes
            const std::int64_t n = below(4) == 0 ? below(30000) : below(8);
            m.Back(n);
            ASSERT_TRUE(s.Move(-n));
            break;
          }
          case 3: {  // by characters, both ways
            const std::int64_t n = below(30) - 15;
            m.MoveCharacters(n);
            s.MoveCharacters(n);
            break;
          }
          case 4: {  // a match replaced, sometimes joining lines
            const std::int64_t n = std::min(below(12), m.OutputSize());
            std::string text = Piece(random, 4) + Piece(random, 0);
            m.Cut(n, text);
            s.ReplaceTail(n, text);
            break;
          }
          case 5:
            if (m.OutputSize() > 0) {
              m.Back(1);
              s.PushBack(s.TakeBack());
            }
            break;
          case 6:
            s.WritePending();  // the line's start now lies in the output file
            break;
          case 7:
            m.Around(static_cast<int>(below(40)), static_cast<int>(below(40)));
            break;
          default:
            break;
        }
        m.Check();
        if (HasFatalFailure()) return;
      }
      s.Close();
      EXPECT_TRUE(ReadFile("out") == m.Output());
    }
  }
}

// Once the column has been asked for, the stream keeps the line's count as
// its output goes to the file and the bytes before its store: on an output
// that cannot be read back (a device), columns of lines longer than the
// output store and steps back by a character right after a write stay
// right.
TEST_F(StreamCharacters, ColumnsNeverReadADeviceOutputBack) {
  std::string line;
  for (int k = 0; line.size() < 300000; ++k) line += k % 97 == 0 ? "\x80" : "\xd0\xb6";
  const std::string input = line + "\n" + line + "\n" + line;
  WriteFile("in", input);
  TextStream& s = stream_;
  ASSERT_TRUE(s.Open("in", "/dev/null", "t.tmp"));
  EXPECT_EQ(s.CharacterColumn(), 0);
  auto expected = [&](std::size_t at) {
    const std::size_t feed = at == 0 ? std::string::npos : input.rfind('\n', at - 1);
    const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
    return std::min<std::int64_t>(
        static_cast<std::int64_t>(CharacterCount(input.substr(start, at - start), kUtf8)), INT16_MAX);
  };
  std::size_t at = 0;
  for (std::size_t step = 1; at + step < input.size(); step = step * 7 % 40009 + 1) {
    ASSERT_TRUE(s.Move(static_cast<std::int64_t>(step)));
    at += step;
    if (step % 3 == 0) s.WritePending();
    ASSERT_EQ(s.CharacterColumn(), expected(at)) << "at " << at;
  }
  // Just after a block went to the file the tail holds one byte.
  const std::size_t blockEnd = (at / kBlockSize + 1) * kBlockSize;
  ASSERT_TRUE(s.Move(static_cast<std::int64_t>(blockEnd + 1 - at)));
  s.WritePending();
  ASSERT_TRUE(s.MoveCharacters(-1));
  const std::size_t back = blockEnd + 1 - LastUtf8CharLength(input.substr(0, blockEnd + 1));
  EXPECT_EQ(s.CharacterColumn(), expected(back));
  ASSERT_TRUE(s.MoveCharacters(1));
  EXPECT_EQ(s.CharacterColumn(), expected(blockEnd + 1));
}

}  // namespace
}  // namespace tev
