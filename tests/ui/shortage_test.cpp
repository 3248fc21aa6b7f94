// Heap shortages and the fatal message box, and the box's cells.
#include <unistd.h>

#include <string>

#include "base/cp866.h"
#include "dialog_fixture.h"
#include "support/failures.h"
#include "support/process.h"
#include "ui/fatal_box.h"
#include "ui/messages.h"

namespace tev::test {
namespace {

// Raises the limit to kProbe to measure the use, then sets it to that use plus bytes. Each call
// measures afresh, so blocks left from an earlier attempt do not eat into the room.
void LeaveFree(std::size_t bytes) {
  constexpr std::size_t kProbe = 1u << 30;
  heap::SetCapacity(kProbe);
  heap::SetCapacity(kProbe - heap::LargestFree() + bytes);
}

// A row as UTF-8, trailing blanks cut.
std::string Row(int row) {
  std::string_view text = TheScreen().RowText(row);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return Cp866ToUtf8(text, true);
}

constexpr std::size_t kObjects = sizeof(Dialog) + 4 * sizeof(Button);
// Two bytes a cell for seven full rows, 1120 bytes.
constexpr std::size_t kDisplaySave = 2 * 80 * 7;

// No room for the dialog's objects: the fatal box, then a quiet ending with
// exit code 0.
TEST_F(DialogTest, NoRoomForTheDialogEndsInTheFatalBox) {
  // The first size is a byte short for the Dialog itself; the second holds the Dialog and one
  // button, and fails at the second button.
  for (std::size_t room : {sizeof(Dialog) - 1, sizeof(Dialog) + 2 * sizeof(Button) - 1}) {
    LeaveFree(room);
    const Failure failure = FailureOf([] { ConfirmDialog(dialogLook).Build(); });
    EXPECT_EQ(failure.kind, Failure::Kind::kQuiet) << room;
    EXPECT_EQ(failure.code, kExitDone) << room;
    // One border, 17 characters of message, 61 blanks and one border fill the 80 columns.
    EXPECT_EQ(Row(11), "║Не хватает памяти" + std::string(61, ' ') + "║") << room;
  }
}

TEST_F(DialogTest, NoRoomToSaveTheDisplayIsAFatalError) {
  // The limit is set before building, which uses up kObjects and leaves 1119 bytes for a save of
  // 1120.
  LeaveFree(kObjects + kDisplaySave - 1);
  Rebuild();
  Confirm().dialog->currentButton = Confirm().yesButton;
  scriptedKeys.Key(kKeyEnter);
  const Failure failure = FailureOf([] { Confirm().Confirm("q", "c", 0, 0); });
  EXPECT_EQ(failure.kind, Failure::Kind::kFatal);
  EXPECT_EQ(failure.code, kExitFatal);
  // FailureOf only hands the failure back; its text is on the screen after this call.
  ShowFailure(failure);
  EXPECT_EQ(Row(24), "Не хватило основной памяти");
}

// Room for the display's save but not for the dialog's own: asked all the same.
TEST_F(DialogTest, NoRoomForTheDialogsOwnSaveStillAsks) {
  // The display's save takes the last free byte, so the dialog is drawn without one of its own.
  // The screen still comes back whole, from the display's save.
  LeaveFree(kObjects + kDisplaySave);
  Rebuild();
  const std::vector<Cell> before = Snapshot();
  Confirm().dialog->currentButton = Confirm().noButton;
  // Right moves from No at column 24 to the button at column 39, whose result is 3.
  scriptedKeys.Key(0, kScanRight);
  scriptedKeys.Key(kKeyEnter);
  EXPECT_EQ(Confirm().Confirm("q", "c", 0, 0), 3);
  EXPECT_EQ(Snapshot(), before);
}

class FatalBoxTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FatalBoxTest, DrawsTheBarWhateverTheScreenOutputSetting) {
  SetScreenMessages(GetParam());
  DrawFatalBox(Cp("Не хватает памяти"));
  // The fixture does not reset this setting, so it is put back here for the tests that follow.
  SetScreenMessages(true);
  Screen& screen = TheScreen();
  const std::string message = Cp("Не хватает памяти");
  for (int column = 1; column <= 80; ++column) {
    // The message starts at column 2, so column 18 shows message[16], its last byte; columns 19 to
    // 79 are blank.
    std::uint8_t ch = column == 1 || column == 80 ? 186
                      : column <= 18             ? static_cast<std::uint8_t>(message[column - 2])
                                                 : ' ';
    EXPECT_EQ(screen.At(column, 11), (Cell{ch, 0x4E})) << "column " << column;
    std::uint8_t top = column == 1 ? 201 : column == 80 ? 187 : 205;
    std::uint8_t bottom = column == 1 ? 200 : column == 80 ? 188 : 205;
    EXPECT_EQ(screen.At(column, 10), (Cell{top, 0x4E})) << "column " << column;
    EXPECT_EQ(screen.At(column, 12), (Cell{bottom, 0x4E})) << "column " << column;
    // The shadow below the bar starts one column to the right: column 1 keeps its background, the
    // others turn 0x08 and keep their 'x'.
    EXPECT_EQ(screen.At(column, 13), (Cell{'x', std::uint8_t(column == 1 ? kBackground : 0x08)}))
        << "column " << column;
    EXPECT_EQ(screen.At(column, 25), (Cell{' ', 0x0F})) << "column " << column;
  }
  // Row 25 is blanked for the cursor, while row 24 keeps what SetUp put there.
  EXPECT_EQ(screen.At(1, 24), (Cell{'x', kBackground}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.currentAttribute, 0x0F);
}

INSTANTIATE_TEST_SUITE_P(ScreenOutput, FatalBoxTest, ::testing::Bool());

// Between the borders there is room for columns 2 to 79, message[0] to message[77]. Without the
// cut, message[78], an 'a', would replace the border at column 80.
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
