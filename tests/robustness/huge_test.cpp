// Huge inputs: long lines scanned back for their column, many rules, a
// search text of 1 MB, memory that stays flat as the input grows, and (with
// TEV_HUGE_TESTS=1) an input of 5 GiB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "robust_support.h"

namespace tev::test {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

struct Measured {
  int exitCode = -1;        // exit status, 128 + signal, -1 when it took too long
  long maxRssKiB = 0;       // peak resident memory of the child
  double seconds = 0;
};

// Runs the program in cwd without a terminal and with its output thrown
// away; a run longer than limitSeconds is killed.
Measured RunMeasured(const std::vector<std::string>& args, const std::string& cwd,
                     int limitSeconds) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    std::string program = ProgramPath();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Measured measured;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      measured.seconds = limitSeconds;
      return measured;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.maxRssKiB = usage.ru_maxrss;
  measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return measured;
}

// Writes `unit` repeated until the file holds `size` bytes.
void WriteRepeated(const std::string& path, const std::string& unit, std::int64_t size) {
  std::string block;
  while (block.size() < static_cast<std::size_t>(kMiB)) block += unit;
  block.resize(static_cast<std::size_t>(kMiB) / unit.size() * unit.size());
  std::ofstream out(path, std::ios::binary);
  std::int64_t written = 0;
  for (; written + static_cast<std::int64_t>(block.size()) <= size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  out.write(block.data(), static_cast<std::streamsize>(size - written));
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Counts bytes equal to c in the file, and checks that every byte is one of
// `allowed`.
std::int64_t CountByte(const std::string& path, char c, const std::string& allowed, bool& clean) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(8 * kMiB);
  std::int64_t count = 0;
  bool table[256] = {};
  for (char a : allowed) table[static_cast<unsigned char>(a)] = true;
  clean = true;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      count += chunk[static_cast<std::size_t>(i)] == c;
      clean = clean && table[static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])];
    }
  }
  return count;
}

class Huge : public ::testing::Test {
 protected:
  TempDir dir;
};

// One line of 50 MB whose line feed is deleted: the next match attempt
// scans the whole line back for its column, through the spill file.
TEST_F(Huge, FiftyMegabyteLineScannedBack) {
  const std::int64_t size = 50 * kMiB;
  WriteRepeated(dir / "in.txt", "a", size);
  { std::ofstream(dir / "in.txt", std::ios::app | std::ios::binary) << "\nb\n"; }
  WriteFile(dir / "rules.tev", RulesOf({"/'0A//", "/b/c/"}));
  Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 60);
  ASSERT_EQ(run.exitCode, 0) << "took " << run.seconds << " s";
  EXPECT_LT(run.seconds, 30);
  EXPECT_EQ(FileSize(dir / "out.txt"), size + 1);
  bool clean = false;
  EXPECT_EQ(CountByte(dir / "out.txt", 'c', "ac", clean), 1);
  EXPECT_TRUE(clean);
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

// Lines joined one after the other: after each deleted line feed the next
// attempt asks for the column of a line that keeps growing.  A recount that
// scans back over the whole line each time makes this quadratic; 50 MB of
// short lines must still finish in seconds.
TEST_F(Huge, FiftyMegabytesOfShortLinesJoined) {
#if defined(__SANITIZE_ADDRESS__)
  // The instrumented build is some twenty times slower: a fifth of the text
  // still shows a quadratic recount many times over.
  const std::int64_t lines = 10 * kMiB / 4;
#else
  const std::int64_t lines = 50 * kMiB / 4;
#endif
  WriteRepeated(dir / "in.txt", "abc\n", 4 * lines);
  WriteFile(dir / "rules.tev", RulesOf({"/c'0A/c/"}));
  Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 30);
  ASSERT_EQ(run.exitCode, 0) << "KNOWN FAULT: the column recount after a taken-back line feed "
                                "scans the whole joined line again at every match attempt "
                                "(quadratic); killed after "
                             << run.seconds << " s";
  EXPECT_EQ(FileSize(dir / "out.txt"), 3 * lines);
  bool clean = false;
  EXPECT_EQ(CountByte(dir / "out.txt", 'c', "abc", clean), lines);
  EXPECT_TRUE(clean);
}

// Five-letter words from a counter: distinct for every n below 26^5.
std::string Word(int n) {
  std::string word(5, 'a');
  for (int i = 4; i >= 0; --i, n /= 26) word[static_cast<std::size_t>(i)] = static_cast<char>('a' + n % 26);
  return word;
}

