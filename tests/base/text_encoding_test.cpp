// The characters of a run's texts: sequences, counts, cuts, the piecewise
// counter, terminal widths and the detection of UTF-8 Russian text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text_encoding.h"

namespace tev {
namespace {

constexpr auto kUtf8 = TextEncoding::kUtf8;
constexpr auto kCp866 = TextEncoding::kCp866;

TEST(TextEncoding, SequencesAndCharacterCounts) {
  struct Case {
    std::string text;
    std::size_t firstLength;  // of the well-formed sequence at the front, 0 for none
    std::size_t characters;
  };
  const Case cases[] = {
      {"a", 1, 1},
      {"\xd0\xb5\xcc\x81", 2, 2},            // е and a combining stress mark
      {"\xc2\xab\xe2\x80\x94\xc2\xbb", 2, 3},  // « — »
      {"\xe4\xb8\xad", 3, 1},                // a CJK character
      {"\xf0\x9f\x98\x80", 4, 1},
      {"\xc0\x80", 0, 2},                    // overlong: two bad bytes
      {"\xe0\x80\x80", 0, 3},                // overlong three-byte form
      {"\xed\xa0\x80", 0, 3},                // a surrogate
      {"\xf4\x90\x80\x80", 0, 4},            // above 10FFFFh
      {"\xe2\x80" "A", 0, 3},                // cut short: each bad byte is one
      {"\x80\x80", 0, 2},                    // stray continuation bytes
      {"\xff\xd0\xb6", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.text), c.firstLength) << c.text;
    EXPECT_EQ(CharacterCount(c.text, kUtf8), c.characters) << c.text;
    EXPECT_EQ(CharacterCount(c.text, kCp866), c.text.size());
  }
  EXPECT_EQ(FirstUtf8Char("\xc2\xab").code, U'«');
  EXPECT_FALSE(FirstUtf8Char("\xe2\x80").wellFormed);
  EXPECT_EQ(FirstUtf8Char("\xe2\x80").code, 0xE2u);
}

TEST(TextEncoding, CutsFallBetweenCharacters) {
  const std::string text = "\xd0\xb0\xd0\xb1\xe2\x80\x94\x80z";  // а б — <bad> z
  EXPECT_EQ(CharacterPrefix(text, kUtf8, 2), "\xd0\xb0\xd0\xb1");
  EXPECT_EQ(CharacterPrefix(text, kUtf8, 3), "\xd0\xb0\xd0\xb1\xe2\x80\x94");
  EXPECT_EQ(CharacterPrefix(text, kUtf8, 99), text);
  EXPECT_EQ(CharacterSpan(text, kUtf8, 2, 2), "\xe2\x80\x94\x80");
  EXPECT_EQ(CharacterSpan(text, kCp866, 2, 2), "\xd0\xb1");
  // Stepping back meets the starts that decoding from the front meets.
  const std::string mixed = "\xd0\xd0\xb6\xe2\x82\xac\x80\xe0\x80\x80";
  std::vector<std::size_t> forward;
  for (std::size_t at = 0; at < mixed.size(); at += FirstUtf8Char(mixed.substr(at)).length) {
    forward.push_back(at);
  }
  std::vector<std::size_t> backward;
  for (std::size_t end = mixed.size(); end > 0; end -= LastUtf8CharLength(mixed.substr(0, end))) {
    backward.insert(backward.begin(), end - LastUtf8CharLength(mixed.substr(0, end)));
  }
  EXPECT_EQ(forward, backward);
}

TEST(TextEncoding, CounterFedInPiecesCountsAsTheWholeText) {
  std::mt19937 random(7);
  const std::string alphabet[] = {"a", "\xd0\xb6", "\xe2\x80\x94", "\xf0\x9f\x98\x80", "\x80",
                                  "\xe2", "\xe2\x80", "\xf0\x9f", "\xc0", "\xed\xa0", "\n"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = static_cast<int>(random() % 12);
    for (int k = 0; k < parts; ++k) text += alphabet[random() % std::size(alphabet)];
    Utf8Counter counter;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t piece = std::min<std::size_t>(random() % 4, text.size() - at);
      counter.Feed(reinterpret_cast<const std::uint8_t*>(text.data()) + at, piece);
      at += piece;
    }
    ASSERT_EQ(counter.Total(), static_cast<std::int64_t>(CharacterCount(text, kUtf8))) << text;
  }
}

