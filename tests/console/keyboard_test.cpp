/*
 * Checks how a Keyboard turns queued key and mouse events into single codes, using scripted
 * sources so that no terminal is needed. Each test fills a source, attaches it by pointer and
 * reads codes back; the source must therefore outlive the reads. Waiting on a source that has run
 * dry gives Esc rather than blocking.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "console/screen.h"
#include "support/failures.h"
#include "support/scripted_keys.h"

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
    // True without new events means the source is alive but has nothing typed, so KeyAvailable
    // stays false until a real wait takes a batch.
    if (timeoutMs == 0) return true;  // typed-ahead keys are all scripted as waits
    // False reports that the input is gone, which GetKey turns into Esc.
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
  void SetUp() override {
    keyboard.Clear();
    keyboard.SetSource(&keys);
  }
  Keyboard keyboard;
  test::ScriptedKeys keys;
};

TEST_F(KeyboardTest, ExtendedKeysComeInTwoHalves) {
  keys.Key(0, kScanRight);
  keys.Key(0, 0);
  keys.Text("a\x8f");
  EXPECT_TRUE(keyboard.KeyAvailable());
  EXPECT_EQ(keyboard.GetKey(), 0);
  EXPECT_TRUE(keyboard.KeyAvailable());  // the scan code is pending
  EXPECT_EQ(keyboard.GetKey(), kScanRight);
  // The 0/0 key comes as a single 3, with no second half to read.
  EXPECT_EQ(keyboard.GetKey(), 3);  // a 0/0 key
  EXPECT_EQ(keyboard.GetKey(), 'a');
  EXPECT_EQ(keyboard.GetKey(), 0x8F);
  EXPECT_FALSE(keyboard.KeyAvailable());
}

TEST_F(KeyboardTest, WithoutTerminalEveryWaitIsEsc) {
  keys.Key(kKeyEnter);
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
  // Three codes came from two waits, since one wait delivers both halves of the extended key; the
  // final Esc used no batch.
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
    // The first event arrives in a wait of its own, so the click has to be followed across two
    // polls.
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
  // The press, the key and the release come in separate waits; 'k' stays queued through the click
  // and is returned by the next call.
  source.batches = {{{}, {{7, 8, 1}}}, {{{'k', 0}}, {}}, {{}, {{9, 8, 0}}}};
  keyboard.SetSource(&source);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), kMouseClick);
  EXPECT_EQ(keyboard.mouseColumn, 9);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), 'k');
  EXPECT_EQ(source.reporting, (std::vector<bool>{true, false, true, false}));
}

TEST_F(KeyboardTest, WaitKeyOrClickGivesExtendedKeysLikeGetKey) {
  // No button is down, so this is no click, but the position is still recorded.
  keys.Mouse({30, 2, 0});  // a movement only
  keys.Key(0, kScanLeft);
  EXPECT_EQ(keyboard.WaitKeyOrClick(), 0);
  EXPECT_EQ(keyboard.GetKey(), kScanLeft);
  EXPECT_EQ(keyboard.mouseColumn, 30);
}

TEST(KeyboardBreakTest, CtrlBreakWritesCaretCAndEndsWith255) {
  Keyboard& keyboard = TheKeyboard();
  test::ScriptedKeys keys;
  keyboard.Clear();
  keyboard.SetSource(&keys);
  TheScreen().Reset(1, 1);
  keys.Text("ab");
  // The break overtakes the queued "ab": GetKey fails instead of returning 'a'.
  Keyboard::NoteBreak();
  EXPECT_TRUE(keyboard.KeyAvailable());  // the break makes a key
  const Failure failure = test::FailureOf([&] { keyboard.GetKey(); });
  EXPECT_EQ(failure.kind, Failure::Kind::kQuiet);
  EXPECT_EQ(failure.code, kExitBreak);
  EXPECT_EQ(TheScreen().RowText(1).substr(0, 4), "^C  ");
  // The shared keyboard outlives the local source, so the pointer must be dropped before this test
  // returns.
  keyboard.SetSource(nullptr);
  keyboard.Clear();
}

}  // namespace
}  // namespace tev
