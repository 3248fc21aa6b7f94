// The program in the terminal a user shares with the shell: tmux running an
// interactive bash, 40 lines of earlier output on it, terminals of several
// sizes.  The earlier lines stay whole and in order (in the scrollback or
// above the program's rows), never show on the rows the program draws on,
// the shell's prompt gets a line of its own after every way out, a wait
// stays visible on a short terminal, a resize leaves no stale copy, Ctrl-Z
// and fg give the terminal back and take it again, and `stty -a` after the
// run is what it was before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

namespace tev::test {
namespace {

constexpr int kEarlierLines = 40;

// A list line (UTF-8, converted to CP866) ended by CR LF.
std::string ListOf(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += Cp(line) + "\r\n";
  return list;
}

// The input and a list of one rule, which asks before it replaces unless
// told otherwise.
void WriteRun(const TempDir& dir, const std::string& rule = "/xy/XY/{?Y Заменить?}") {
  WriteFile(dir / "in.txt", "abc xy def\n");
  WriteFile(dir / "rules.tev", ListOf({rule}));
}

std::string EarlierLine(int n) { return "earlier line " + std::to_string(n); }

// Types the command line that prints the earlier output, runs the program
// with args and notes its exit status and the terminal modes around it.
void RunAfterEarlierOutput(Tmux& tmux, const std::string& args,
                           const std::string& environment = "") {
  tmux.Type("stty -a > stty.before; for i in $(seq 1 " + std::to_string(kEarlierLines) +
            "); do echo earlier line $i; done; " + environment + " " + ProgramPath() + " " +
            args + "; echo $? > rc.txt; stty -a > stty.after");
}

int ExitCode(const TempDir& dir) { return ExitStatus(dir / "rc.txt"); }

// The earlier lines appear once each, whole, one after another, and
// nothing after them (the program's rows) holds any of their text.
void ExpectEarlierOutputKept(const std::vector<std::string>& lines) {
  auto first = std::find(lines.begin(), lines.end(), EarlierLine(1));
  ASSERT_NE(first, lines.end()) << "the earlier output is gone";
  ASSERT_LE(static_cast<int>(lines.end() - first), static_cast<int>(lines.size()));
  for (int n = 1; n <= kEarlierLines; ++n, ++first) {
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(*first, EarlierLine(n));
  }
  for (auto rest = first; rest != lines.end(); ++rest) {
    EXPECT_EQ(rest->find("earlier"), std::string::npos) << "on the program's rows: " << *rest;
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), EarlierLine(1)), 1);
}

// The last row that shows anything is the shell's prompt alone, in column 1.
void ExpectPromptOnItsOwnLine(const Tmux& tmux) {
  std::vector<std::string> rows = tmux.Screen();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "$") << "the prompt is glued to the program's last output";
}

void ExpectModesKept(const TempDir& dir) {
  std::string before = ReadFile(dir / "stty.before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFile(dir / "stty.after"), before);
}

// Waits until the prompt follows the program (the status has been noted
// and the modes listed).
bool WaitForShell(const TempDir& dir) {
  for (int i = 0; i < 200; ++i) {
    if (!ReadFile(dir / "stty.after").empty()) {
      usleep(200000);  // the prompt is drawn after the command line ends
      return true;
    }
    usleep(50000);
  }
  return false;
}

struct WayOut {
  const char* name;
  const char* args;
  const char* waitFor;  // text shown while the program waits; empty: none
  const char* keys;     // tmux keys sent then
  int exitCode;
};

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, KeepEarlierOutputAndGiveThePromptALine) {
  const WayOut& way = GetParam();
  TempDir dir;
  WriteRun(dir);
  WriteFile(dir / "plain.tev", ListOf({"/xy/XY/"}));
  Tmux tmux(InteractiveBash{}, dir.path());
  RunAfterEarlierOutput(tmux, way.args);
  if (*way.waitFor != '\0') {
    ASSERT_TRUE(tmux.WaitFor(way.waitFor)) << way.name;
    usleep(200000);
    ExpectEarlierOutputKept(tmux.Lines());
    tmux.SendKeys(way.keys);
  }
  ASSERT_TRUE(WaitForShell(dir)) << way.name;
  EXPECT_EQ(ExitCode(dir), way.exitCode);
  ExpectEarlierOutputKept(tmux.Lines());
  ExpectPromptOnItsOwnLine(tmux);
  ExpectModesKept(dir);
}

