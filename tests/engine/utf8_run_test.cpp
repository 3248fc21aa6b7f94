// Runs whose lists and input are UTF-8: column conditions and resume
// offsets count characters (each bad byte one), and a question's context
// is cut and highlighted in characters.  The same run read as CP866
// counts bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "engine_support.h"

namespace tev::test {
namespace {

// Rule lines joined with CR LF, the bytes as written (UTF-8 here).
std::string Lines(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += line + "\r\n";
  return list;
}

TEST(EngineUtf8Runs, ColumnsAndOffsetsCountCharacters) {
  std::string letters;  // а 20010 times
  for (int k = 0; k < 20010; ++k) letters += "а";
  // "а " 70000 times; Я from the 16384th а on (its column is 32768 or more
  // characters), from the 10923rd as CP866 (32768 or more bytes).
  std::string many, manyAfter, manyAfterBytes;
  for (int k = 1; k <= 70000; ++k) {
    many += "а ";
    manyAfter += k >= 16384 ? "Я " : "а ";
    manyAfterBytes += k >= 10923 ? "Я " : "а ";
  }
  struct Case {
    const char* name;
    std::vector<std::string> rules;
    std::string input;
    std::string utf8;   // the output of the UTF-8 run
    std::string cp866;  // of the same bytes read as CP866
    int utf8Exit = 0;   // 1: "Маркер вышел за пределы файла"
  };
  const Case cases[] = {
      {"{|x<4} counts letters", {"/а/Я/{|x<4}"}, "ааааа\n", "ЯЯааа\n", "Яаааа\n"},
      {"bad bytes count one each", {"/а/A/{|x=5}"}, "\x80\xd0жа", "\x80\xd0жA", "\x80\xd0жа"},
      {"a line longer than a block", {"/а/A/{|x>20000}"}, letters + "\n",
       letters.substr(0, 19999 * 2) + std::string(11, 'A') + "\n",
       letters.substr(0, 10000 * 2) + std::string(10010, 'A') + "\n"},
      {"columns beyond 32767 characters wrap to -32768", {"/а/Я/{|x<0}"}, many + "\n",
       manyAfter + "\n", manyAfterBytes + "\n"},
      {"offset -1 lands before a two-byte letter", {"/x/ж/-1", "/ж/Ж/"}, "x", "Ж", "ж"},
      {"offset +1 skips a whole letter", {"/q/Q/+1", "/'B6/!/"}, "qжq.", "QжQ.", "Q\xd0!Q."},
      {"offset -2 over a letter and a bad byte", {"/x/'80ж/-2", "/'80/B/"}, "x.", "Bж.",
       "\x80ж."},
      {"offset past the end", {"/x/y/+2"}, "xж", "", "yж", 1},
      {"[0 counts the replacement in letters", {"/a/«/[0", "/«/Q/", "/x«/Z/"}, "xa", "xQ",
       "xQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InProcessOutcome utf8 = RunInProcess(Lines(c.rules), c.input, TextEncoding::kUtf8);
    const InProcessOutcome cp866 = RunInProcess(Lines(c.rules), c.input, TextEncoding::kCp866);
    EXPECT_EQ(utf8.exitCode, c.utf8Exit);
    EXPECT_EQ(cp866.exitCode, 0);
    EXPECT_TRUE(utf8.output == c.utf8) << utf8.output.substr(0, 80);
    EXPECT_TRUE(cp866.output == c.cp866) << cp866.output.substr(0, 80);
  }
}

TEST(EngineUtf8Runs, QuestionContextIsInCharacters) {
  std::string forty;
  for (int k = 0; k < 40; ++k) forty += "ж";
  struct Case {
    const char* name;
    std::string rule;
    std::string input;
    std::string text;
    int taken, highlightStart, highlightLength;
  };
  const Case cases[] = {
      {"the match and the text around it", "/жж/Ж/{?}", "абв \x80жж где", "абв \x80жж где", 7, 6,
       2},
      {"a match longer than the context before", "/" + forty + "/Z/{?}", forty + "!",
       forty.substr(10) + "!", 35, 1, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InProcessOutcome run = RunInProcess(Lines({c.rule}), c.input, TextEncoding::kUtf8);
    ASSERT_EQ(run.questions.size(), 1u);
    const MatchContext& context = run.questions[0];
    EXPECT_EQ(context.encoding, TextEncoding::kUtf8);
    EXPECT_EQ(context.text, c.text);
    EXPECT_EQ(context.taken, c.taken);
    EXPECT_EQ(context.highlightStart, c.highlightStart);
    EXPECT_EQ(context.highlightLength, c.highlightLength);
  }
}

// The second-letter prefilter of UTF-8 runs skips no attempt that could
// match: the same rules (with a condition that always holds, so the run
// does not go parallel) give what the run of the same bytes as CP866
// gives, which does not use it.
TEST(EngineUtf8Runs, TheSecondLetterPrefilterSkipsNoMatch) {
  const std::string always = "{|x>0}";
  struct Case {
    const char* name;
    std::vector<std::string> rules;
    std::string input;
  };
  const Case cases[] = {
      {"words of two letters and more", {"/при/П/", "/ривет/Р/", "/вет/В/"}, "привет, привет\n"},
      {"a one-byte rule", {"/a/A/", "/приве/П/"}, "пa a при\nприве"},
      {"a two-byte rule beside longer ones", {"/ж/Ж/", "/жук/Ж/", "/ёж/Ё/"}, "ёжик жук ж\n"},
      {"a three-byte rule", {"/€/E/", "/€уро/U/"}, "5€, €уро€"},
      {"line feeds at the third and fourth byte", {"/а\nб/X/", "/аб/Y/"}, "а\nба\n\nаб\n"},
      {"matches at the very end", {"/аб/X/", "/бв/Y/"}, "вабв"},
      {"bad bytes", {"/\xd0\xb0\xff/X/", "/\xff\xd0/Y/"}, "\xd0\xb0\xff\xd0\xb0\xd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rules;
    for (const std::string& rule : c.rules) rules.push_back(rule + always);
    // More first letters than a few prefixes can stand for: only lead
    // bytes would be few, so the pairs prefilter judges second letters.
    for (const char* filler : {"щ1", "ъ1", "ы1", "ь1", "э1", "ю1", "я1", "ц1"}) {
      rules.push_back(std::string("/") + filler + "/-/" + always);
    }
    const InProcessOutcome utf8 = RunInProcess(Lines(rules), c.input, TextEncoding::kUtf8);
    const InProcessOutcome cp866 = RunInProcess(Lines(rules), c.input, TextEncoding::kCp866);
    EXPECT_EQ(utf8.exitCode, 0);
    EXPECT_EQ(utf8.output, cp866.output);
  }
}

}  // namespace
}  // namespace tev::test
