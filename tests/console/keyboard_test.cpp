#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "ui/messages.h"

namespace tev {
namespace {

// A terminal stand-in: hands out its scripted batches one per wait.
class ScriptedSource : public KeySource {
 public:
  struct Batch {
    std::vector<KeyEvent> keys;
    std::vector<MouseEvent> mouse;
  };
  std::vector<Batch> batches;
  std::vector<bool> reporting;  // every SetMouseReporting call
  int waits = 0;

  bool Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) override {
    if (timeoutMs == 0) return true;  // typed-ahead keys are all scripted as waits
    if (batches.empty()) return false;
    ++waits;
    Batch batch = batches.front();
    batches.erase(batches.begin());
    keys.insert(keys.end(), batch.keys.begin(), batch.keys.end());
    mouse.insert(mouse.end(), batch.mouse.begin(), batch.mouse.end());
    return true;
  }
  void SetMouseReporting(bool on) override { reporting.push_back(on); }
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { keyboard.Clear(); }
  Keyboard keyboard;
};

TEST_F(KeyboardTest, ExtendedKeysComeInTwoHalves) {
  keyboard.InjectKey(0, kScanRight);
  keyboard.InjectKey(0, 0);
  keyboard.InjectText("a\x8f");
  EXPECT_TRUE(keyboard.KeyAvailable());
  EXPECT_EQ(keyboard.GetKey(), 0);
  EXPECT_TRUE(keyboard.KeyAvailable());  // the scan code is pending
  EXPECT_EQ(keyboard.GetKey(), kScanRight);
  EXPECT_EQ(keyboard.GetKey(), 3);  // a 0/0 key
  EXPECT_EQ(keyboard.GetKey(), 'a');
  EXPECT_EQ(keyboard.GetKey(), 0x8F);
  EXPECT_FALSE(keyboard.KeyAvailable());
}

TEST_F(KeyboardTest, WithoutTerminalEveryWaitIsEsc) {
  keyboard.InjectKey(kKeyEnter);
  EXPECT_EQ(keyboard.GetKey(), kKeyEnter);
  EXPECT_FALSE(keyboard.KeyAvailable());
  EXPECT_EQ(keyboard.GetKey(), kKeyEsc);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), kKeyEsc);
  EXPECT_FALSE(keyboard.KeyAvailable());
}

TEST_F(KeyboardTest, WaitsForTheSourceAndEndsWithEscWhenItsInputIsGone) {
  ScriptedSource source;
  source.batches = {{{{'x', 0}}, {}}, {{{0, kScanUp}}, {}}};
  keyboard.SetSource(&source);
  EXPECT_FALSE(keyboard.KeyAvailable());
  EXPECT_EQ(keyboard.GetKey(), 'x');
  EXPECT_EQ(keyboard.GetKey(), 0);
  EXPECT_EQ(keyboard.GetKey(), kScanUp);
  EXPECT_EQ(keyboard.GetKey(), kKeyEsc);
  EXPECT_EQ(source.waits, 2);
}

TEST_F(KeyboardTest, ClickReportsTheReleaseCell) {
  struct Case {
    std::vector<MouseEvent> events;
    int column, row;
  } cases[] = {
      {{{12, 5, 1}, {12, 5, 0}}, 12, 5},
      {{{3, 3, 0}, {12, 5, 1}, {14, 6, 1}, {20, 9, 0}}, 20, 9},  // moved while held
  };
  for (const Case& c : cases) {
    ScriptedSource source;
    source.batches = {{{}, {c.events.begin(), c.events.begin() + 1}},
                      {{}, {c.events.begin() + 1, c.events.end()}}};
    keyboard.SetSource(&source);
    EXPECT_EQ(keyboard.WaitKeyOrClick(), kMouseClick);
    EXPECT_EQ(keyboard.mouseColumn, c.column);
    EXPECT_EQ(keyboard.mouseRow, c.row);
    EXPECT_EQ(source.reporting, (std::vector<bool>{true, false}));
  }
}

TEST_F(KeyboardTest, KeysWaitWhileAButtonIsHeld) {
  ScriptedSource source;
  source.batches = {{{}, {{7, 8, 1}}}, {{{'k', 0}}, {}}, {{}, {{9, 8, 0}}}};
  keyboard.SetSource(&source);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), kMouseClick);
  EXPECT_EQ(keyboard.mouseColumn, 9);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), 'k');
  EXPECT_EQ(source.reporting, (std::vector<bool>{true, false, true, false}));
}

TEST_F(KeyboardTest, WaitKeyOrClickGivesExtendedKeysLikeGetKey) {
  keyboard.InjectMouse({30, 2, 0});  // a movement only
  keyboard.InjectKey(0, kScanLeft);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), 0);
  EXPECT_EQ(keyboard.GetKey(), kScanLeft);
  EXPECT_EQ(keyboard.mouseColumn, 30);
}

void ReportRow1(int) {
  std::string_view row = TheScreen().RowText(1);
  (void)!write(2, row.data(), 4);
}

TEST(KeyboardBreakTest, CtrlBreakWritesCaretCAndEndsWith255) {
  EXPECT_EXIT(
      {
        SetExitHook(ReportRow1);
        Keyboard& keyboard = TheKeyboard();
        keyboard.Clear();
        TheScreen().Reset(1, 1);
        keyboard.InjectText("ab");
        Keyboard::NoteBreak();
        EXPECT_TRUE(keyboard.KeyAvailable());  // the break makes a key
        keyboard.GetKey();
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "\\^C  ");
}

}  // namespace
}  // namespace tev
