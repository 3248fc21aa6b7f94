// Shared set-up of the dialog tests: a known screen, keyboard, heap and
// settings; built dialogs are kept reachable for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/heap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog.h"
#include "support/scripted_keys.h"

namespace tev::test {

// Colours chosen so that every role and every shadow level shows apart.
inline constexpr std::uint8_t kWindow = 0x1F;
inline constexpr std::uint8_t kQuestion = 0x1A;
inline constexpr std::uint8_t kText = 0x1E;
inline constexpr std::uint8_t kHighlight = 0x4F;
inline constexpr std::uint8_t kButton = 0x30;
inline constexpr std::uint8_t kCurrent = 0x2E;
inline constexpr std::uint8_t kHotKey = 0x3C;
// The background under the display: shadowed once it becomes 0x08, twice 0x00.
inline constexpr std::uint8_t kBackground = 0x14;

// The look the next Rebuild gives the confirmation dialog (reset for every
// test), the dialog last built, and the keys the keyboard reads.
inline DialogLook dialogLook;
inline ConfirmDialog* confirmDialog = nullptr;
inline ScriptedKeys scriptedKeys;
inline ConfirmDialog& Confirm() { return *confirmDialog; }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap::SetCapacity(heap::kUnlimited);
    Screen& screen = TheScreen();
    screen.Reset(1, 1);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        screen.Put(column, row, Cell{'x', kBackground});
      }
    }
    screen.currentAttribute = 0x5A;
    screen.frameChars = kInitialFrame;
    Keyboard& keyboard = TheKeyboard();
    keyboard.Clear();
    scriptedKeys.Clear();
    keyboard.SetSource(&scriptedKeys);
    keyboard.mousePresent = false;
    DialogLook& settings = dialogLook;
    settings.topRow = 1;
    settings.windowColor = kWindow;
    settings.questionColor = kQuestion;
    settings.textColor = kText;
    settings.highlightColor = kHighlight;
    settings.buttonColor = kButton;
    settings.currentButtonColor = kCurrent;
    settings.hotKeyColor = kHotKey;
  }
  void TearDown() override {
    heap::SetCapacity(heap::kUnlimited);
    TheKeyboard().Clear();
    TheKeyboard().SetSource(nullptr);
    scriptedKeys.Clear();
    TheKeyboard().mousePresent = false;
  }

  // Builds the confirmation dialog anew with the settings and frame set in
  // force (the dialog of an earlier test stays alive, as in the program).
  static void Rebuild() {
    confirmDialog = new ConfirmDialog(dialogLook);
    confirmDialog->Build();
  }

  static std::vector<Cell> Snapshot() {
    std::vector<Cell> cells;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        cells.push_back(TheScreen().At(column, row));
      }
    }
    return cells;
  }

  // Keys as GetKey sees them; scan codes go through Arrow.
  static void Keys(const std::string& keys) { scriptedKeys.Text(keys); }
  static void Arrow(std::uint8_t scan) { scriptedKeys.Key(0, scan); }
  static void Click(int column, int row) {
    TheKeyboard().mousePresent = true;
    scriptedKeys.Mouse({column, row, 1});
    scriptedKeys.Mouse({column, row, 0});
  }
};

}  // namespace tev::test
