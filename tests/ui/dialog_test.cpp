// Dialog and button objects: ring, arrow-key neighbours, drawing and saving.
#include <vector>

#include "dialog_fixture.h"

namespace tev::test {
namespace {

// Follows next from currentButton until it comes round again. The item must not be null, and each
// one must be a Button for the cast to hold. The limit of 10 ends the walk on a ring that never
// closes, so the test fails instead of hanging.
std::vector<Button*> Ring(Dialog* dialog) {
  std::vector<Button*> ring;
  SelectableItem* b = dialog->currentButton;
  do {
    ring.push_back(static_cast<Button*>(b));
    b = b->next;
  } while (b != dialog->currentButton && ring.size() < 10);
  return ring;
}

Button* At(Dialog* dialog, int column, int row) {
  for (Button* b : Ring(dialog)) {
    if (b->column == column && b->row == row) return b;
  }
  return nullptr;
}

// Makes the heap hold exactly `bytes` more than it holds now.
void LeaveFree(std::size_t bytes) {
  // With kProbe as the capacity, kProbe less the largest free block is what is in use. With 1000
  // bytes in use the new limit becomes 1000 + bytes.
  constexpr std::size_t kProbe = 1u << 30;
  heap::SetCapacity(kProbe);
  heap::SetCapacity(kProbe - heap::LargestFree() + bytes);
}

TEST_F(DialogTest, RingFollowsTheOrderOfAddingAndTheLastIsCurrent) {
  // Static, so the dialog stays reachable after the test returns.
  static Dialog* dialog = nullptr;
  CreateDialog(dialog, 5, 5, 40, 9, 0x1F);
  static constexpr std::string_view kLabels[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i) AddButton(10 + 5 * i, 7, 1, static_cast<std::int16_t>(i + 1), kLabels[i], 1, 1, 2, 3);
  EndDialog();
  std::vector<Button*> ring = Ring(dialog);
  ASSERT_EQ(ring.size(), 4u);
  // D was added last and is current, so the walk starts there, and its next closes the ring at A,
  // the first one added.
  EXPECT_EQ(ring[0]->text, "D");
  EXPECT_EQ(ring[1]->text, "A");
  EXPECT_EQ(ring[2]->text, "B");
  EXPECT_EQ(ring[3]->text, "C");
  for (Button* b : ring) {
    EXPECT_EQ(b->hotKey, b->text[0]);
    EXPECT_EQ(b->resultRef, &dialog->result);
  }
}

TEST_F(DialogTest, ConfirmButtonsNeighbourInReadingOrderAndWrap) {
  Rebuild();
  Dialog* dialog = Confirm().dialog;
  EXPECT_EQ(Confirm().yesButton->column, 12);
  EXPECT_EQ(Confirm().noButton->column, 24);
  const int order[] = {12, 24, 39, 54};
  for (int i = 0; i < 4; ++i) {
    Button* b = At(dialog, order[i], 5);
    ASSERT_NE(b, nullptr);
    // Adding 3 modulo 4 steps one back without going negative: for i = 0 the left neighbour is
    // order[3], column 54.
    EXPECT_EQ(b->rightNeighbour->column, order[(i + 1) % 4]) << b->column;
    EXPECT_EQ(b->leftNeighbour->column, order[(i + 3) % 4]) << b->column;
    // All four buttons stand on row 5, so up and down find no other button and lead back to the
    // button itself.
    EXPECT_EQ(b->upNeighbour, b);
    EXPECT_EQ(b->downNeighbour, b);
  }
}

// A:(10,5,w5)  B:(15,7,w3) touches A's span  C:(30,7)  D:(10,9,w2)
TEST_F(DialogTest, VerticalNeighboursNeedOverlappingOrTouchingSpans) {
  static Dialog* dialog = nullptr;
  CreateDialog(dialog, 1, 1, 60, 12, 0x1F);
  // The spans are A 10-14, B 15-17, C 30-32 and D 10-11. B begins right after A's last column,
  // which still counts as touching.
  AddButton(10, 5, 5, 1, "AAAAA", 1, 1, 2, 3);
  AddButton(15, 7, 3, 2, "BBB", 1, 1, 2, 3);
  AddButton(30, 7, 3, 3, "CCC", 1, 1, 2, 3);
  AddButton(10, 9, 2, 4, "DD", 1, 1, 2, 3);
  EndDialog();
  Button* a = At(dialog, 10, 5);
  Button* b = At(dialog, 15, 7);
  Button* c = At(dialog, 30, 7);
  Button* d = At(dialog, 10, 9);
  // Down takes the nearest overlapping button below, Up the nearest above;
  // both wrap around like Left and Right.  B touches A's span; C overlaps
  // nothing; D overlaps A but not B.
  EXPECT_EQ(a->downNeighbour, b);
  // Nothing lies above A, so Up wraps to the lowest button that overlaps it, D on row 9.
  EXPECT_EQ(a->upNeighbour, d);
  EXPECT_EQ(b->upNeighbour, a);
  // D is below B, but 10-11 and 15-17 do not meet, so Down wraps to A.
  EXPECT_EQ(b->downNeighbour, a);
  EXPECT_EQ(d->upNeighbour, a);
  EXPECT_EQ(d->downNeighbour, a);
  EXPECT_EQ(c->upNeighbour, c);
  EXPECT_EQ(c->downNeighbour, c);
  // Left and Right ignore spans and go by row, then column: A, B, C, D and back to A.
  EXPECT_EQ(a->rightNeighbour, b);
  EXPECT_EQ(b->rightNeighbour, c);
  EXPECT_EQ(c->rightNeighbour, d);
  EXPECT_EQ(d->rightNeighbour, a);
  EXPECT_EQ(a->leftNeighbour, d);
}

TEST_F(DialogTest, ChosenDialogStaysDrawnUntilHidden) {
  static Dialog* dialog = nullptr;
  CreateDialog(dialog, 5, 5, 30, 7, 0x1F);
  AddButton(8, 6, 4, 7, "Seven", 1, 0x30, 0x2E, 0x3C);
  EndDialog();
  const std::vector<Cell> before = Snapshot();
  scriptedKeys.Key(kKeyEnter);
  EXPECT_EQ(RunDialog(dialog), 7);
  EXPECT_NE(dialog->saveBuffer, nullptr);
  // S is the hot key letter of the current button, and the current colour 0x2E wins over the hot
  // key colour 0x3C.
  EXPECT_EQ(TheScreen().At(8, 6), (Cell{'S', 0x2E}));
  EXPECT_EQ(TheScreen().At(5, 5), (Cell{213, 0x1F}));
  EXPECT_EQ(TheScreen().currentAttribute, 0x1F);
  HideDialog(dialog);
  // The second call finds no save buffer and must change nothing.
  HideDialog(dialog);
  EXPECT_EQ(dialog->saveBuffer, nullptr);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DialogTest, WithoutRoomForTheSaveTheDialogIsDrawnUnsaved) {
  static Dialog* dialog = nullptr;
  CreateDialog(dialog, 5, 5, 30, 7, 0x1F);
  AddButton(8, 6, 4, 7, "Four", 1, 0x30, 0x2E, 0x3C);
  EndDialog();
  // Columns 5-30 and rows 5-7 with one more of each for the shadow make 27 by 4 cells of two
  // bytes, 216 in all; this leaves 215. It follows the building, which takes heap itself.
  LeaveFree(2 * 27 * 4 - 1);
  DrawDialog(dialog);
  EXPECT_EQ(dialog->saveBuffer, nullptr);
  HideDialog(dialog);
  EXPECT_EQ(TheScreen().At(8, 6), (Cell{'F', 0x2E}));
  EXPECT_EQ(TheScreen().At(5, 5), (Cell{213, 0x1F}));
}

}  // namespace
}  // namespace tev::test