TEST(TextEncoding, TerminalColumns) {
  EXPECT_EQ(TerminalColumns(U'ж'), 1);
  EXPECT_EQ(TerminalColumns(U'«'), 1);
  EXPECT_EQ(TerminalColumns(U'—'), 1);
  EXPECT_EQ(TerminalColumns(0x0301), 0);  // combining acute: the stress mark
  EXPECT_EQ(TerminalColumns(U'中'), 2);
  EXPECT_EQ(TerminalColumns(0x0085), 0);  // a C1 control
}

TEST(TextEncoding, DetectionOfUtf8RussianText) {
  struct Case {
    std::string text;
    bool truncated;
    TextKind kind;
  };
  const Case cases[] = {
      {"plain text\r\n", false, TextKind::kAscii},
      {"\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0 \xc2\xab\xe2\x84\x96\xc2\xbb \xe2\x94\x80", false,
       TextKind::kUtf8},                                       // ёлка «№» ─
      {"\xa5\xe9\xa5", false, TextKind::kNotUtf8},             // CP866 "еще"
      {"\xe2\xa0\xad \xe1\xa0\xa4", false, TextKind::kOtherUtf8},  // CP866 "тан сад": valid
                                                                 // UTF-8, Braille and Samaritan
      {"\xe4\xb8\xad", false, TextKind::kOtherUtf8},             // CJK is no Russian text
      {"\xd0\xb6\xd0", true, TextKind::kUtf8},                 // cut by the end of a sample
      {"\xd0\xb6\xd0", false, TextKind::kNotUtf8},
      // Past runs of ASCII and Cyrillic letters.
      {"sixteen ascii by\xd0\xb6\xd0\xb6tes \xa5", false, TextKind::kNotUtf8},
      {"\xd0\x41 and more text", false, TextKind::kNotUtf8},
      {"\xd3\xbf\xd4\xaf and more text", false, TextKind::kUtf8},  // U+04FF, U+052F
      {"eight by\xd4\xb0", false, TextKind::kOtherUtf8},            // Armenian
      // Four Cyrillic letters at a time, and blocks of eight that only
      // nearly are: a stray continuation byte, a lead byte past D3, a
      // lead byte without its continuation.
      {"\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xd1\x80\xd1\x81\xd1\x82\xd1\x83!", false, TextKind::kUtf8},
      {"\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xd0", false, TextKind::kNotUtf8},
      {"\xd0\xb0\xd0\xb1\xd4\xb0\xd0\xb3 and more", false, TextKind::kOtherUtf8},
      {"\xd0\xb0\xd0\xb1\xd0\xb2\xd0\x41 and more", false, TextKind::kNotUtf8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyText(c.text, c.truncated), c.kind) << c.text;
    // Taken in parts, cut anywhere (a sequence included), and byte by
    // byte, the text is judged as a whole.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      TextClassifier parts;
      parts.Add(std::string_view(c.text).substr(0, cut));
      parts.Add(std::string_view(c.text).substr(cut));
      EXPECT_EQ(parts.Kind(c.truncated), c.kind) << c.text << " cut at " << cut;
    }
    TextClassifier bytes;
    for (const char byte : c.text) bytes.Add({&byte, 1});
    EXPECT_EQ(bytes.Kind(c.truncated), c.kind) << c.text << " byte by byte";
  }
  // A part that shows the text is not UTF-8 ends the reading: later ones
  // change nothing.
  TextClassifier ended;
  EXPECT_TRUE(ended.Add("\xd0\xb6"));
  EXPECT_FALSE(ended.Add("\xa5 more"));
  EXPECT_FALSE(ended.Add("plain"));
  EXPECT_EQ(ended.Kind(false), TextKind::kNotUtf8);
}

}  // namespace
}  // namespace tev
