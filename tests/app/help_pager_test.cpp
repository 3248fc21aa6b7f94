// The help pager in-process on the screen model: the text behind the marker
// of a crafted program file, line ends, page breaks and their keys.
#include <deque>
#include <string>
#include <vector>

#include "base/heap.h"
#include "app/help_pager.h"
#include "app_fixture.h"
#include "support/process.h"

namespace tev::test {
namespace {

class HelpPagerTest : public AppTest {
 protected:
  // A program file: some program bytes, the marker, a separator, the text.
  std::string ProgramWithHelp(const std::string& text, const std::string& marker = "HeLp") {
    std::string path = dir_ / "program";
    WriteFile(path, std::string(1000, '\x90') + marker + "\x1A" + text);
    return path;
  }
  TempDir dir_;
};

TEST_F(HelpPagerTest, LinesScrollUpFromTheBottomRow) {
  ShowHelpOf(ProgramWithHelp("a" "b\tc\r\nd"));  // no final line feed
  EXPECT_EQ(Row(24), "ab c");
  EXPECT_EQ(Row(25), "d");
  EXPECT_EQ(Row(23), "");
}

TEST_F(HelpPagerTest, SeparatorIsSkippedWhateverItIsAndLongLinesAreCut) {
  std::string path = dir_ / "program";
  WriteFile(path, "xxHeLpQ" + std::string(100, 'w') + "\n");
  TheScreen().currentAttribute = 0x1E;
  ShowHelpOf(path);
  EXPECT_EQ(Row(24), std::string(80, 'w'));  // cut at column 80
  EXPECT_EQ(TheScreen().At(80, 24).attr, 0x1E);
  EXPECT_EQ(Row(25), "");  // the empty line after the last line feed
}

// The help section of a finished program file ends with a NUL byte, and
// other data may follow it; a help at the very end of the file has none.
TEST_F(HelpPagerTest, TheTextEndsAtItsNulByte) {
  ShowHelpOf(ProgramWithHelp(std::string("one\ntwo\0three\nfour\n", 19)));
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(24), "one");
  EXPECT_EQ(Row(25), "two");
}

TEST_F(HelpPagerTest, AnEmptyTextScrollsInOneBlankRow) {
  TheScreen().WriteAt("old", 25, 1, 0x07);
  ShowHelpOf(ProgramWithHelp(""));
  EXPECT_EQ(Row(24), "old");
  EXPECT_EQ(Row(25), "");
}

TEST_F(HelpPagerTest, MissingHelpAndProgramFileAreReported) {
  ShowHelpOf(ProgramWithHelp("text", "HELP"));
  EXPECT_EQ(Row(24), Cp("Help пока не написан!"));
  ShowHelpOf(ProgramWithHelp("text", "Help"));
  EXPECT_EQ(Row(24), Cp("Help пока не написан!"));
  ShowHelpOf(dir_ / "none");
  EXPECT_EQ(Row(24), Cp("Не открывается файл ") + dir_ / "none");
  ShowHelpOf("");
  EXPECT_EQ(Row(24), Cp("Доступ к подсказке возможен только под DOS 3.0 или выше"));
}

TEST_F(HelpPagerTest, OptionNHidesTheMessagesButNotTheText) {
  SetScreenMessages(false);
  ShowHelpOf(ProgramWithHelp("shown\n", "HELP"));
  EXPECT_EQ(Row(24), "");
  ShowHelpOf(ProgramWithHelp("shown\n"));
  EXPECT_EQ(Row(24), "shown");
}

TEST_F(HelpPagerTest, TheMarkerMustLieInTheWindowTheHeapAllows) {
  std::string path = ProgramWithHelp("text");
  heap::SetCapacity(500);  // the window shrinks to what the heap can hold
  ShowHelpOf(path);
  EXPECT_EQ(Row(25), "text");
  WriteFile(path, std::string(10, 'p') + "HeLp\x1A" + std::string(600, 'z'));
  ShowHelpOf(path);
  heap::SetCapacity(heap::kUnlimited);
  EXPECT_EQ(Row(24), Cp("Help пока не написан!"));
}

TEST_F(HelpPagerTest, EscAtTheFirstPageBreakEndsWithoutThePendingLine) {
  // Without a terminal the wait at the prompt is answered with Esc.
  ShowHelpOf(ProgramWithHelp("one\ntwo\npending\fnext page\n"));
  EXPECT_EQ(Row(24), "one");
  EXPECT_EQ(Row(25), "two");  // the prompt came off; "pending" is not shown
}

TEST_F(HelpPagerTest, KeysTypedAheadAnswerThePrompts) {
  const std::string text = "one\n\ftwo\n\fthree\n";
  // "x" answers the first prompt; the second is answered with Esc.
  scriptedKeys.Key('x');
  ShowHelpOf(ProgramWithHelp(text));
  EXPECT_EQ(Row(24), "one");
  EXPECT_EQ(Row(25), "two");

  // Every waiting key is read at a prompt: Esc behind "x" ends the help.
  TheScreen().Reset(1, kScreenRows);
  scriptedKeys.Key('x');
  scriptedKeys.Key(kKeyEsc);
  ShowHelpOf(ProgramWithHelp(text));
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "one");
  EXPECT_FALSE(TheKeyboard().KeyAvailable());

  // Two keys at the first prompt are both used up there.
  TheScreen().Reset(1, kScreenRows);
  scriptedKeys.Key('x');
  scriptedKeys.Key('y');
  ShowHelpOf(ProgramWithHelp(text));
  EXPECT_EQ(Row(25), "two");
}

// A terminal that answers every wait with one key and notes what the
// bottom row held at that moment.
class RecordingSource : public KeySource {
 public:
  explicit RecordingSource(std::uint8_t key) : key_(key) {}
  bool Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>&) override {
    if (timeoutMs == 0) return true;  // nothing typed ahead
    bottomRows.emplace_back(TheScreen().RowText(kScreenRows));
    keys.push_back(KeyEvent{key_, 0});
    return true;
  }
  void SetMouseReporting(bool) override {}
  std::vector<std::string> bottomRows;

 private:
  std::uint8_t key_;
};

TEST_F(HelpPagerTest, ThePromptStandsOnTheBottomRowWhileAKeyIsAwaited) {
  RecordingSource source(' ');
  TheKeyboard().SetSource(&source);
  ShowHelpOf(ProgramWithHelp("one\n\ftwo\n"));
  TheKeyboard().SetSource(nullptr);
  ASSERT_FALSE(source.bottomRows.empty());
  std::string prompt = Cp("Прервать - Esc, продолжить - любая другая клавиша...");
  EXPECT_EQ(source.bottomRows.front().substr(0, prompt.size() + 1), prompt + " ");
  EXPECT_EQ(Row(23), "one");  // the space let the text go on
  EXPECT_EQ(Row(24), "two");
  EXPECT_EQ(Row(25), "");
}

}  // namespace
}  // namespace tev::test
