#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace tev {
namespace {

// Keys as text: "c" for a character code, "0:s" for an extended key.
std::string Describe(const std::deque<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& key : keys) {
    if (!text.empty()) text += ' ';
    text += key.ch == 0 ? "0:" + std::to_string(key.scan) : std::to_string(key.ch);
  }
  return text;
}

std::string Decode(std::string_view input, bool utf8 = true) {
  KeyDecoder decoder;
  decoder.SetUtf8(utf8);
  std::deque<KeyEvent> keys;
  std::deque<MouseEvent> mouse;
  decoder.Feed(input, keys, mouse);
  decoder.Expire(keys, mouse);
  return Describe(keys);
}

TEST(KeyDecoderTest, KeysToPcCodes) {
  struct Case {
    const char* input;
    const char* keys;
  } cases[] = {
      {"\r", "13"},
      {"\x1b", "27"},
      {"\x1b\x1b", "27 27"},
      {"a\x7f\t", "97 8 9"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "0:72 0:80 0:77 0:75"},
      {"\x1bOA\x1bOD", "0:72 0:75"},  // SS3 forms
      {"\x1b[1;5C", "0:77"},          // modifiers ignored
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", "0:71 0:79 0:71 0:79 0:71"},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0:82 0:83 0:73 0:81"},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~", "0:59 0:62 0:63 0:68 0:133 0:134"},
      {"\x1b[[A\x1b[[E", "0:59 0:63"},  // Linux console F1, F5
      {"\x1b[99~\x1b[12;40Rx", "120"},   // unknown key, late cursor report dropped
      {"\x1bx", "27 120"},
      {"\x1b[", "27 91"},                // Esc then "[" when the rest never came
      {"ж\xd0\x81€z", "166 240 122"},    // UTF-8 to CP866, no CP866 code: dropped
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.input), c.keys) << c.input;
  EXPECT_EQ(Decode("\xa6\xf0", false), "166 240");  // other locales: bytes as they come
}

TEST(KeyDecoderTest, SequencesSplitAcrossReadsWaitForTheirRest) {
  KeyDecoder decoder;
  decoder.SetUtf8(true);
  std::deque<KeyEvent> keys;
  std::deque<MouseEvent> mouse;
  decoder.Feed("\x1b", keys, mouse);
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed("[", keys, mouse);
  decoder.Feed("C\xd0", keys, mouse);
  EXPECT_EQ(Describe(keys), "0:77");
  decoder.Feed("\xb6", keys, mouse);
  EXPECT_EQ(Describe(keys), "0:77 166");
  EXPECT_FALSE(decoder.Incomplete());
}

TEST(KeyDecoderTest, TerminfoStringsWinOverTheGenericForms) {
  KeyDecoder decoder;
  decoder.SetSequences({{"\x1b[11^", {0, 59}}, {"\x1bOw", {0, 71}}});
  std::deque<KeyEvent> keys;
  std::deque<MouseEvent> mouse;
  decoder.Feed("\x1b[11^\x1bOw\x1b[11~", keys, mouse);
  EXPECT_EQ(Describe(keys), "0:59 0:71 0:59");
}

TEST(KeyDecoderTest, SgrMouseReports) {
  KeyDecoder decoder;
  decoder.SetRowOffset(5);  // a 30-row terminal: screen row 1 is terminal row 6
  std::deque<KeyEvent> keys;
  std::deque<MouseEvent> mouse;
  decoder.Feed("\x1b[<0;12;10M\x1b[<32;14;11M\x1b[<0;14;11m\x1b[<64;1;1M\x1b[<2;90;2M", keys,
               mouse);
  ASSERT_EQ(mouse.size(), 4u);  // the wheel is ignored
  EXPECT_EQ(mouse[0].column, 12);
  EXPECT_EQ(mouse[0].row, 5);
  EXPECT_NE(mouse[0].buttons, 0);
  EXPECT_NE(mouse[1].buttons, 0);  // moved while held
  EXPECT_EQ(mouse[2].buttons, 0);  // released
  EXPECT_EQ(mouse[2].row, 6);
  EXPECT_EQ(mouse[3].column, 80);  // confined to the screen
  EXPECT_EQ(mouse[3].row, 1);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace tev
