// DOS character output and Ctrl-Break.
#include "ui/messages.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"

namespace tev {
namespace {

TEST(MessagesDeathTest, CtrlCNoticedDuringDosOutputEndsWith255) {
  EXPECT_EXIT(
      {
        Keyboard::NoteBreak();
        DosWriteLine("1:message");
      },
      ::testing::ExitedWithCode(kExitBreak), "");
}

}  // namespace
}  // namespace tev