INSTANTIATE_TEST_SUITE_P(
    SharedTerminal, WaysOut,
    ::testing::Values(
        WayOut{"Answered", "in.txt out.txt rules.tev", "Y менять", "Enter", 0},
        WayOut{"Esc", "in.txt out.txt rules.tev", "Y менять", "Escape", 1},
        WayOut{"CtrlC", "in.txt out.txt rules.tev", "Y менять", "C-c", 255},
        WayOut{"Usage", "", "", "", 2},
        WayOut{"MissingInput", "missing.txt out.txt rules.tev", "", "", 1},
        WayOut{"Help", "/?", "Прервать - Esc", "Escape", 3},
        WayOut{"PlainRun", "in.txt out.txt plain.tev", "", "", 0},
        WayOut{"OutputOnTheTerminal", "in.txt - plain.tev", "", "", 0}),
    [](const ::testing::TestParamInfo<WayOut>& param) { return std::string(param.param.name); });

// Terminals of several sizes: the whole confirmation (its frame's top and
// its buttons) is on the terminal while it waits, the earlier output above
// it or in the scrollback, and a click on a button hits it.  Under LANG=C the frames and texts are shown as
// UTF-8 all the same.
struct Size {
  const char* name;
  TerminalSize size;
  const char* environment;
};

class Sizes : public ::testing::TestWithParam<Size> {};

TEST_P(Sizes, TheConfirmationIsShownWhole) {
  const Size& c = GetParam();
  TempDir dir;
  WriteRun(dir, "/xy/XY/{?Y Заменить?}{!заменено}");
  Tmux tmux(InteractiveBash{}, dir.path(), c.size);
  RunAfterEarlierOutput(tmux, "in.txt out.txt rules.tev", c.environment);
  ASSERT_TRUE(tmux.WaitFor("Y менять")) << c.name;
  usleep(200000);
  std::vector<std::string> rows = tmux.Screen();
  auto top = std::find_if(rows.begin(), rows.end(),
                          [](const std::string& row) { return row.rfind("╔═══", 0) == 0; });
  ASSERT_NE(top, rows.end()) << "the frame's top is not shown";
  EXPECT_EQ((top + 1)->rfind("║abc xy def◙", 0), 0u) << "the context line: " << *(top + 1);
  EXPECT_NE((top + 4)->find("│ Y менять    N не менять"), std::string::npos) << *(top + 4);
  ExpectEarlierOutputKept(tmux.Lines());
  // A click on "Y менять" (column 13 of the buttons' row, four below the
  // frame's top), where the terminal shows it.
  const std::string row = std::to_string(top - rows.begin() + 5);
  tmux.SendRaw("\x1b[<0;13;" + row + "M\x1b[<0;13;" + row + "m");
  ASSERT_TRUE(WaitForShell(dir));
  EXPECT_EQ(ExitCode(dir), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "abc XY def\n");
  EXPECT_TRUE(tmux.WaitFor("1:заменено")) << "the message line";
  ExpectEarlierOutputKept(tmux.Lines());
  ExpectPromptOnItsOwnLine(tmux);
  ExpectModesKept(dir);
}

INSTANTIATE_TEST_SUITE_P(
    SharedTerminal, Sizes,
    ::testing::Values(Size{"Terminal80x25", {80, 25}, ""}, Size{"Terminal120x40", {120, 40}, ""},
                      Size{"Terminal70x20", {70, 20}, ""}, Size{"Terminal60x12", {60, 12}, ""},
                      Size{"LocaleC", {80, 25}, "LANG=C LC_ALL=C"}),
    [](const ::testing::TestParamInfo<Size>& param) { return std::string(param.param.name); });

// The lines of the terminal (scrollback and rows) that show the
// confirmation frame's top.
int FrameTops(const Tmux& tmux) {
  std::vector<std::string> lines = tmux.Lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("╔═══", 0) == 0;
  }));
}

// A resize while the confirmation waits: it is drawn anew on the bottom
// rows of the new size, and no copy of it stays anywhere.  A terminal that
// gets narrower than the screen may wrap the old rows anew: they are
// scrolled away whole, so none shows (the scrollback keeps them).
// Standard output on the terminal: the result comes at the end, each Unix
// line from column 1, below the run's rows and above the prompt.
TEST(SharedTerminal, OutputOnTheTerminalFollowsTheRunsRows) {
  TempDir dir;
  WriteFile(dir / "unix.txt", "one two\nthree two\n");
  WriteFile(dir / "plain.tev", ListOf({"/two/2/"}));
  Tmux tmux(InteractiveBash{}, dir.path());
  RunAfterEarlierOutput(tmux, "unix.txt - plain.tev");
  ASSERT_TRUE(WaitForShell(dir));
  EXPECT_EQ(ExitCode(dir), 0);
  std::vector<std::string> rows = tmux.Screen();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[rows.size() - 4], "3");  // the progress line, left as it was
  EXPECT_EQ(rows[rows.size() - 3], "one 2");
  EXPECT_EQ(rows[rows.size() - 2], "three 2");
  EXPECT_EQ(rows.back(), "$");
  ExpectEarlierOutputKept(tmux.Lines());
  ExpectModesKept(dir);
}

