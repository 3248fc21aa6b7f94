// The help pager and the settings screen on a real 80 by 25 terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace tev::test {
namespace {

// The program runs under a shell that prints its exit status when it ends:
// tmux may report a pane dead before it has collected the status.  The
// status goes on a line of its own: the program may leave the cursor at the
// end of a full row.
std::string Command(const TempDir& dir, const std::string& arguments) {
  return "sh -c '" + dir.CopyProgram() + " " + arguments + "; printf \"\\nexit=%d\\n\" $?'";
}

int ExitStatus(const Tmux& tmux) {
  if (!tmux.WaitFor("exit=", 10000)) return -1;
  for (const std::string& row : tmux.Screen()) {
    std::size_t at = row.find("exit=");
    if (at != std::string::npos) return std::atoi(row.c_str() + at + 5);
  }
  return -1;
}

TEST(AppTerminal, HelpPagesOnAKeyAndStopsAtEsc) {
  TempDir dir;
  Tmux tmux(Command(dir, "/?"), dir.path());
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
  EXPECT_EQ(ExitStatus(tmux), 3);
  EXPECT_FALSE(tmux.WaitFor("Список замен", 300));  // the third page never came
}

TEST(AppTerminal, SettingsScreenEndsOnEscAndGoesOnWithAnotherKey) {
  TempDir dir;
  {
    Tmux tmux(Command(dir, "/SET"), dir.path());
    ASSERT_TRUE(tmux.WaitFor("Esc - выход, любая другая клавиша - продолжение"));
    EXPECT_TRUE(tmux.WaitFor("Отступ сверху /UP=0", 1000));
    EXPECT_TRUE(tmux.WaitFor("Выделение /CS=8F", 1000));
    tmux.SendKeys("Escape");
    EXPECT_EQ(ExitStatus(tmux), 1);
  }
  {
    Tmux tmux(Command(dir, "/SET"), dir.path());
    ASSERT_TRUE(tmux.WaitFor("Esc - выход, любая другая клавиша - продолжение"));
    tmux.SendKeys("x");
    EXPECT_EQ(ExitStatus(tmux), 2);
    EXPECT_TRUE(tmux.WaitFor("Формат вызова: tev", 1000));
  }
}

}  // namespace
}  // namespace tev::test
