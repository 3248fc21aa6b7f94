// The settings screen in-process: its cells for the initial settings and
// after options, the attribute and top row it restores, and its keys.
#include <string>
#include <vector>

#include "app/options.h"
#include "app/settings_screen.h"
#include "app_fixture.h"
#include "support/failures.h"
#include "support/process.h"

namespace tev::test {
namespace {

class SettingsScreenTest : public AppTest {
 protected:
  void Apply(const std::vector<std::string>& arguments) {
    CaptureOutput([&] {
      std::string key, value, raw;
      for (const std::string& argument : arguments) {
        if (SplitOption(argument, key, value, raw)) HandleOption(state_, key, value, raw);
      }
    });
  }
  // Draws the screen as option N leaves it (no closing scroll) and answers
  // the wait with one key.
  void ShowQuietly() {
    SetScreenMessages(false);
    scriptedKeys.Key(' ');
    ShowSettings();
  }
  // Text of a row from column on, and the attribute of each of its cells.
  static void ExpectText(int row, int column, const std::string& utf8, std::uint8_t attr) {
    std::string text = Cp(utf8);
    EXPECT_EQ(Cells(row, column, static_cast<int>(text.size())), text) << "row " << row;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      EXPECT_EQ(TheScreen().At(column + i, row).attr, attr) << "row " << row << " col " << column + i;
    }
  }
};

TEST_F(SettingsScreenTest, InitialSettingsAreShownInTheirOwnColours) {
  TheScreen().currentAttribute = 0x1E;  // the entry attribute
  ShowQuietly();
  // The sample dialog at row 4, labelled with the options and values.
  EXPECT_EQ(TheScreen().At(1, 4).ch, 201);
  EXPECT_EQ(TheScreen().At(1, 4).attr, 0x08);
  EXPECT_EQ(TheScreen().At(79, 7).ch, 188);
  EXPECT_EQ(TheScreen().At(10, 9).ch, 200);
  ExpectText(5, 2, "   Показ  /CD=07", 0x07);
  ExpectText(5, 21, "  Выделение /CS=8F  ", 0x8F);
  ExpectText(5, 41, "  Показ  /CD=07  ", 0x07);
  ExpectText(6, 2, "  Вопрос /CA=03  ", 0x03);
  ExpectText(4, 50, " Рамка и окно /CW=08 ", 0x08);
  ExpectText(8, 13, " Текущая кнопка /CC=70 ", 0x70);
  ExpectText(8, 38, " ", 0x0E);
  ExpectText(8, 39, "К", 0x05);
  ExpectText(8, 40, "нопка /CN=0E ", 0x0E);
  ExpectText(8, 54, " ", 0x0E);
  ExpectText(8, 55, "К", 0x05);
  ExpectText(8, 56, "нопка /CN=0E ", 0x0E);
  EXPECT_EQ(TheScreen().At(55, 9).ch, 0x18);
  EXPECT_EQ(TheScreen().At(55, 9).attr, 0x08);
  ExpectText(10, 45, "Клавиша быстрого перехода /CH=05", 0x07);
  ExpectText(11, 1, "Префикс кода //='", 0x07);
  ExpectText(12, 1, "/P=C:\\TOOLS\\#TXT\\", 0x07);
  // The margin above the dialog, between the arrows, and the prompt.
  EXPECT_EQ(TheScreen().At(1, 1).ch, 0x18);
  ExpectText(2, 1, "Отступ сверху /UP=0", 0x1E);
  EXPECT_EQ(TheScreen().At(1, 3).ch, 0x19);
  EXPECT_EQ(TheScreen().At(1, 3).attr, 0x1E);
  ExpectText(25, 1, "Esc - выход, любая другая клавиша - продолжение", 0x1E);
  // The rest is cleared in 07h.
  EXPECT_EQ(TheScreen().At(80, 20), (Cell{' ', 0x07}));

  EXPECT_EQ(TheScreen().currentAttribute, 0x1E);
  EXPECT_EQ(TheSettings().topRow, 1);
  EXPECT_FALSE(TheKeyboard().KeyAvailable());
}

TEST_F(SettingsScreenTest, OptionsOfTheSameCommandLineAreShown) {
  Apply({"/SET", "/UP=5", "//=;", "/cs=4e", "/P=/home/Me/"});
  ShowQuietly();
  ExpectText(2, 1, "Отступ сверху /UP=5", 0x07);
  EXPECT_EQ(TheScreen().At(1, 4).ch, 201);  // still at row 4
  ExpectText(5, 21, "  Выделение /CS=4E  ", 0x4E);
  ExpectText(11, 1, "Префикс кода //=;", 0x07);
  ExpectText(12, 1, "/P=/home/Me/", 0x07);
  EXPECT_EQ(TheSettings().topRow, 6);
}

TEST_F(SettingsScreenTest, AKeyScrollsThePromptUpAndReturns) {
  scriptedKeys.Key('a');
  ShowSettings();
  ExpectText(24, 1, "Esc - выход, любая другая клавиша - продолжение ", 0x07);
  ExpectText(1, 1, "Отступ сверху /UP=0", 0x07);  // everything moved up one row
  EXPECT_EQ(Cells(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
  EXPECT_EQ(TheScreen().CursorRow(), 25);
}

TEST_F(SettingsScreenTest, EscAmongTheWaitingKeysEndsWithExitCodeOne) {
  scriptedKeys.Key('a');
  scriptedKeys.Key(kKeyEsc);
  Failure failure = FailureOf([] { ShowSettings(); });
  EXPECT_EQ(failure.kind, Failure::Kind::kQuiet);
  EXPECT_EQ(failure.code, 1);
  // Without a terminal the wait itself is answered with Esc.
  TheKeyboard().SetSource(nullptr);
  failure = FailureOf([] { ShowSettings(); });
  EXPECT_EQ(failure.code, 1);
}

}  // namespace
}  // namespace tev::test
