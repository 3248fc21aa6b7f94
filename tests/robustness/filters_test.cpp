// tev as a filter: "-" for standard input and output, pipes on either
// side, FIFOs, /dev/stdout, a standard output that is appended to or
// written to already, a standard input partly read.  Each form gives the
// bytes a run between two files gives, also where a redirected standard
// output (open for writing only) has blocks read back.  Message lines go
// to standard error in order; lists that move back are sent from a scratch
// copy at the end; output leaves before the input has ended, and an
// endless producer with a slow consumer runs in bounded memory; a FIFO
// input is opened by the run alone.  The failures: lists from standard
// input, a standard input that is empty or the terminal, and a reader that
// goes away.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "robust_support.h"

namespace tev::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The instrumented program is many times slower: smaller streams there,
// where only the bytes are judged.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A bash script run as test::Run runs the program (no terminal, LC_ALL=C,
// in dir), with pipefail set and $TEV naming the program.
RunResult Bash(const TempDir& dir, const std::string& script, const std::string& input = "") {
  return test::Run("/bin/bash", {"-c", "set -o pipefail; " + script}, dir.path(), input,
                   {"TEV=" + ProgramPath()});
}

// Equal bytes, or where the first difference lies (outputs are too large
// to print).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(actual.size(), expected.size())),
                    expected.begin())
          .first -
      actual.begin());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << "; first difference at "
         << at << ": \"" << actual.substr(at, 40) << "\" instead of \"" << expected.substr(at, 40)
         << "\"";
}

// The plain list and a text of `lines` lines for it (CP866, CR LF; about
// 30 bytes a line, so that 40000 lines fill the output store several
// times), with the text the list makes of it.
const std::vector<std::string> kPlainList = {"/one/ONE/", "/two/2/", "/three/3 3 3/",
                                             "/кот/кошка/"};

struct Text {
  std::string input;
  std::string output;
};

Text PlainText(int lines, int from = 0) {
  Text text;
  for (int i = from; i < lines; ++i) {
    const std::string number = std::to_string(i);
    text.input += number + " one two three " + Cp("кот") + "\r\n";
    text.output += number + " ONE 2 3 3 3 " + Cp("кошка") + "\r\n";
  }
  return text;
}

class Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "l.tev", RulesOf(kPlainList));
    text = PlainText(50000);  // over a megabyte: the file forms go parallel too
    WriteFile(dir / "in.txt", text.input);
  }
  TempDir dir;
  Text text;
};

struct FormCase {
  const char* name;
  std::string script;    // leaves its result in out.txt
  std::string expected;  // out.txt afterwards
};

TEST_F(Filters, EveryFormGivesTheBytesOfARunBetweenFiles) {
  const std::string afterFirstLine = PlainText(50000, 1).output;
  // Runs that should end are cut off after two minutes.
  const std::string limit = "timeout -s KILL 120 ";
  const FormCase cases[] = {
      {"files", "$TEV in.txt out.txt l.tev", text.output},
      {"regular files through -", "$TEV - - l.tev < in.txt > out.txt", text.output},
      {"pipes on both sides", "cat in.txt | $TEV - - l.tev | cat > out.txt", text.output},
      {"a file into a pipe", "$TEV in.txt - l.tev | cat > out.txt", text.output},
      {"a pipe into a file", "cat in.txt | $TEV - out.txt l.tev", text.output},
      {"a FIFO as the output",
       "mkfifo out.fifo && { cat out.fifo > out.txt & } && " + limit +
           "$TEV in.txt out.fifo l.tev; rc=$?; wait; rm out.fifo; exit $rc",
       text.output},
      {"a FIFO as the input",
       "mkfifo in.fifo && { cat in.txt > in.fifo & } && " + limit +
           "$TEV in.fifo out.txt l.tev; rc=$?; wait; rm in.fifo; exit $rc",
       text.output},
      {"/dev/stdout on a pipe", "$TEV in.txt /dev/stdout l.tev | cat > out.txt", text.output},
      {"standard output appended to",
       "printf 'before\\n' > out.txt && $TEV - - l.tev < in.txt >> out.txt",
       "before\n" + text.output},
      {"standard output written to already, then on",
       "{ printf 'before\\n'; $TEV in.txt - l.tev; printf 'after\\n'; } > out.txt",
       "before\n" + text.output + "after\n"},
      {"standard output written to afterwards",
       "{ $TEV in.txt - l.tev; printf 'after\\n'; } > out.txt", text.output + "after\n"},
      {"standard input read in part before",
       "{ read -r first; $TEV - - l.tev; } < in.txt > out.txt", afterFirstLine},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "out.txt");
    RunResult result = Bash(dir, c.script);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.txt"), c.expected));
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"in.txt", "l.tev", "out.txt"}));
  }
}