TEST_F(Huge, HundredThousandRules) {
  constexpr int kRules = 100000;
  std::string list, input, expected;
  for (int i = 0; i < kRules; ++i) {
    list += "/" + Word(i * 7) + "/" + std::to_string(i) + "/\r\n";
    if (i % 3 == 0) {
      input += Word(i * 7) + " ";
      expected += std::to_string(i) + " ";
    }
  }
  WriteFile(dir / "rules.tev", list);
  WriteFile(dir / "in.txt", input);
  Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 60);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_LT(run.seconds, 20);
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// A search text of 1 MB matched in the middle of the input, and the same
// text less its last letter not matched.  Its letters are random, as a
// periodic text would make every attempt inside it walk deep into the trie.
TEST_F(Huge, MegabyteSearchText) {
  std::string search;
  std::uint32_t random = 12345;
  for (std::int64_t i = 0; i < kMiB; ++i) {
    random = random * 1103515245u + 12345u;
    search.push_back(static_cast<char>('a' + (random >> 16) % 16));
  }
  WriteFile(dir / "rules.tev", "/" + search + "/X/\r\n");
  std::string almost = search.substr(0, search.size() - 1);
  WriteFile(dir / "in.txt", "<" + search + ">" + almost + "|");
  Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 60);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_LT(run.seconds, 20);
  EXPECT_TRUE(ReadFile(dir / "out.txt") == "<X>" + almost + "|");
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

// All storage of the run lies in the stream's buffers and files, and in the
// parallel run's stretch buffers: the peak memory of a 200 MB run is that
// of a 10 MB run, in the ordinary run (a rule that moves back keeps the
// list out of the parallel run) and in the parallel run.  Not in a
// sanitizer build, whose allocator keeps freed blocks in quarantine for a
// while.
TEST_F(Huge, MemoryStaysFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "peak memory is not meaningful under AddressSanitizer";
#endif
  // "abc\n" becomes "axyC\n".
  const std::vector<std::string> lists[] = {{"/b/xy/", "/c'0A/C'0A/-1"}, {"/b/xy/", "/c/C/"}};
  for (const std::vector<std::string>& list : lists) {
    SCOPED_TRACE(list[1]);
    WriteFile(dir / "rules.tev", RulesOf(list));
    long peak[2] = {};
    const std::int64_t sizes[2] = {10 * kMiB, 200 * kMiB};
    for (int i = 0; i < 2; ++i) {
      WriteRepeated(dir / "in.txt", "abc\n", sizes[i]);
      Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 60);
      ASSERT_EQ(run.exitCode, 0);
      EXPECT_EQ(FileSize(dir / "out.txt"), sizes[i] / 4 * 5);
      peak[i] = run.maxRssKiB;
    }
    EXPECT_LE(peak[1], peak[0] + 1024)
        << "10 MB: " << peak[0] << " KiB, 200 MB: " << peak[1] << " KiB";
  }
}

// 5 GiB streamed through: offsets beyond 4 GiB, output length and line count
// right.  Needs about 10 GiB of disk; only with TEV_HUGE_TESTS=1.
TEST_F(Huge, FiveGibibyteInput) {
  const char* enabled = std::getenv("TEV_HUGE_TESTS");
  if (enabled == nullptr || std::string(enabled) != "1") GTEST_SKIP() << "set TEV_HUGE_TESTS=1";
  const std::int64_t size = 5LL << 30;
  WriteRepeated(dir / "in.txt", "abc\n", size);
  WriteFile(dir / "rules.tev", RulesOf({"/b/B/"}));
  Measured run = RunMeasured({"/N", "in.txt", "out.txt", "rules.tev"}, dir.path(), 1800);
  std::remove((dir / "in.txt").c_str());
  ASSERT_EQ(run.exitCode, 0);
  std::printf("5 GiB: %.1f s, peak memory %ld KiB\n", run.seconds, run.maxRssKiB);
  EXPECT_EQ(FileSize(dir / "out.txt"), size);
  bool clean = false;
  EXPECT_EQ(CountByte(dir / "out.txt", '\n', "aBc\n", clean), size / 4);
  EXPECT_TRUE(clean);
  EXPECT_EQ(CountByte(dir / "out.txt", 'b', "aBc\n", clean), 0);
  std::remove((dir / "out.txt").c_str());
}

}  // namespace
}  // namespace tev::test
