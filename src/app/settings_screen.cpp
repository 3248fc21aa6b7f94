#include "app/settings_screen.h"

#include <string>

#include "base/conversions.h"
#include "base/failure.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "ui/confirm_dialog.h"
#include "ui/messages.h"
#include "app/settings.h"
#include "app/texts.h"

namespace tev {
namespace {

constexpr int kSampleTopRow = 4;
constexpr std::uint8_t kPlainAttribute = 0x07;
const std::string kArrowUp(1, '\x18');
const std::string kArrowDown(1, '\x19');

// The sample dialog, its two lines labelled with the options of their
// colours; the middle stretch of the first line is drawn highlighted.
void DrawSampleDialog(const SettingsBlock& s) {
  std::string text = JoinCut({texts::kShowLabel, HexByte(s.textColor), texts::kHighlightLabel,
                              HexByte(s.highlightColor), texts::kShowAgainLabel,
                              HexByte(s.textColor), "  "});
  std::string question = JoinCut({texts::kQuestionLabel, HexByte(s.questionColor), "  "});
  ConfirmDialog(DialogLookOf(s)).DrawFrame(text, question, 20, 20);
}

void DrawLabels(const SettingsBlock& s) {
  Screen& screen = TheScreen();
  std::string button = JoinCut({texts::kButtonLabel, HexByte(s.buttonColor), " "});
  screen.WriteAt(JoinCut({texts::kWindowLabel, HexByte(s.windowColor), " "}), 4, 50,
                 s.windowColor);
  screen.WriteAt(button, 8, 54, s.buttonColor);
  screen.WriteAt(button, 8, 38, s.buttonColor);
  screen.WriteAt(JoinCut({texts::kCurrentButtonLabel, HexByte(s.currentButtonColor), " "}), 8,
                 13, s.currentButtonColor);
  screen.WriteAt(texts::kHotKeyLetter, 8, 55, s.hotKeyColor);
  screen.WriteAt(texts::kHotKeyLetter, 8, 39, s.hotKeyColor);
  screen.WriteAt(kArrowUp, 9, 55, s.windowColor);
  screen.WriteAt(JoinCut({texts::kHotKeyLabel, HexByte(s.hotKeyColor)}), 10, 45,
                 kPlainAttribute);
  screen.WriteAt(JoinCut({texts::kCodePrefixLabel, std::string(1, static_cast<char>(s.codePrefix))}),
                 11, 1, kPlainAttribute);
  screen.WriteAt(JoinCut({texts::kListDirectoryLabel, ListDirectory()}), 12, 1, kPlainAttribute);
}

// In the entry attribute, at the cursor: rows 1 to 3 stand for the margin
// above the dialog, its size between the arrows; the prompt on row 25
// leaves the cursor behind it.
void DrawMarginAndPrompt(int topMargin) {
  Screen& screen = TheScreen();
  screen.MoveCursor(1, 1);
  screen.WriteText(kArrowUp);
  screen.MoveCursor(1, 2);
  screen.WriteText(JoinCut({texts::kTopMarginLabel, IntegerToText(topMargin)}));
  screen.MoveCursor(1, 3);
  screen.WriteText(kArrowDown);
  screen.MoveCursor(1, kScreenRows);
  screen.WriteText(texts::kSettingsPrompt);
}

void Draw() {
  Screen& screen = TheScreen();
  SettingsBlock& settings = TheSettings();
  const std::uint8_t entryAttribute = screen.currentAttribute;
  const std::uint8_t topRow = settings.topRow;
  settings.topRow = kSampleTopRow;  // the sample stands at row 4 whatever the margin
  screen.SetForeground(7);
  screen.SetBackground(0);
  screen.ClearWindow();
  DrawSampleDialog(settings);
  DrawLabels(settings);
  screen.currentAttribute = entryAttribute;
  DrawMarginAndPrompt(topRow - 1);
  settings.topRow = topRow;
}

}  // namespace

void ShowSettings() {
  Draw();
  Keyboard& keyboard = TheKeyboard();
  // The first GetKey is the wait for a key (without a terminal it answers
  // Esc at once); every key already waiting behind it is tested as well.
  bool esc = keyboard.GetKey() == kKeyEsc;
  ScrollMessage(" ");
  TheScreen().ClearToLineEnd();
  while (keyboard.KeyAvailable()) {
    if (keyboard.GetKey() == kKeyEsc) esc = true;
  }
  if (esc) throw Failure::Quiet(kExitFatal);
}

}  // namespace tev