// A redirected standard output is open for writing only, yet the ordinary
// scan (here a list the parallel run does not take: one rule has a column
// condition) may take text back from a block already written out: an
// attempt at the end of the first input chunk (262144 bytes), where the
// output store is full and goes to the file, replaces "кот" after reading
// "кото " for "котом".  The block is read back, and the caller's offset is
// left at the output's end.  A file its user may not read is written in
// order instead (the user nobody where the test runs as root).
TEST_F(Filters, ARedirectedStandardOutputIsReadBack) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir / "work");
  ASSERT_EQ(chmod((dir / "work").c_str(), 0777), 0);
  WriteFile(dir / "work/c.tev", RulesOf({"/кот/КОТ/", "/котом/Котомъ/", "/zzz/Z/{|x>0}"}));
  std::string input(262142, 'x');
  std::string output = input;
  for (int i = 0; i < 30000; ++i) {
    input += Cp("кото кот\r\n");
    output += Cp("КОТо КОТ\r\n");
  }
  WriteFile(dir / "work/in.txt", input);
  struct Case {
    const char* name;
    std::string script;
    std::string expected;
    bool unreadable;  // out.txt may be written but not read
  };
  const Case cases[] = {
      {"between files", "$TEV in.txt out.txt c.tev", output, false},
      {"regular files through -", "$TEV - - c.tev < in.txt > out.txt", output, false},
      {"a file into standard output", "$TEV in.txt - c.tev > out.txt", output, false},
      {"and more text after it", "{ $TEV in.txt - c.tev; printf 'after\\n'; } > out.txt",
       output + "after\n", false},
      {"a standard output its user may not read", "$TEV in.txt - c.tev > out.txt", output, true},
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "work/out.txt");
    std::vector<std::string> command = {"/bin/bash", "-c", c.script};
    if (c.unreadable) {
      WriteFile(dir / "work/out.txt", "");
      ASSERT_EQ(chmod((dir / "work/out.txt").c_str(), 0200), 0);
      if (root) {
        if (!FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv here";
        ASSERT_EQ(chown((dir / "work/out.txt").c_str(), 65534, 65534), 0);
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      }
    }
    RunResult result = test::Run(command[0], {command.begin() + 1, command.end()}, dir / "work",
                                 "", {"TEV=" + ProgramPath()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(chmod((dir / "work/out.txt").c_str(), 0644), 0);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "work/out.txt"), c.expected));
  }
  EXPECT_EQ(NamesIn(dir / "work"), (std::vector<std::string>{"c.tev", "in.txt", "out.txt"}));
}

