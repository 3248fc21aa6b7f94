#include "ui/confirm_dialog.h"

#include <algorithm>
#include <string>

#include "base/conversions.h"
#include "base/failure.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "ui/dialog_texts.h"
#include "ui/messages.h"

namespace tev {
namespace {

constexpr std::size_t kLineWidth = 78;
// Characters of the context after the position written to the change log.
constexpr std::size_t kLogTail = 90;

struct ButtonLayout {
  std::int16_t value;
  std::string_view label;
  int column;
};

// In the order they are added: the ring then starts at "N не менять" and
// "Y менять", added last, is current.
constexpr ButtonLayout kButtons[] = {
    {kAnswerKeep, dialog_texts::kKeep, 24},
    {kAnswerAlways, dialog_texts::kAlways, 39},
    {kAnswerNever, dialog_texts::kNever, 54},
    {kAnswerChange, dialog_texts::kChange, 12},
};

}  // namespace

void ConfirmDialog::Build() {
  const DialogLook& settings = look_;
  const int t = settings.topRow;
  ConfirmDialog& confirm = *this;
  // The dialog keeps the frame set in force now as its own.
  CreateDialog(confirm.dialog, 10, t + 3, 70, t + 5, settings.windowColor);
  for (const ButtonLayout& b : kButtons) {
    AddButton(b.column, t + 4, static_cast<int>(b.label.size()), b.value, b.label, 1,
              settings.buttonColor, settings.currentButtonColor, settings.hotKeyColor);
  }
  EndDialog();
  confirm.yesButton = confirm.dialog->currentButton;
  confirm.noButton = static_cast<Button*>(confirm.yesButton->next);
}

void ConfirmDialog::DrawFrame(std::string_view line, std::string_view question,
                              int highlightStart, int highlightLength, TextEncoding encoding) {
  const DialogLook& settings = look_;
  const int t = settings.topRow;
  Screen& screen = TheScreen();
  line = CharacterPrefix(line, encoding, kLineWidth);
  question = CharacterPrefix(question, encoding, kLineWidth);

  // The double-line set stays in force afterwards.
  screen.frameChars = kDoubleFrame;
  screen.DrawBox(1, t, 79, t + 3, settings.windowColor, settings.windowColor, "");
  screen.DrawBox(10, t + 3, 70, t + 5, settings.windowColor, settings.windowColor, "");

  WindowRect window = screen.SaveWindow();
  screen.currentAttribute = settings.windowColor;
  screen.DefineWindow(2, t + 1, 78, t + 2);
  screen.ClearWindow();
  screen.DefineWindow(11, t + 4, 69, t + 4);
  screen.ClearWindow();
  screen.RestoreWindow(window);

  screen.currentAttribute = settings.textColor;
  screen.MoveCursor(2, t + 1);
  screen.WriteText(line, encoding);
  screen.currentAttribute = settings.questionColor;
  screen.MoveCursor(2, t + 2);
  screen.WriteText(question, encoding);

  // The matched stretch: characters start .. start + length - 1 of the line.
  if (highlightStart > 0) {
    screen.currentAttribute = settings.highlightColor;
    screen.MoveCursor(highlightStart + 1, t + 1);
    const auto first = static_cast<std::size_t>(highlightStart - 1);
    if (highlightLength > 0) {
      screen.WriteText(
          CharacterSpan(line, encoding, first, static_cast<std::size_t>(highlightLength)),
          encoding);
    }
  }
}

int ConfirmDialog::Confirm(std::string_view question, std::string_view context,
                           int highlightStart, int highlightLength, TextEncoding encoding) {
  if (dialog == nullptr) Build();
  const int t = look_.topRow;
  Screen& screen = TheScreen();
  const std::uint8_t attribute = screen.currentAttribute;

  std::uint8_t* saved = nullptr;
  if (!screen.SaveRect(1, t, kScreenColumns, t + 6, true, saved)) {
    throw Failure::Fatal(dialog_texts::kNoMainMemory);
  }
  DrawFrame(context, question, highlightStart, highlightLength, encoding);
  // The rows saved are the ones the question stands on: a terminal
  // shorter than the screen shows them while the answer is awaited.
  KeepRowsInView(t, t + 6);
  int answer = RunDialog(dialog);
  KeepRowsInView(0, 0);
  HideDialog(dialog);
  screen.RestoreRect(1, t, kScreenColumns, t + 6, true, saved);

  screen.currentAttribute = attribute;
  return answer;
}

ConfirmAnswer ConfirmDialog::Ask(std::string_view question, const MatchContext& context,
                                 bool changeByDefault) {
  if (dialog != nullptr) dialog->currentButton = changeByDefault ? yesButton : noButton;
  return static_cast<ConfirmAnswer>(
      Confirm(question, context.text, context.highlightStart, context.highlightLength,
              context.encoding));
}

// Row 24 gets the line number and the question, the bottom row the context
// with the match highlighted.
void ConfirmDialog::LogChange(std::string_view question, const MatchContext& context) {
  if (!ScreenMessagesOn()) return;
  const TextEncoding encoding = context.encoding;
  std::string line(1, ' ');
  line.append(question);
  ScrollMessage(CharacterPrefix(line, encoding, kMaxText), encoding);

  Screen& screen = TheScreen();
  std::string_view text = context.text;
  auto start = static_cast<std::size_t>(context.highlightStart - 1);
  auto length = static_cast<std::size_t>(context.highlightLength);
  auto taken = static_cast<std::size_t>(context.taken);
  std::uint8_t saved = screen.currentAttribute;
  screen.currentAttribute = look_.textColor;
  screen.WriteText(CharacterPrefix(text, encoding, start), encoding);
  screen.currentAttribute = look_.highlightColor;
  screen.WriteText(CharacterSpan(text, encoding, start, length), encoding);
  screen.currentAttribute = look_.textColor;
  ScrollMessage(CharacterSpan(text, encoding, taken, kLogTail), encoding);
  screen.currentAttribute = saved;
  screen.ClearToLineEnd();
}

}  // namespace tev
