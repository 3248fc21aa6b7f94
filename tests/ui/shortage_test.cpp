// Heap shortages and the fatal message box, and the box's cells.
#include <unistd.h>

#include <string>

#include "base/cp866.h"
#include "dialog_fixture.h"
#include "ui/fatal_box.h"
#include "ui/messages.h"
#include "app/run_state.h"
#include "support/process.h"

namespace tev::test {
namespace {

void LeaveFree(std::size_t bytes) {
  constexpr std::size_t kProbe = 1u << 30;
  heap::SetCapacity(kProbe);
  heap::SetCapacity(kProbe - heap::LargestFree() + bytes);
}

// Reports rows 11 and 24 on standard error when the program ends.
void ReportRows(int) {
  std::string text;
  for (int row : {11, 24}) {
    text += "row" + std::to_string(row) + ":" + Cp866ToUtf8(TheScreen().RowText(row), true) + "\n";
  }
  (void)!write(2, text.data(), text.size());
}

constexpr std::size_t kObjects = sizeof(Dialog) + 4 * sizeof(Button);
constexpr std::size_t kDisplaySave = 2 * 80 * 7;

using ShortageDeathTest = DialogTest;

TEST_F(ShortageDeathTest, NoRoomForTheDialogEndsInTheFatalBox) {
  EXPECT_EXIT(
      {
        SetExitHook(ReportRows);
        LeaveFree(sizeof(Dialog) - 1);
        BuildConfirmDialog();
      },
      ::testing::ExitedWithCode(0), "row11:║Не хватает памяти {61}║");
}

TEST_F(ShortageDeathTest, NoRoomForTheSecondButtonEndsInTheFatalBox) {
  EXPECT_EXIT(
      {
        SetExitHook(ReportRows);
        LeaveFree(sizeof(Dialog) + 2 * sizeof(Button) - 1);
        BuildConfirmDialog();
      },
      ::testing::ExitedWithCode(0), "row11:║Не хватает памяти");
}

TEST_F(ShortageDeathTest, NoRoomToSaveTheDisplayIsAFatalError) {
  EXPECT_EXIT(
      {
        SetExitHook(ReportRows);
        LeaveFree(kObjects + kDisplaySave - 1);
        BuildConfirmDialog();
        TheConfirmDialog().dialog->currentButton = TheConfirmDialog().yesButton;
        TheKeyboard().InjectKey(kKeyEnter);
        ConfirmReplacement("q", "c", 0, 0);
      },
      ::testing::ExitedWithCode(1), "row24:Не хватило основной памяти");
}

// Room for the display's save but not for the dialog's own: asked all the same.
TEST_F(DialogTest, NoRoomForTheDialogsOwnSaveStillAsks) {
  LeaveFree(kObjects + kDisplaySave);
  Rebuild();
  const std::vector<Cell> before = Snapshot();
  TheConfirmDialog().dialog->currentButton = TheConfirmDialog().noButton;
  TheKeyboard().InjectKey(0, kScanRight);
  TheKeyboard().InjectKey(kKeyEnter);
  EXPECT_EQ(ConfirmReplacement("q", "c", 0, 0), 3);
  EXPECT_EQ(Snapshot(), before);
}

class FatalBoxTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FatalBoxTest, DrawsTheBarWhateverTheScreenOutputSetting) {
  TheRunState().screenOutput = GetParam();
  DrawFatalBox(Cp("Не хватает памяти"));
  TheRunState().screenOutput = true;
  Screen& screen = TheScreen();
  const std::string message = Cp("Не хватает памяти");
  for (int column = 1; column <= 80; ++column) {
    std::uint8_t ch = column == 1 || column == 80 ? 186
                      : column <= 18             ? static_cast<std::uint8_t>(message[column - 2])
                                                 : ' ';
    EXPECT_EQ(screen.At(column, 11), (Cell{ch, 0x4E})) << "column " << column;
    std::uint8_t top = column == 1 ? 201 : column == 80 ? 187 : 205;
    std::uint8_t bottom = column == 1 ? 200 : column == 80 ? 188 : 205;
    EXPECT_EQ(screen.At(column, 10), (Cell{top, 0x4E})) << "column " << column;
    EXPECT_EQ(screen.At(column, 12), (Cell{bottom, 0x4E})) << "column " << column;
    EXPECT_EQ(screen.At(column, 13), (Cell{'x', std::uint8_t(column == 1 ? kBackground : 0x08)}))
        << "column " << column;
    EXPECT_EQ(screen.At(column, 25), (Cell{' ', 0x0F})) << "column " << column;
  }
  EXPECT_EQ(screen.At(1, 24), (Cell{'x', kBackground}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.currentAttribute, 0x0F);
}

INSTANTIATE_TEST_SUITE_P(ScreenOutput, FatalBoxTest, ::testing::Bool());

TEST_F(DialogTest, FatalBoxCutsAMessageAt78) {
  std::string message;
  for (int i = 0; i < 90; ++i) message += static_cast<char>('a' + i % 26);
  DrawFatalBox(message);
  for (int column = 2; column <= 79; ++column) {
    EXPECT_EQ(TheScreen().At(column, 11).ch, static_cast<std::uint8_t>(message[column - 2]));
  }
  EXPECT_EQ(TheScreen().At(80, 11).ch, 186);
}

}  // namespace
}  // namespace tev::test
