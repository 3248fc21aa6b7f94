// The drawn confirmation display: frames, shadows, lines, highlight, buttons.
#include <ostream>
#include <string>

#include "dialog_fixture.h"
#include "support/process.h"

namespace tev::test {
namespace {

constexpr std::uint8_t kOnce = 0x08;   // kBackground shadowed once
constexpr std::uint8_t kTwice = 0x00;  // and twice (or more)

class ConfirmDisplayTest : public DialogTest, public ::testing::WithParamInterface<int> {
 protected:
  // The display as the user sees it while a question is asked: the frames,
  // then the dialog drawn over the lower one with "Y менять" current.
  void Show(const std::string& line, const std::string& question, int start, int length) {
    dialogLook.topRow = static_cast<std::uint8_t>(GetParam());
    Rebuild();
    Dialog* dialog = Confirm().dialog;
    dialog->currentButton = Confirm().yesButton;
    ConfirmDialog(dialogLook).DrawFrame(line, question, start, length);
    DrawDialog(dialog);
  }
  void TearDown() override {
    HideDialog(Confirm().dialog);
    DialogTest::TearDown();
  }
  int t() const { return GetParam(); }
};

// Checks that the cells from column `first` on hold the CP866 text in attr.
void ExpectText(int row, int first, const std::string& cp866, std::uint8_t attr) {
  for (std::size_t i = 0; i < cp866.size(); ++i) {
    int column = first + static_cast<int>(i);
    Cell cell = TheScreen().At(column, row);
    EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(cp866[i])) << "column " << column << " row " << row;
    EXPECT_EQ(cell.attr, attr) << "column " << column << " row " << row;
  }
}
// The same character in columns first..last.
void ExpectRun(int row, int first, int last, std::uint8_t ch, std::uint8_t attr) {
  ExpectText(row, first, std::string(last - first + 1, static_cast<char>(ch)), attr);
}

TEST_P(ConfirmDisplayTest, FramesShadowsLinesAndButtons) {
  Show("context", "question?", 0, 0);
  // The upper frame, all double lines.
  ExpectText(t(), 1, "\xC9", kWindow);
  ExpectRun(t(), 2, 78, 205, kWindow);
  ExpectText(t(), 79, "\xBB", kWindow);
  ExpectText(t(), 80, "x", kBackground);
  for (int row : {t() + 1, t() + 2}) {
    ExpectText(row, 1, "\xBA", kWindow);
    ExpectText(row, 79, "\xBA", kWindow);
    ExpectText(row, 80, "x", kOnce);
  }
  ExpectText(t() + 1, 2, "context", kText);
  ExpectRun(t() + 1, 9, 78, ' ', kWindow);
  ExpectText(t() + 2, 2, "question?", kQuestion);
  ExpectRun(t() + 2, 11, 78, ' ', kWindow);

  // Row t + 3: the upper frame's bottom line with the dialog's top line in
  // its middle, drawn with the frame set in force when the dialog was built.
  ExpectText(t() + 3, 1, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD5", kWindow);
  ExpectRun(t() + 3, 11, 69, 205, kWindow);
  ExpectText(t() + 3, 70, "\xB8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", kWindow);
  ExpectText(t() + 3, 80, "x", kOnce);

  // Row t + 4: the buttons between single vertical lines.
  ExpectText(t() + 4, 1, "x", kBackground);
  ExpectRun(t() + 4, 2, 9, 'x', kOnce);
  ExpectText(t() + 4, 10, "\xB3 ", kWindow);
  ExpectText(t() + 4, 12, Cp("Y менять"), kCurrent);
  ExpectRun(t() + 4, 20, 23, ' ', kWindow);
  ExpectText(t() + 4, 24, "N", kHotKey);
  ExpectText(t() + 4, 25, Cp(" не менять"), kButton);
  ExpectRun(t() + 4, 35, 38, ' ', kWindow);
  ExpectText(t() + 4, 39, "+", kHotKey);
  ExpectText(t() + 4, 40, Cp(" всегда    "), kButton);
  ExpectRun(t() + 4, 51, 53, ' ', kWindow);
  ExpectText(t() + 4, 54, "-", kHotKey);
  ExpectText(t() + 4, 55, Cp(" никогда      "), kButton);
  ExpectText(t() + 4, 69, " \xB3", kWindow);
  // Column 71 lies under the upper frame's shadow and twice under the dialog's.
  ExpectText(t() + 4, 71, "x", kTwice);
  ExpectRun(t() + 4, 72, 80, 'x', kOnce);

  // Row t + 5: the dialog's bottom line, then the shadow rows.
  ExpectRun(t() + 5, 1, 9, 'x', kBackground);
  ExpectText(t() + 5, 10, "\xD4", kWindow);
  ExpectRun(t() + 5, 11, 69, 205, kWindow);
  ExpectText(t() + 5, 70, "\xBE", kWindow);
  ExpectText(t() + 5, 71, "x", kTwice);
  ExpectRun(t() + 5, 72, 80, 'x', kBackground);
  if (t() + 6 <= kScreenRows) {
    ExpectText(t() + 6, 10, "x", kBackground);
    ExpectRun(t() + 6, 11, 71, 'x', kTwice);
    ExpectText(t() + 6, 72, "x", kBackground);
  }
  if (t() > 1) ExpectRun(t() - 1, 1, 80, 'x', kBackground);
}

TEST_P(ConfirmDisplayTest, LongLinesAreCutAt78) {
  std::string question;
  for (int i = 0; i < 100; ++i) question += static_cast<char>('0' + i % 10);
  Show(question, question, 0, 0);
  ExpectText(t() + 1, 2, question.substr(0, 78), kText);
  ExpectText(t() + 2, 2, question.substr(0, 78), kQuestion);
  ExpectText(t() + 2, 80, "x", kOnce);
  ExpectText(t() + 3, 1, "\xC8", kWindow);
}

INSTANTIATE_TEST_SUITE_P(TopRows, ConfirmDisplayTest, ::testing::Values(1, 20));

struct HighlightCase {
  int start, length;
  int firstColumn, lastColumn;  // highlighted cells; first 0: none
};
void PrintTo(const HighlightCase& c, std::ostream* os) {
  *os << "start " << c.start << " length " << c.length;
}

class ConfirmHighlightTest : public DialogTest,
                             public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(ConfirmHighlightTest, MarksTheMatchedStretchOfTheContext) {
  const HighlightCase& c = GetParam();
  ConfirmDialog(dialogLook).DrawFrame("abcdefgh", "?", c.start, c.length);
  for (int column = 2; column <= 9; ++column) {
    bool marked = c.firstColumn != 0 && column >= c.firstColumn && column <= c.lastColumn;
    Cell cell = TheScreen().At(column, 2);
    EXPECT_EQ(cell.ch, "abcdefgh"[column - 2]) << "column " << column;
    EXPECT_EQ(cell.attr, marked ? kHighlight : kText) << "column " << column;
  }
  ExpectText(2, 10, " ", kWindow);
}

INSTANTIATE_TEST_SUITE_P(Stretches, ConfirmHighlightTest,
                         ::testing::Values(HighlightCase{0, 3, 0, 0}, HighlightCase{5, 3, 6, 8},
                                           HighlightCase{7, 5, 8, 9}, HighlightCase{1, 8, 2, 9},
                                           HighlightCase{9, 2, 0, 0}),
                         [](const ::testing::TestParamInfo<HighlightCase>& c) {
                           return "Start" + std::to_string(c.param.start) + "Length" +
                                  std::to_string(c.param.length);
                         });

}  // namespace
}  // namespace tev::test