// With the output on standard output (by "-" or by the name /dev/stdout)
// the message lines go to standard error, every one, in order, as the
// list's bytes; the output holds none of them.
TEST_F(Filters, MessageLinesGoToStandardErrorInOrder) {
  WriteFile(dir / "m.tev", RulesOf({"/q/Q/{!замена}", "/one/ONE/"}));
  std::string input, output, messages;
  for (int i = 0; i < 30000; ++i) {
    const bool marked = i % 7 == 0;
    input += marked ? "one q\n" : "one\n";
    output += marked ? "ONE Q\n" : "ONE\n";
    if (marked) messages += std::to_string(i + 1) + ":" + Cp("замена") + "\r\n";
  }
  for (const std::string outputName : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(outputName);
    RunResult result = test::Run(ProgramPath(), {"-", outputName, "m.tev"}, dir.path(), input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(SameBytes(result.out, output));
    EXPECT_TRUE(SameBytes(result.err, messages));
  }
}

struct ScratchCase {
  const char* name;
  std::vector<std::string> list;
  std::string input;
  std::string output;
};

// Lists without a bound on what a take-back may change (a rule that moves
// back; a search text longer than the output held back) are made in a
// scratch copy and sent from there at the end: byte for byte, through
// pipes on both sides and from a file into a pipe, and nothing is left in
// the current directory.
TEST_F(Filters, ListsThatMoveBackAreSentFromAScratchCopy) {
  // "aa" becomes "a" and the scan moves back over it: every run of a's
  // ends as one "a".
  ScratchCase collapse{"runs collapsed", {"/aa/a/-1", "/b/B/"}, "", ""};
  const std::string longSearch(5000, 's');
  ScratchCase longText{"a search text of 5000 bytes", {"/" + longSearch + "/L/", "/b/B/"}, "", ""};
  for (int i = 0; i < 30000; ++i) {
    const int run = 1 + i % 9;
    collapse.input += "x" + std::string(static_cast<std::size_t>(run), 'a') + "b\n";
    collapse.output += "xaB\n";
    const bool marked = i % 1000 == 999;
    longText.input += marked ? longSearch + "b\n" : "abc " + std::to_string(i) + "\n";
    longText.output += marked ? "LB\n" : "aBc " + std::to_string(i) + "\n";
  }
  for (const ScratchCase& c : {collapse, longText}) {
    WriteFile(dir / "back.tev", RulesOf(c.list));
    WriteFile(dir / "in.txt", c.input);
    for (const std::string script : {"cat in.txt | $TEV - - back.tev | cat > out.txt",
                                     "$TEV in.txt - back.tev | cat > out.txt",
                                     "$TEV in.txt out.txt back.tev"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + script);
      std::filesystem::remove(dir / "out.txt");
      RunResult result = Bash(dir, script);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(SameBytes(ReadFile(dir / "out.txt"), c.output));
      EXPECT_EQ(NamesIn(dir.path()),
                (std::vector<std::string>{"back.tev", "in.txt", "l.tev", "out.txt"}));
    }
  }
}

// A UTF-8 list (LF line ends) and text through pipes: the run is UTF-8,
// its column conditions count characters, and its lines are joined into
// lines of some 32000 characters (60 KB), so that columns are asked for
// long after the line's start has been sent.  Each group of kPieces
// pieces "кот ёлка -- дом Ж" becomes one line: "кот" is replaced only at
// the line's start, "дом" only past column 20000.
TEST_F(Filters, AUtf8TextAndListThroughPipes) {
  WriteFile(dir / "u.tev",
            "/ё/е/\n/--/—/\n/кот/кошка/{|x<3}\n/Ж'0A/Ж/\n/дом/ДОМ/{|x>20000}\n");
  constexpr int kPieces = 2000;
  std::string input, output;
  for (int group = 0; group < 3; ++group) {
    int column = 0;  // of the output line, in characters
    for (int k = 0; k < kPieces; ++k) {
      const bool last = k == kPieces - 1;
      input += std::string("кот ёлка -- дом ") + (last ? "!\n" : "Ж\n");
      const bool atStart = column == 0;
      const int homeColumn = column + (atStart ? 5 : 3) + 8;  // "X елка — "
      output += std::string(atStart ? "кошка" : "кот") + " елка — " +
                (homeColumn > 20000 ? "ДОМ" : "дом") + (last ? " !\n" : " Ж");
      column = homeColumn + 5;  // "дом Ж"
    }
  }
  WriteFile(dir / "in.txt", input);
  for (const std::string script : {"$TEV in.txt out.txt u.tev",
                                   "cat in.txt | $TEV - - u.tev | cat > out.txt",
                                   "$TEV in.txt - u.tev | cat > out.txt"}) {
    SCOPED_TRACE(script);
    std::filesystem::remove(dir / "out.txt");
    RunResult result = Bash(dir, script);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out.txt"), output));
  }
}

// ---- Streams: the program between the test's own pipes ----

struct Filter {
  pid_t pid = -1;
  int in = -1;   // the program's standard input, to write
  int out = -1;  // its standard output, to read
};

// Starts the program without a terminal in dir with its standard input and
// output on pipes and its standard error in dir/err.txt.
Filter StartFilter(const std::vector<std::string>& args, const std::string& dir) {
  int toProgram[2];
  int fromProgram[2];
  if (pipe2(toProgram, O_CLOEXEC) != 0 || pipe2(fromProgram, O_CLOEXEC) != 0) return {};
  const std::string program = ProgramPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Filter filter;
  filter.pid = fork();
  if (filter.pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(120);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(toProgram[0], 0);
    dup2(fromProgram[1], 1);
    dup2(err, 2);
    setenv("LC_ALL", "C", 1);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(toProgram[0]);
  close(fromProgram[1]);
  filter.in = toProgram[1];
  filter.out = fromProgram[0];
  return filter;
}

// Waits for the process to end, for up to limitSeconds (then it is
// killed): its exit status (128 + signal), -1 after the limit.
int WaitFor(pid_t pid, int limitSeconds, rusage* usage = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  int status = 0;
  rusage ignored {};
  rusage* into = usage != nullptr ? usage : &ignored;
  while (wait4(pid, &status, WNOHANG, into) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, into);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WriteAllTo(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads from fd until it holds at least `count` bytes in all or its end
// comes; false when nothing arrives for timeoutMs.
bool ReadAtLeast(int fd, std::string& into, std::size_t count, int timeoutMs) {
  char chunk[65536];
  while (into.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return true;
    into.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// The output leaves while the input is still open: the producer sends a
// first part and then waits until the consumer has seen its output before
// it sends the rest.  Were all the output held to the end, nothing would
// come, and the wait would fail.  The first part ends inside a match
// ("one tw|o"): what was sent before the rest came must still be the
// right beginning, with "two" made "2" across the pause.
TEST_F(Filters, OutputLeavesBeforeTheInputEnds) {
  signal(SIGPIPE, SIG_IGN);
  WriteFile(dir / "p.tev", RulesOf({"/one/ONE/", "/two/2/"}));
  std::string lines, linesOutput;
  for (int i = 0; i < 2000; ++i) {
    lines += "one two three\n";
    linesOutput += "ONE 2 three\n";
  }
  const std::string first = lines + "one tw";
  const std::string rest = "o three\n" + lines;
  const std::string expected = linesOutput + "ONE 2 three\n" + linesOutput;

  Filter filter = StartFilter({"-", "-", "p.tev"}, dir.path());
  ASSERT_GT(filter.pid, 0);
  ASSERT_TRUE(WriteAllTo(filter.in, first));
  std::string received;
  // Every line of the first part but its last is final by now.
  const bool came = ReadAtLeast(filter.out, received, linesOutput.size() - 12, 60000);
  EXPECT_TRUE(came) << "no output before the input ended (" << received.size() << " bytes)";
  EXPECT_TRUE(SameBytes(received, expected.substr(0, received.size())));
  EXPECT_TRUE(WriteAllTo(filter.in, rest));
  close(filter.in);
  ReadAtLeast(filter.out, received, expected.size() + 1, 60000);
  close(filter.out);
  EXPECT_EQ(WaitFor(filter.pid, 60), 0);
  EXPECT_TRUE(SameBytes(received, expected));
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
}

// A producer that would go on for ever (cut at N bytes) and a consumer
// that starts reading a second late: every byte arrives right, and the
// program's peak memory stays under a bound far below the output (256 MB
// of input: holding it would take some 220 MB).  In a sanitizer build only
// the bytes are judged, on a smaller stream.
TEST_F(Filters, AnEndlessProducerAndASlowConsumerInBoundedMemory) {
  signal(SIGPIPE, SIG_IGN);
  WriteFile(dir / "p.tev", RulesOf({"/one/ONE/", "/two/2/"}));
  const std::string unit = "one two three\n";
  const std::string unitOutput = "ONE 2 three\n";
  const std::size_t units = (kSanitized ? std::size_t{8} << 20 : std::size_t{256} << 20) / unit.size();
  constexpr long kBoundKiB = 32 * 1024;

  Filter filter = StartFilter({"-", "-", "p.tev"}, dir.path());
  ASSERT_GT(filter.pid, 0);
  std::thread producer([&] {
    std::string block;
    for (int i = 0; i < 4096; ++i) block += unit;
    std::size_t left = units;
    while (left > 0) {
      const std::size_t now = std::min<std::size_t>(left, 4096);
      if (!WriteAllTo(filter.in, block.substr(0, now * unit.size()))) break;
      left -= now;
    }
    close(filter.in);
  });
  std::uint64_t received = 0;
  bool right = true;
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string pattern;
    while (pattern.size() < 65536 + 2 * unitOutput.size()) pattern += unitOutput;
    char chunk[65536];
    for (;;) {
      ssize_t n = read(filter.out, chunk, sizeof chunk);
      if (n <= 0) break;
      const std::size_t phase = received % unitOutput.size();
      right = right && std::memcmp(chunk, pattern.data() + phase, static_cast<std::size_t>(n)) == 0;
      received += static_cast<std::uint64_t>(n);
    }
    close(filter.out);
  });
  rusage usage {};
  const int exitCode = WaitFor(filter.pid, 240, &usage);
  producer.join();
  consumer.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(received, units * unitOutput.size());
  EXPECT_TRUE(right) << "the output differs from the expected stream";
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
  RecordProperty("PeakMemoryKiB", static_cast<int>(usage.ru_maxrss));
  if (!kSanitized) {
    EXPECT_LT(usage.ru_maxrss, kBoundKiB) << "peak memory " << usage.ru_maxrss << " KiB";
  }
}

// A FIFO as the input is opened by the run alone, once.  A reader that
// opened it before (to look at the text's start) and closed it again would
// leave the writer for a moment without a reader: its bytes lost, or the
// writer ended by SIGPIPE, and the run waiting for a writer that never
// comes.  Whether that moment is met is a matter of timing (a writer that
// opens the FIFO the moment a reader is there mostly meets it); the closes
// of the FIFO, as inotify reports them, are not.
TEST_F(Filters, AFifoInputIsOpenedOnlyByTheRun) {
  signal(SIGPIPE, SIG_IGN);
  const std::string fifo = dir / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_CLOSE), 0);
  Filter filter = StartFilter({"in.fifo", "out.txt", "l.tev"}, dir.path());
  ASSERT_GT(filter.pid, 0);
  close(filter.in);
  close(filter.out);
  // The writer opens once a reader is there (for up to a minute).
  int writer = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (writer < 0 && std::chrono::steady_clock::now() < until) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(writer, 0) << "the program never opened its input";
  if (writer >= 0) {
    fcntl(writer, F_SETFL, 0);
    EXPECT_TRUE(WriteAllTo(writer, text.input));
    close(writer);
  }
  EXPECT_EQ(WaitFor(filter.pid, 60), 0);
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.txt"), text.output));
  // (inotify merges an event with an equal one right before it, so the
  // opens, one after the other, cannot be counted; the closes can.)
  int readerCloses = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      readerCloses += (event->mask & IN_CLOSE_NOWRITE) != 0;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(readerCloses, 1) << "the input was opened for reading more than once";
}

// ---- Failures ----

struct FailureCase {
  const char* name;
  std::string script;
  std::string input;  // standard input
  int exitCode;
  std::string message;  // standard error, UTF-8
};

// Each refusal and failure with its message and exit code.  A list "-" is
// refused before the output is created, whatever the input is; an empty or
// closed standard input gives the message of an input that cannot be
// opened (no output is created); a reader that goes away ends the run with the message of a closed
// pipe, whether the output is a pipe, a FIFO or /dev/stdout on a pipe, and
// whether the bytes go out as they come or from a scratch copy at the end.
// (Runs that should end are cut off after two minutes.)
TEST_F(Filters, FailuresWithTheirMessagesAndExitCodes) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + " one two three\n";
  WriteFile(dir / "big.txt", big);
  WriteFile(dir / "back.tev", RulesOf({"/one/ONE/-2"}));
  const std::string kListRefused = "Список замен не читается со стандартного ввода\n";
  const std::string kNoInput = "Не открывается файл -\n";
  const std::string kPipeClosed = "Не записан выходной файл (канал закрыт)\n";
  const std::string limit = "timeout -s KILL 120 ";
  const FailureCase cases[] = {
      {"input and list from standard input", "$TEV - out.txt -", "one\n", 1, kListRefused},
      {"a list from standard input", "$TEV in.txt out.txt -", "one\n", 1, kListRefused},
      {"a second list from standard input", "$TEV in.txt out.txt l.tev -", "", 1, kListRefused},
      {"an empty standard input", "$TEV - - l.tev", "", 1, kNoInput},
      {"standard input at its end", "$TEV - - l.tev < /dev/null", "", 1, kNoInput},
      {"standard input closed", "$TEV - - l.tev <&-", "", 1, kNoInput},
      {"an empty pipe", "true | $TEV - - l.tev", "", 1, kNoInput},
      {"the reader leaves a pipe fed by a pipe",
       "yes 'one two three' 2> /dev/null | " + limit + "$TEV - - l.tev | head -n 5 > /dev/null; "
       "exit ${PIPESTATUS[1]}",
       "", 1, kPipeClosed},
      {"the reader leaves a pipe fed from a file",
       limit + "$TEV big.txt - l.tev | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}", "", 1,
       kPipeClosed},
      {"the reader leaves a pipe fed from a scratch copy",
       limit + "$TEV big.txt - back.tev | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}", "", 1,
       kPipeClosed},
      {"the reader leaves /dev/stdout",
       limit + "$TEV big.txt /dev/stdout l.tev | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}",
       "", 1, kPipeClosed},
      {"the reader leaves a FIFO",
       "mkfifo out.fifo && { head -c 100 out.fifo > /dev/null & } && " + limit +
           "$TEV big.txt out.fifo l.tev; rc=$?; wait; rm out.fifo; exit $rc",
       "", 1, kPipeClosed},
  };
  const std::vector<std::string> names = NamesIn(dir.path());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Bash(dir, c.script, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(NamesIn(dir.path()), names);  // no output created, nothing left
  }
  EXPECT_EQ(ReadFile(dir / "in.txt"), text.input);
}

// A standard input that is the terminal is not read as the input (the
// keys come from there): refused like an input that cannot be opened.
TEST_F(Filters, StandardInputOnTheTerminalIsRefused) {
  Tmux tmux(ProgramPath() + " - out.txt l.tev 2> err.txt", dir.path());
  EXPECT_EQ(tmux.WaitExit(20000), 1);
  EXPECT_TRUE(tmux.WaitFor("Не открывается файл -"));
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
}

}  // namespace
}  // namespace tev::test