TEST(SharedTerminal, ResizeDuringTheConfirmationLeavesNoStaleCopy) {
  TempDir dir;
  WriteRun(dir);
  Tmux tmux(InteractiveBash{}, dir.path());
  RunAfterEarlierOutput(tmux, "in.txt out.txt rules.tev");
  ASSERT_TRUE(tmux.WaitFor("Y менять"));
  bool frameTopsSoFar = true;  // the whole scrollback is checked until a narrowing
  for (TerminalSize size : {TerminalSize{100, 40}, TerminalSize{80, 25}, TerminalSize{80, 30},
                            TerminalSize{60, 20}, TerminalSize{80, 25}}) {
    tmux.Resize(size);
    usleep(600000);
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    std::vector<std::string> rows = tmux.Screen();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.find("═══") != std::string::npos; }),
              3)
        << name << ": the frame's three lines once";
    // The screen's row 1 stands on terminal row rows - 24, or on row 1
    // while the question is kept in view.
    EXPECT_EQ(rows[static_cast<std::size_t>(std::max(size.rows - 25, 0))].rfind("╔═══", 0), 0u)
        << name;
    if (size.columns >= 80 && frameTopsSoFar) {
      EXPECT_EQ(FrameTops(tmux), 1) << name;
    }
    if (size.columns < 80) frameTopsSoFar = false;
  }
  tmux.SendKeys("Enter");
  ASSERT_TRUE(WaitForShell(dir));
  EXPECT_EQ(ExitCode(dir), 0);
  ExpectEarlierOutputKept(tmux.Lines());
  ExpectPromptOnItsOwnLine(tmux);
}

// Ctrl-Z in the confirmation: the terminal is the shell's while the program
// is stopped (modes, no mouse reporting); after fg the confirmation is
// drawn again and answered.
TEST(SharedTerminal, CtrlZAndFgGiveTheTerminalBackAndTakeItAgain) {
  TempDir dir;
  WriteRun(dir);
  Tmux tmux(InteractiveBash{}, dir.path());
  tmux.Type("stty -a > stty.before");
  tmux.Type(ProgramPath() + " in.txt out.txt rules.tev");
  ASSERT_TRUE(tmux.WaitFor("Y менять"));
  usleep(200000);
  EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "1\n");
  tmux.SendKeys("C-z");
  ASSERT_TRUE(tmux.WaitFor("Stopped"));
  EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "0\n") << "mouse reporting on while stopped";
  EXPECT_EQ(tmux.Query("#{cursor_flag}"), "1\n");
  ExpectPromptOnItsOwnLine(tmux);
  tmux.Type("stty -a > stty.stopped");
  tmux.Type("fg");
  for (int i = 0; i < 100 && tmux.Query("#{mouse_any_flag}") != "1\n"; ++i) usleep(50000);
  EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "1\n") << "mouse reporting not back after fg";
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0u) << "the confirmation is not drawn again";
  EXPECT_NE(rows[4].find("│ Y менять    N не менять"), std::string::npos) << rows[4];
  tmux.SendKeys("Enter");
  for (int i = 0; i < 100 && tmux.Query("#{pane_current_command}") != "bash\n"; ++i) {
    usleep(50000);
  }
  tmux.Type("echo $? > rc.txt; stty -a > stty.after");
  ASSERT_TRUE(WaitForShell(dir));
  EXPECT_EQ(ExitCode(dir), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "abc XY def\n");
  EXPECT_EQ(ReadFile(dir / "stty.stopped"), ReadFile(dir / "stty.before"));
  ExpectModesKept(dir);
}

// Started outside the terminal's foreground process group (a script's
// `timeout`, `&`): the terminal is not used, nothing waits, nothing stops.
TEST(SharedTerminal, OutsideTheForegroundGroupTheTerminalIsLeftAlone) {
  for (const std::string& start : {std::string("sh -c 'timeout 10 ") + ProgramPath() +
                                       " in.txt out.txt rules.tev; echo $? > rc.txt'",
                                   ProgramPath() + " in.txt out.txt rules.tev & wait $!; echo $? > rc.txt"}) {
    TempDir dir;
    WriteRun(dir);
    Tmux tmux(InteractiveBash{}, dir.path());
    tmux.Type("stty -a > stty.before; " + start + "; stty -a > stty.after");
    ASSERT_TRUE(WaitForShell(dir)) << start;
    // The question is answered with Esc at once: the run is cancelled, and
    // its message is a line on standard error.
    EXPECT_EQ(ExitCode(dir), 1) << start;
    std::vector<std::string> lines = tmux.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Выполнение прервано"), lines.end()) << start;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("tev - "), std::string::npos) << "drawn: " << line;
      EXPECT_EQ(line.find("Stopped"), std::string::npos) << line;
    }
    ExpectModesKept(dir);
  }
}

}  // namespace
}  // namespace tev::test
