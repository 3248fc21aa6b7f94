// Dialog and button objects: a framed, shadowed rectangle with push buttons
// in a ring.  Arrow keys move the highlight to a neighbour, a hot key moves
// it to that button, Enter or a click chooses, Esc leaves.
//
// Calling order: CreateDialog, AddButton once per button, EndDialog; then
// RunDialog as often as needed, each followed by HideDialog.  A shortage of
// heap when an object is created ends the run in the fatal message box.
#pragma once

#include <cstdint>
#include <string_view>

namespace tev {

// The two layers of a button.  Only Button objects are created.
class SelectableItem {
 public:
  virtual ~SelectableItem() = default;
  virtual void Draw() = 0;
  virtual void Press() = 0;
  virtual void LinkNeighbours() = 0;

  SelectableItem* next = this;
  SelectableItem* leftNeighbour = this;
  SelectableItem* rightNeighbour = this;
  SelectableItem* upNeighbour = this;
  SelectableItem* downNeighbour = this;
  std::uint8_t column = 0, row = 0, height = 1, width = 0;
  std::int16_t* resultRef = nullptr;
  std::uint8_t hotKey = 0;
};

class Button : public SelectableItem {
 public:
  void Draw() override;
  void Press() override;
  void LinkNeighbours() override;

  std::int16_t value = 0;
  std::string_view text;  // not copied: must outlive the button
  std::uint8_t normalAttr = 0, currentAttr = 0, hotKeyAttr = 0;
  std::uint8_t hotKeyIndex = 0;  // 1-based, 0: no hot-key character
};

struct Dialog {
  Button* currentButton = nullptr;
  std::int16_t result = 0;
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint8_t frame[6] = {};
  std::uint8_t attribute = 0;
  std::uint8_t* saveBuffer = nullptr;
};

void CreateDialog(Dialog*& dialog, int left, int top, int right, int bottom,
                  std::uint8_t attribute);
void AddButton(int column, int row, int width, std::int16_t value,
               std::string_view text, int hotKeyIndex, std::uint8_t normalAttr,
               std::uint8_t currentAttr, std::uint8_t hotKeyAttr);
void EndDialog();
// 0 for Esc, else the chosen button's value.  The dialog is drawn (the
// screen under it saved) unless it is shown already, and hidden again when
// the answer is 0.
std::int16_t RunDialog(Dialog* dialog);
// Saves the screen under the dialog and its shadow (without room for the
// copy the dialog is drawn all the same) and draws it.
void DrawDialog(Dialog* dialog);
void HideDialog(Dialog* dialog);

}  // namespace tev
