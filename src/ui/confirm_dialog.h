// The confirmation dialog of rules that ask: the place of the match and the
// rule's question in two framed areas, four buttons, Esc to cancel; and the
// change log of the confirmed changes.  It is the run's Confirmer.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/interaction.h"
#include "ui/dialog.h"

namespace tev {

// The dialog's place and colours, as the settings give them.
struct DialogLook {
  std::uint8_t topRow = 1;  // first row of the dialog, 1..20
  std::uint8_t windowColor = 0;
  std::uint8_t questionColor = 0;
  std::uint8_t textColor = 0;
  std::uint8_t highlightColor = 0;
  std::uint8_t buttonColor = 0;
  std::uint8_t currentButtonColor = 0;
  std::uint8_t hotKeyColor = 0;
};

class ConfirmDialog : public Confirmer {
 public:
  explicit ConfirmDialog(const DialogLook& look) : look_(look) {}

  // Builds the dialog (Confirm builds it on first use).
  void Build();
  // Draws the two framed areas with the two lines; highlightStart 0: none.
  // Lines, start and length are in characters of the encoding.
  void DrawFrame(std::string_view line, std::string_view question, int highlightStart,
                 int highlightLength, TextEncoding encoding = TextEncoding::kCp866);
  // Asks with the current button as it stands; the screen and
  // currentAttribute are as before when it returns.  No heap for saving
  // the screen under it is a fatal Failure ("Не хватило основной памяти").
  int Confirm(std::string_view question, std::string_view context, int highlightStart,
              int highlightLength, TextEncoding encoding = TextEncoding::kCp866);

  // Confirmer: the current button is "Y менять" or "N не менять" as the
  // rule's mode says; the change log scrolls in the question, then the
  // context with the match highlighted (only while screen messages are on).
  ConfirmAnswer Ask(std::string_view question, const MatchContext& context,
                    bool changeByDefault) override;
  void LogChange(std::string_view question, const MatchContext& context) override;

  Dialog* dialog = nullptr;
  Button* yesButton = nullptr;
  Button* noButton = nullptr;

 private:
  DialogLook look_;
};

}  // namespace tev
