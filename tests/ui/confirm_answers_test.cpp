// Asking: keys, hot keys, clicks, Esc, and the screen put back afterwards.
#include <ostream>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "support/process.h"

namespace tev::test {
namespace {

enum class Start { kYes, kNo };

// A key as the keyboard reports it: arrows have ch 0 and are told apart by scan.
struct Input {
  std::uint8_t ch;
  std::uint8_t scan = 0;
};
constexpr Input kEnter{13}, kEsc{27}, kRight{0, kScanRight}, kLeft{0, kScanLeft},
    kUp{0, kScanUp}, kDown{0, kScanDown};

struct KeyCase {
  const char* name;
  Start start;
  std::vector<Input> keys;
  int answer;
};
// GoogleTest finds this by argument type and prints the case's name in failure messages.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ConfirmKeysTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

// Queue the keys before calling this, since Confirm reads them until it has an answer. The
// starting button is set on the shared dialog each time, so an earlier answer cannot leak in. The
// result is 1 to 4 for the buttons from left to right, or 0 for Esc.
int Ask(Start start) {
  ConfirmDialog& confirm = Confirm();
  confirm.dialog->currentButton = start == Start::kYes ? confirm.yesButton : confirm.noButton;
  return Confirm().Confirm("question", "context", 0, 0);
}

TEST_P(ConfirmKeysTest, Answers) {
  Rebuild();
  for (const Input& key : GetParam().keys) scriptedKeys.Key(key.ch, key.scan);
  EXPECT_EQ(Ask(GetParam().start), GetParam().answer);
}

// Left and Right walk a ring of four: from button 1, four Rights go 2, 3, 4, 1, and one Left gives
// 4. UpDown would end on 3 if the vertical arrows moved like these; 2 shows that they don't. A hot
// key only moves the highlight, so '+' then Esc still gives 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmKeysTest,
    ::testing::Values(
        KeyCase{"YesEnter", Start::kYes, {kEnter}, 1}, KeyCase{"NoEnter", Start::kNo, {kEnter}, 2},
        KeyCase{"Right1", Start::kYes, {kRight, kEnter}, 2},
        KeyCase{"Right2", Start::kYes, {kRight, kRight, kEnter}, 3},
        KeyCase{"Right3", Start::kYes, {kRight, kRight, kRight, kEnter}, 4},
        KeyCase{"Right4", Start::kYes, {kRight, kRight, kRight, kRight, kEnter}, 1},
        KeyCase{"Left1", Start::kYes, {kLeft, kEnter}, 4},
        KeyCase{"Left2", Start::kYes, {kLeft, kLeft, kEnter}, 3},
        KeyCase{"Left3", Start::kYes, {kLeft, kLeft, kLeft, kEnter}, 2},
        KeyCase{"UpDown", Start::kNo, {kUp, kDown, kDown, kEnter}, 2},
        KeyCase{"OtherScanCode", Start::kYes, {{0, 59}, kEnter}, 1},
        KeyCase{"PlusOnlyMoves", Start::kYes, {{'+'}, kEsc}, 0},
        KeyCase{"PlusEnter", Start::kYes, {{'+'}, kEnter}, 3},
        KeyCase{"MinusEnter", Start::kNo, {{'-'}, kEnter}, 4},
        KeyCase{"LowerY", Start::kNo, {{'y'}, kEnter}, 1},
        KeyCase{"LowerN", Start::kYes, {{'n'}, kEnter}, 2},
        KeyCase{"UnknownKeyStays", Start::kNo, {{'q'}, kEnter}, 2},
        KeyCase{"Esc", Start::kYes, {kEsc}, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

struct ClickCase {
  int column, rowOffset;  // row topRow + rowOffset
  int answer;             // 0: the click is ignored, the Esc after it answers
};
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << "click at " << c.column << ",topRow+" << c.rowOffset;
}

class ConfirmClickTest : public DialogTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ConfirmClickTest, ClickOnALabelAnswersAtOnce) {
  Rebuild();
  const ClickCase& c = GetParam();
  Click(c.column, 1 + c.rowOffset);
  // Only an ignored click gets a key after it; a click on a label has to answer with nothing else
  // queued.
  if (c.answer == 0) scriptedKeys.Key(kKeyEsc);
  EXPECT_EQ(Ask(Start::kYes), c.answer);
}

// The labels cover columns 12-19, 24-34, 39-50 and 54-68 of the button row, and the hits sit on
// their first or last cells to pin down the edges.
INSTANTIATE_TEST_SUITE_P(
    Cells, ConfirmClickTest,
    ::testing::Values(ClickCase{12, 4, 1}, ClickCase{19, 4, 1}, ClickCase{24, 4, 2},
                      ClickCase{34, 4, 2}, ClickCase{50, 4, 3}, ClickCase{54, 4, 4},
                      ClickCase{68, 4, 4},
                      // one cell right of a label, inside the frame, on the frame, above
                      ClickCase{20, 4, 0}, ClickCase{69, 4, 0}, ClickCase{11, 4, 0},
                      ClickCase{30, 3, 0}, ClickCase{12, 2, 0}),
    [](const ::testing::TestParamInfo<ClickCase>& c) {
      // With the top row at 1, offset 4 is screen row 5, hence the added 1.
      return "Column" + std::to_string(c.param.column) + "Row" +
             std::to_string(c.param.rowOffset + 1);
    });

class ConfirmRestoreTest : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfirmRestoreTest, ScreenAttributeAndCursorAfterAnAnswer) {
  dialogLook.topRow = static_cast<std::uint8_t>(GetParam());
  Rebuild();
  const std::vector<Cell> before = Snapshot();
  // Both ways out, cancelling and choosing a button, must restore the screen, and the second pass
  // also shows that the dialog can be asked again.
  for (std::uint8_t key : {kKeyEsc, kKeyEnter}) {
    scriptedKeys.Key(key);
    Ask(Start::kYes);
    EXPECT_EQ(Snapshot(), before) << "after key " << int(key);
    EXPECT_EQ(TheScreen().currentAttribute, 0x5A);
    EXPECT_EQ(TheScreen().CursorColumn(), 1);
    EXPECT_EQ(TheScreen().CursorRow(), 1);
    // A null buffer shows that the saved screen area is no longer held once the dialog is gone.
    EXPECT_EQ(Confirm().dialog->saveBuffer, nullptr);
  }
}

// At 20 the dialog's bottom line falls on row 25, the last one, so its shadow row lies off the
// screen.
INSTANTIATE_TEST_SUITE_P(TopRows, ConfirmRestoreTest, ::testing::Values(1, 20));

// The frame set of the display stays in force; a dialog built after it
// (the settings screen shown first) has an all-double lower frame.
TEST_F(DialogTest, ConfirmDialogBuiltAfterTheFrameIsAllDouble) {
  // Must come before Rebuild, because a dialog takes the frame set in force when it is built.
  ConfirmDialog(dialogLook).DrawFrame("", "", 0, 0);
  EXPECT_EQ(TheScreen().frameChars, kDoubleFrame);
  Rebuild();
  DrawDialog(Confirm().dialog);
  // 186 and 201 are the CP866 double vertical line and upper left corner; the dialog's top line is
  // on row 4, three below the top row.
  EXPECT_EQ(TheScreen().At(10, 5).ch, 186);
  EXPECT_EQ(TheScreen().At(10, 4).ch, 201);
  HideDialog(Confirm().dialog);
}

}  // namespace
}  // namespace tev::test
