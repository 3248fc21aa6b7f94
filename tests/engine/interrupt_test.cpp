// Esc stops a long run on a real terminal; other keys are dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine_support.h"

namespace tev::test {
namespace {

constexpr int kUnits = 50 * 1024 * 1024;  // "abc\n" units: 200 MB of input
const std::string kUnitOut = "axyc\n";     // a unit after the rule b -> xy

void WriteLongInput(const std::string& path) {
  std::string block;
  for (int i = 0; i < 65536; ++i) block += "abc\n";
  std::ofstream out(path, std::ios::binary);
  for (int written = 0; written < kUnits; written += 65536) out << block;
}

// True when the file holds a prefix of the full result.
bool IsPrefixOfResult(const std::string& path, long long& size) {
  std::ifstream in(path, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  size = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++size) {
      if (chunk[static_cast<std::size_t>(i)] != kUnitOut[static_cast<std::size_t>(size % 5)]) {
        return false;
      }
    }
  }
  return true;
}

int BottomRowNumber(const Tmux& tmux) { return std::atoi(tmux.Screen()[24].c_str()); }

TEST(EngineInterrupt, EscStopsALongRunOnTheTerminal) {
  TempDir dir;
  WriteLongInput(dir / "in.txt");
  WriteFile(dir / "rules.tev", ListOf({"/b/xy/"}));
  Tmux tmux(ProgramPath() + " in.txt out.txt rules.tev", dir.path());

  // The progress line appears and then moves on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (BottomRowNumber(tmux) <= 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(BottomRowNumber(tmux), 1) << "no progress shown";

  // Another key is consumed and the run goes on.
  tmux.SendKeys("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(tmux.Query("#{pane_dead}").substr(0, 1), "0") << "the run ended too early";

  tmux.SendKeys("Escape");
  EXPECT_EQ(tmux.WaitExit(20000), 1);
  EXPECT_TRUE(tmux.WaitFor("Выполнение прервано", 2000));

  long long size = 0;
  EXPECT_TRUE(IsPrefixOfResult(dir / "out.txt", size));
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 5LL * kUnits);
  EXPECT_FALSE(FileExists(dir / "t.tmp"));
  EXPECT_FALSE(FileExists(dir / "o.tmp"));
}

}  // namespace
}  // namespace tev::test
