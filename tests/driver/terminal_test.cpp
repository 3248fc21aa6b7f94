// The help pager and the settings screen on a real 80 by 25 terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace tev::test {
namespace {

TEST(DriverTerminal, HelpPagesOnAKeyAndStopsAtEsc) {
  TempDir dir;
  Tmux tmux(dir.CopyProgram() + " /?", dir.path());
  ASSERT_TRUE(tmux.WaitFor("Прервать - Esc, продолжить - любая другая клавиша..."));
  EXPECT_TRUE(tmux.WaitFor("tev - поиск и замена текста по спискам замен", 1000));
  EXPECT_FALSE(tmux.WaitFor("Ключи (буквы ключа", 200));

  tmux.SendKeys("Space");
  ASSERT_TRUE(tmux.WaitFor("Ключи (буквы ключа"));
  // The first page went up into the scrollback; the second fills the screen.
  EXPECT_TRUE(tmux.WaitFor("/CH=xx", 1000));
  EXPECT_FALSE(tmux.WaitFor("Формат вызова:", 200));
  EXPECT_EQ(tmux.Screen()[24].rfind("Прервать - Esc", 0), 0u);

  tmux.SendKeys("Escape");
  EXPECT_EQ(tmux.WaitExit(), 3);
  EXPECT_FALSE(tmux.WaitFor("Список замен", 300));  // the third page never came
}

TEST(DriverTerminal, SettingsScreenEndsOnEscAndGoesOnWithAnotherKey) {
  TempDir dir;
  {
    Tmux tmux(dir.CopyProgram() + " /SET", dir.path());
    ASSERT_TRUE(tmux.WaitFor("Esc - выход, любая другая клавиша - продолжение"));
    EXPECT_TRUE(tmux.WaitFor("Отступ сверху /UP=0", 1000));
    EXPECT_TRUE(tmux.WaitFor("Выделение /CS=8F", 1000));
    tmux.SendKeys("Escape");
    EXPECT_EQ(tmux.WaitExit(), 1);
  }
  {
    Tmux tmux(dir.CopyProgram() + " /SET", dir.path());
    ASSERT_TRUE(tmux.WaitFor("Esc - выход, любая другая клавиша - продолжение"));
    tmux.SendKeys("x");
    EXPECT_EQ(tmux.WaitExit(), 2);
    EXPECT_TRUE(tmux.WaitFor("Формат вызова: tev", 1000));
  }
}

}  // namespace
}  // namespace tev::test
