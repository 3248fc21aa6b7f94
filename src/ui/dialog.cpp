#include "ui/dialog.h"

#include <algorithm>
#include <new>

#include "base/conversions.h"
#include "base/cp866.h"
#include "base/heap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "ui/fatal_box.h"
#include "ui/dialog_texts.h"

namespace tev {
namespace {

// The state shared by the dialog operations.
struct DialogState {
  Dialog* buildingDialog = nullptr;  // set by CreateDialog, completed by EndDialog
  bool drawAsCurrent = false;        // read by Button::Draw
};
DialogState state;

Button* AsButton(SelectableItem* item) { return static_cast<Button*>(item); }

// Takes the memory of one dialog object from the heap; a shortage ends the
// program in the fatal message box.
void* AllocateObject(std::size_t size) {
  void* block = heap::Allocate(size);
  if (block == nullptr) FatalBox(dialog_texts::kNoMemory);
  return block;
}

// The arrow-key order of O seen from S: rows weigh more than columns, and
// buttons above or to the left wrap around to the largest keys.
std::uint16_t NeighbourKey(const SelectableItem& s, const SelectableItem& o) {
  auto rows = static_cast<std::uint8_t>(o.row - s.row);
  return static_cast<std::uint16_t>(rows * 256 + (o.column - s.column));
}

// Column spans that overlap or merely touch.
bool SpansOverlap(const SelectableItem& s, const SelectableItem& o) {
  return o.column <= s.column + s.width && o.column + o.width >= s.column;
}

void LinkOne(SelectableItem& s, SelectableItem& ringStart) {
  bool anyOther = false;
  std::uint16_t leftKey = 0, rightKey = 0;
  std::uint16_t upKey = 0;           // S itself counts as key 0
  std::uint16_t downKeyLess = 0xFFFF;  // S itself: key 0 - 1, larger than any other
  s.leftNeighbour = s.rightNeighbour = s.upNeighbour = s.downNeighbour = &s;
  SelectableItem* o = &ringStart;
  do {
    if (o != &s) {
      std::uint16_t key = NeighbourKey(s, *o);
      if (!anyOther) {
        anyOther = true;
        s.leftNeighbour = s.rightNeighbour = o;
        leftKey = rightKey = key;
      } else {
        if (key > leftKey) { s.leftNeighbour = o; leftKey = key; }
        if (key < rightKey) { s.rightNeighbour = o; rightKey = key; }
      }
      if (SpansOverlap(s, *o)) {
        if (key > upKey) { s.upNeighbour = o; upKey = key; }
        auto keyLess = static_cast<std::uint16_t>(key - 1);
        if (keyLess < downKeyLess) { s.downNeighbour = o; downKeyLess = keyLess; }
      }
    }
    o = o->next;
  } while (o != &ringStart);
}

void SelectButton(Dialog& dialog, Button* button) {
  state.drawAsCurrent = false;
  dialog.currentButton->Draw();
  dialog.currentButton = button;
  state.drawAsCurrent = true;
  dialog.currentButton->Draw();
}

void DrawAllButtons(Dialog& dialog) {
  Button* start = dialog.currentButton;
  state.drawAsCurrent = false;
  for (SelectableItem* b = start->next; b != start; b = b->next) {
    dialog.currentButton = AsButton(b);
    b->Draw();
  }
  dialog.currentButton = start;
  state.drawAsCurrent = true;
  start->Draw();
}

// The Latin letter on the key that types a Cyrillic letter on a Russian
// keyboard, for the letters that answer questions: "н" is on the Y key,
// "т" on the N key (either case); 0 for any other key.
std::uint8_t LatinKeyOf(std::uint8_t key) {
  constexpr auto code = [](const Cp866Text<3>& letter) {
    return static_cast<std::uint8_t>(letter.bytes[0]);
  };
  constexpr std::uint8_t kEnLower = code("н"), kEnUpper = code("Н");
  constexpr std::uint8_t kTeLower = code("т"), kTeUpper = code("Т");
  if (key == kEnLower || key == kEnUpper) return 'Y';
  if (key == kTeLower || key == kTeUpper) return 'N';
  return 0;
}

Button* FindHotKey(Button* current, std::uint8_t key) {
  const std::uint8_t latin = LatinKeyOf(key);
  for (SelectableItem* b = current->next; b != current; b = b->next) {
    const std::uint8_t hot = UpperAscii(b->hotKey);
    if (hot == UpperAscii(key) || (latin != 0 && hot == latin)) return AsButton(b);
  }
  return current;
}

Button* ButtonAtMouse(Button* start) {
  const Keyboard& keyboard = TheKeyboard();
  SelectableItem* b = start;
  do {
    if (b->row <= keyboard.mouseRow && keyboard.mouseRow < b->row + b->height &&
        b->column <= keyboard.mouseColumn && keyboard.mouseColumn < b->column + b->width) {
      return AsButton(b);
    }
    b = b->next;
  } while (b != start);
  return nullptr;
}

void PressCurrent(Dialog& dialog) {
  dialog.currentButton->Press();
  DrawAllButtons(dialog);
  SelectButton(dialog, dialog.currentButton);
}

std::uint8_t ReadKey() {
  Keyboard& keyboard = TheKeyboard();
  return keyboard.mousePresent ? keyboard.WaitKeyOrClick() : keyboard.GetKey();
}

// The key loop: gives 13 when a button was chosen, 27 for Esc.
std::uint8_t ChooseButton(Dialog& dialog) {
  Button* start = dialog.currentButton;
  if (start == nullptr) return kKeyEsc;  // a dialog without buttons can only be left
  DrawAllButtons(dialog);
  for (;;) {
    std::uint8_t key = ReadKey();
    if (key == kKeyEnter) {
      PressCurrent(dialog);
      return kKeyEnter;
    } else if (key == kKeyEsc) {
      return kKeyEsc;
    } else if (key == kMouseClick) {
      Button* hit = ButtonAtMouse(start);
      if (hit != nullptr) {
        SelectButton(dialog, hit);
        PressCurrent(dialog);
        return kKeyEnter;
      }
    } else if (key == 0) {
      Button* current = dialog.currentButton;
      switch (TheKeyboard().GetKey()) {
        case kScanUp: SelectButton(dialog, AsButton(current->upNeighbour)); break;
        case kScanLeft: SelectButton(dialog, AsButton(current->leftNeighbour)); break;
        case kScanRight: SelectButton(dialog, AsButton(current->rightNeighbour)); break;
        case kScanDown: SelectButton(dialog, AsButton(current->downNeighbour)); break;
        default: break;
      }
    } else {
      // A hot key only moves the highlight; Enter or a click chooses.
      SelectButton(dialog, FindHotKey(dialog.currentButton, key));
    }
  }
}

}  // namespace

void Button::Draw() {
  Screen& screen = TheScreen();
  screen.WriteAt(text, row, column, state.drawAsCurrent ? currentAttr : normalAttr);
  if (!state.drawAsCurrent && hotKeyIndex != 0 && hotKeyIndex <= text.size()) {
    screen.WriteAt(text.substr(hotKeyIndex - 1, 1), row, column + hotKeyIndex - 1, hotKeyAttr);
  }
}

void Button::Press() {
  if (resultRef != nullptr) *resultRef = value;
}

void Button::LinkNeighbours() {
  SelectableItem* s = this;
  do {
    LinkOne(*s, *this);
    s = s->next;
  } while (s != this);
}

void CreateDialog(Dialog*& dialog, int left, int top, int right, int bottom,
                  std::uint8_t attribute) {
  // The real size of the object is compared with the largest free block.
  auto* d = new (AllocateObject(sizeof(Dialog))) Dialog;
  d->left = static_cast<std::uint8_t>(left);
  d->top = static_cast<std::uint8_t>(top);
  d->right = static_cast<std::uint8_t>(right);
  d->bottom = static_cast<std::uint8_t>(bottom);
  d->attribute = attribute;
  std::copy(TheScreen().frameChars.begin(), TheScreen().frameChars.end(), d->frame);
  dialog = d;
  state.buildingDialog = d;
}

void AddButton(int column, int row, int width, std::int16_t value,
               std::string_view text, int hotKeyIndex, std::uint8_t normalAttr,
               std::uint8_t currentAttr, std::uint8_t hotKeyAttr) {
  Dialog* dialog = state.buildingDialog;
  if (dialog == nullptr) return;
  auto* b = new (AllocateObject(sizeof(Button))) Button;
  b->column = static_cast<std::uint8_t>(column);
  b->row = static_cast<std::uint8_t>(row);
  b->height = 1;
  b->width = static_cast<std::uint8_t>(width);
  b->value = value;
  b->text = text;
  b->hotKeyIndex = static_cast<std::uint8_t>(hotKeyIndex);
  b->normalAttr = normalAttr;
  b->currentAttr = currentAttr;
  b->hotKeyAttr = hotKeyAttr;
  b->resultRef = &dialog->result;
  // A label without a hot-key character gets no hot key (0 is never typed
  // as an ordinary key).
  if (hotKeyIndex >= 1 && static_cast<std::size_t>(hotKeyIndex) <= text.size()) {
    b->hotKey = static_cast<std::uint8_t>(text[hotKeyIndex - 1]);
  }

  Button* current = dialog->currentButton;
  if (current != nullptr) {
    b->next = current->next;
    current->next = b;
  }
  dialog->currentButton = b;
}

void EndDialog() {
  Dialog* dialog = state.buildingDialog;
  if (dialog == nullptr) return;
  if (dialog->currentButton != nullptr) dialog->currentButton->LinkNeighbours();
}

std::int16_t RunDialog(Dialog* dialog) {
  if (dialog->saveBuffer == nullptr) DrawDialog(dialog);
  std::int16_t code = ChooseButton(*dialog) == kKeyEsc ? 0 : dialog->result;
  if (code == 0) HideDialog(dialog);
  return code;
}

void DrawDialog(Dialog* dialog) {
  Screen& screen = TheScreen();
  // Without room for the copy the dialog is drawn all the same.
  screen.SaveRect(dialog->left, dialog->top, dialog->right + 1, dialog->bottom + 1, true,
                  dialog->saveBuffer);
  WindowRect window = screen.SaveWindow();
  FrameSet frame = screen.frameChars;
  std::copy(std::begin(dialog->frame), std::end(dialog->frame), screen.frameChars.begin());
  screen.DefineWindow(1, 1, kScreenColumns, kScreenRows);
  screen.currentAttribute = dialog->attribute;

  screen.ClearRect(dialog->left, dialog->top, dialog->right, dialog->bottom);
  screen.DrawBox(dialog->left, dialog->top, dialog->right, dialog->bottom, dialog->attribute,
                 dialog->attribute, "");
  screen.DefineWindow(1, 1, kScreenColumns, kScreenRows);
  if (dialog->currentButton != nullptr) DrawAllButtons(*dialog);

  screen.RestoreWindow(window);
  screen.frameChars = frame;
}

void HideDialog(Dialog* dialog) {
  if (dialog->saveBuffer == nullptr) return;
  Screen& screen = TheScreen();
  WindowRect window = screen.SaveWindow();
  screen.DefineWindow(1, 1, kScreenColumns, kScreenRows);
  screen.RestoreRect(dialog->left, dialog->top, dialog->right + 1, dialog->bottom + 1, true,
                     dialog->saveBuffer);
  screen.RestoreWindow(window);
}

}  // namespace tev
