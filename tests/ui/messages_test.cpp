// DOS character output and Ctrl-Break.
#include "ui/messages.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "support/failures.h"

namespace tev {
namespace {

TEST(MessagesTest, CtrlCNoticedDuringDosOutputEndsWith255) {
  Keyboard::NoteBreak();
  const Failure failure = test::FailureOf([] { DosWriteLine("1:message"); });
  // A plain TEST has no fixture to reset the keyboard, so a break still pending is dropped here
  // before it reaches a later test.
  TheKeyboard().Clear();
  EXPECT_EQ(failure.kind, Failure::Kind::kQuiet);
  EXPECT_EQ(failure.code, kExitBreak);
}

}  // namespace
}  // namespace tev
