// The look-back stream: block boundaries of all three buffers, the final
// output length, line and column counting, Move, TextAround, the temporary
// files, a differential check against a plain string model, the fatal
// errors with their messages, and 64-bit offsets.
#include "stream/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "stream/scratch_file.h"
#include "support/process.h"
#include "support/program_ending.h"

namespace tev {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr int kBlock = TextStream::kBlock;

// Text with line feeds and carriage returns spread through it.
std::string Pattern(std::size_t size, unsigned seed = 0) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t k = i + seed;
    text[i] = k % 61 == 60 ? '\n' : k % 47 == 46 ? '\r' : static_cast<char>('a' + k % 26);
  }
  return text;
}

std::int64_t Lines(const std::string& text) {
  return 1 + std::count(text.begin(), text.end(), '\n');
}

// From now on this process can open `spare` more files and no further one:
// the scratch files cannot be created (as root no permission would stop
// them).
void NoMoreDescriptors(int spare = 0) {
  int lowest = dup(0);
  close(lowest);
  const auto count = static_cast<rlim_t>(lowest + spare);
  rlimit limit{count, count};
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int FileMode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Every test runs in a fresh current directory, where the scratch files
// are made.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    if (stream_.IsOpen()) stream_.Close();
    ASSERT_EQ(chdir(previous_.c_str()), 0);
  }
  // Writes the input file "in" and opens the stream on it.
  TextStream& OpenWith(const std::string& input, const std::string& output = "out") {
    WriteFile("in", input);
    EXPECT_TRUE(stream_.Open("in", output, "t.tmp"));
    return stream_;
  }

  TempDir dir_;
  std::string previous_;
  TextStream stream_;
};

// ---- Block boundaries ----

TEST_F(StreamTest, ReadsEveryByteAcrossBlockBoundaries) {
  for (std::size_t size : {1u, 16383u, 16384u, 16385u, 32768u, 32769u, 50000u}) {
    SCOPED_TRACE(size);
    std::string input = Pattern(size);
    TextStream& s = OpenWith(input);
    std::string read;
    while (!s.AtEnd()) read.push_back(static_cast<char>(s.ReadChar()));
    EXPECT_EQ(read, input);
    EXPECT_EQ(s.line, Lines(input));
    s.Close();
    EXPECT_EQ(ReadFile("out"), input);
  }
}

TEST_F(StreamTest, InputOfOneBlockEndsRightAfterItsLastCharacter) {
  TextStream& s = OpenWith(std::string(kBlock, 'q'));
  for (int i = 0; i < kBlock - 1; ++i) s.ReadChar();
  EXPECT_FALSE(s.AtEnd());
  s.ReadChar();
  EXPECT_TRUE(s.AtEnd());
}

// Blocks written out are held pending until WritePending (or another
// moment where the file could be seen) puts them on disk.
TEST_F(StreamTest, CharacterAfterAFullBufferWritesTheFirstBlock) {
  TextStream& s = OpenWith("x");
  for (int i = 0; i < kBlock; ++i) s.WriteChar('a');
  s.WritePending();
  EXPECT_EQ(FileSize("out"), 0);
  EXPECT_EQ(s.line, 1);
  s.WriteChar('\n');
  s.WritePending();
  EXPECT_EQ(FileSize("out"), kBlock);
  EXPECT_EQ(s.line, 2);
  EXPECT_EQ(s.CurrentColumn(), 0);
  s.Close();
  EXPECT_EQ(ReadFile("out"), std::string(kBlock, 'a') + "\n");
}

TEST_F(StreamTest, TakingBackReadsWrittenBlocksBackAndCloseCutsTheStaleTail) {
  std::string input = Pattern(40000);
  TextStream& s = OpenWith(input);
  ASSERT_TRUE(s.Move(40000));
  s.WritePending();
  EXPECT_GE(FileSize("out"), 2 * kBlock);
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(s.TakeBack(), static_cast<std::uint8_t>(input[39999 - i])) << i;
  }
  EXPECT_EQ(s.line, Lines(input.substr(0, 10000)));
  s.WriteChar('X');
  s.WriteChar('Y');
  s.Close();
  EXPECT_EQ(ReadFile("out"), input.substr(0, 10000) + "XY");
}

TEST_F(StreamTest, WholeOutputCanBeTakenBackToItsFirstByte) {
  std::string input = Pattern(3 * kBlock + 5);
  TextStream& s = OpenWith(input);
  ASSERT_TRUE(s.Move(static_cast<std::int64_t>(input.size())));
  ASSERT_TRUE(s.Move(-1000000));
  EXPECT_TRUE(s.AtStart());
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(s.CurrentColumn(), 0);
  s.Close();
  EXPECT_EQ(ReadFile("out"), "");
}

TEST_F(StreamTest, PushBackComesBackInStackOrderThroughTheSpillFile) {
  struct Case {
    int pushed;
    bool spills;
  };
  for (Case c : {Case{100, false}, Case{kBlock, false}, Case{kBlock + 1, true},
                 Case{3 * kBlock + 7, true}}) {
    SCOPED_TRACE(c.pushed);
    TextStream& s = OpenWith("z");
    const int spillsBefore = TextStream::SpillFilesCreated();
    for (int i = 0; i < c.pushed; ++i) s.PushBack(static_cast<std::uint8_t>(i % 251));
    EXPECT_EQ(TextStream::SpillFilesCreated() - spillsBefore, c.spills ? 1 : 0);
    EXPECT_EQ(test::AnonymousFilesIn(getpid(), "."), c.spills ? 1 : 0);
    EXPECT_EQ(test::NamesIn("."), (std::vector<std::string>{"in", "out"}));
    for (int i = c.pushed - 1; i >= 0; --i) {
      ASSERT_FALSE(s.AtEnd());
      ASSERT_EQ(s.ReadChar(), static_cast<std::uint8_t>(i % 251)) << i;
    }
    EXPECT_EQ(s.ReadChar(), 'z');
    EXPECT_TRUE(s.AtEnd());
    s.Close();
    EXPECT_EQ(test::AnonymousFilesIn(getpid(), "."), 0);
    EXPECT_EQ(FileSize("out"), c.pushed + 1);
  }
}

// ---- Line and column ----

TEST_F(StreamTest, ColumnIsRecountedAfterALineFeedIsTakenBack) {
  struct Case {
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {"abc\n", 3},                               // first line counts from the start
      {"x\nabc\n", 3},                            // from the previous line feed
      {"\n\n", 0},                                // an empty line
      {"\nab\n", 2},                              // the line feed that starts the text
      {"a\rb\r\n", 4},                            // carriage returns are ordinary
      {std::string(20000, 'a') + "\n", 20000},    // the scan back spills
      {"q\n" + std::string(40000, 'a') + "\n", INT16_MAX},  // beyond 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    TextStream& s = OpenWith(c.text);
    ASSERT_TRUE(s.Move(static_cast<std::int64_t>(c.text.size())));
    std::int64_t lineBefore = s.line;
    std::uint8_t feed = s.TakeBack();
    EXPECT_EQ(feed, '\n');
    s.PushBack(feed);
    EXPECT_EQ(s.line, lineBefore - 1);
    EXPECT_EQ(s.CurrentColumn(), c.expected);
    EXPECT_EQ(s.line, lineBefore - 1);
    EXPECT_EQ(s.ReadChar(), '\n');  // the stream is where it was
    EXPECT_TRUE(s.AtEnd());
    s.Close();
    EXPECT_EQ(ReadFile("out"), c.text);
    EXPECT_FALSE(FileExists("t.tmp"));
  }
}

// Moves of every length up to a few hundred bytes over stretches with no
// line feed, a few, and many to each 64 bytes: the line after each move,
// and the column recounted after line feeds are taken back.
TEST_F(StreamTest, BulkMovesCountLinesAndKeepTheLineStarts) {
  std::mt19937 random(11);
  std::string input;
  for (int stretch = 0; input.size() < 150000; ++stretch) {
    const unsigned density[] = {0, 200, 40, 3};  // one line feed in so many bytes
    unsigned every = density[stretch % 4];
    for (int k = 0; k < 700; ++k) {
      input += every != 0 && random() % every == 0 ? '\n' : static_cast<char>('a' + random() % 26);
    }
  }
  input += std::string(100, 'z');  // the bulk move ends without a line feed
  const std::size_t bulkEnd = input.size() - 3000;  // taken in one move at the end
  TextStream& s = OpenWith(input);
  std::size_t pos = 0;
  std::int64_t line = 1;
  for (std::size_t step = 0; pos < bulkEnd; ++step) {
    std::size_t n = std::min<std::size_t>(1 + step * 7 % 300, bulkEnd - pos);
    ASSERT_TRUE(s.Move(static_cast<std::int64_t>(n)));
    line += std::count(input.begin() + static_cast<std::ptrdiff_t>(pos),
                       input.begin() + static_cast<std::ptrdiff_t>(pos + n), '\n');
    pos += n;
    ASSERT_EQ(s.line, line) << "at " << pos;
    std::size_t feed = input.rfind('\n', pos - 1);
    if (step % 5 != 0 || feed == std::string::npos) continue;
    // Back to just before that line feed; the column comes from its line.
    std::size_t back = pos - feed;
    for (std::size_t k = 0; k < back; ++k) s.PushBack(s.TakeBack());
    std::size_t start = feed == 0 ? std::string::npos : input.rfind('\n', feed - 1);
    std::size_t column = start == std::string::npos ? feed : feed - start - 1;
    ASSERT_EQ(s.CurrentColumn(), static_cast<int>(std::min<std::size_t>(column, INT16_MAX)))
        << "at " << feed;
    ASSERT_TRUE(s.Move(static_cast<std::int64_t>(back)));
  }
  ASSERT_TRUE(s.Move(static_cast<std::int64_t>(input.size() - pos)));
  ASSERT_EQ(s.line, Lines(input));
  // Back over many line feeds at once: the older line starts are kept too.
  std::size_t back = 0;
  for (int feeds = 0; feeds < 300;) {
    std::uint8_t c = s.TakeBack();
    s.PushBack(c);
    ++back;
    if (c != '\n') continue;
    ++feeds;
    std::size_t feed = input.size() - back;
    std::size_t column = feed - input.rfind('\n', feed - 1) - 1;
    ASSERT_EQ(s.CurrentColumn(), static_cast<int>(column)) << feeds << " line feeds back";
  }
  ASSERT_TRUE(s.Move(static_cast<std::int64_t>(back)));
  s.Close();
  EXPECT_TRUE(ReadFile("out") == input);
}

TEST_F(StreamTest, CarriageReturnAdvancesTheColumnAndOnlyALineFeedResetsIt) {
  TextStream& s = OpenWith("ab\rc\nd");
  s.Move(4);
  EXPECT_EQ(s.CurrentColumn(), 4);
  s.Move(1);
  EXPECT_EQ(s.CurrentColumn(), 0);
  EXPECT_EQ(s.line, 2);
}

// ---- Move and TextAround ----

TEST_F(StreamTest, MoveStopsQuietlyAtTheStartAndReportsTheEnd) {
  TextStream& s = OpenWith("abcdef");
  ASSERT_TRUE(s.Move(3));
  EXPECT_TRUE(s.Move(-5));
  EXPECT_TRUE(s.AtStart());
  EXPECT_EQ(s.ReadChar(), 'a');
  ASSERT_TRUE(s.Move(2));
  EXPECT_FALSE(s.Move(5));
  EXPECT_TRUE(s.AtEnd());
  EXPECT_TRUE(s.Move(0));
  s.Close();
  EXPECT_EQ(ReadFile("out"), "abcdef");
}

TEST_F(StreamTest, TextAroundLeavesTheStreamAsItWas) {
  // 10 characters before the position, 5 after it, a line feed in each part.
  const std::string input = "abcd\nfghij" "kl\nmn";
  TextStream& s = OpenWith(input);
  ASSERT_TRUE(s.Move(10));
  int taken = -1;
  EXPECT_EQ(s.TextAround(35, 40, taken), input);
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(s.line, 2);
  EXPECT_EQ(s.CurrentColumn(), 5);
  EXPECT_FALSE(s.AtStart());
  std::string rest;
  while (!s.AtEnd()) rest.push_back(static_cast<char>(s.ReadChar()));
  EXPECT_EQ(rest, "kl\nmn");
  s.Close();
  EXPECT_EQ(ReadFile("out"), input);
}

// ---- Open, Close and the files ----

// The scratch output and the spill file have no names: the names "o.tmp"
// and "t.tmp" of the user's, whatever they are (a file, a symbolic link,
// a hard link to another file, a directory), stay as they were.
TEST_F(StreamTest, ScratchFilesHaveNoNamesAndLeaveTheUsersAlone) {
  WriteFile("victim", "keep");
  WriteFile("o.tmp", "my own o.tmp");
  ASSERT_EQ(link("victim", "t.tmp"), 0);
  ASSERT_EQ(symlink("victim", "link"), 0);
  ASSERT_EQ(mkdir("o.tmp.d", 0700), 0);
  const std::vector<std::string> names = test::NamesIn(".");
  WriteFile("in", "abc");
  TextStream& s = stream_;
  ASSERT_TRUE(s.Open("in", "", "t.tmp"));
  for (int i = 0; i < 3 * kBlock; ++i) s.PushBack('p');
  EXPECT_EQ(test::AnonymousFilesIn(getpid(), "."), 2);
  while (!s.AtEnd()) s.ReadChar();
  s.Close();
  EXPECT_EQ(test::AnonymousFilesIn(getpid(), "."), 0);
  std::vector<std::string> expected = names;
  expected.insert(std::lower_bound(expected.begin(), expected.end(), "in"), "in");
  EXPECT_EQ(test::NamesIn("."), expected);
  EXPECT_EQ(ReadFile("victim"), "keep");
  EXPECT_EQ(ReadFile("o.tmp"), "my own o.tmp");
  EXPECT_EQ(FileMode("o.tmp"), FileMode("victim"));
}

// Both ways of making a scratch file (O_TMPFILE, and the fallback for file
// systems without it) give a private file without a name that holds what is
// written; where no file can be made there is none.
TEST_F(StreamTest, ScratchFilesAreNamelessAndPrivate) {
  for (int (*create)(const char*) : {&CreateScratchFile, &CreateUnlinkedFile}) {
    int fd = create(".");
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::NamesIn(".").empty());
    ASSERT_EQ(pwrite(fd, "kept", 4, 0), 4);
    char back[4] = {};
    ASSERT_EQ(pread(fd, back, 4, 0), 4);
    EXPECT_EQ(std::string(back, 4), "kept");
    close(fd);
    EXPECT_EQ(create("no-such-directory"), -1);
  }
}

// An input named like the old scratch output is read, never emptied.
TEST_F(StreamTest, AnInputNamedLikeAScratchFileIsKept) {
  for (const char* name : {"o.tmp", "t.tmp"}) {
    SCOPED_TRACE(name);
    const std::string input = Pattern(3 * kBlock + 5);
    WriteFile(name, input);
    ASSERT_TRUE(stream_.Open(name, "", "t.tmp"));
    std::string read;
    while (!stream_.AtEnd()) read.push_back(static_cast<char>(stream_.ReadChar()));
    for (int i = 0; i < 2 * kBlock; ++i) stream_.PushBack(stream_.TakeBack());
    stream_.Move(2 * kBlock);
    stream_.Close();
    EXPECT_EQ(read, input);
    EXPECT_EQ(ReadFile(name), input);
  }
}

TEST_F(StreamTest, UserOutputIsCreatedWithTheUsualMode) {
  mode_t mask = umask(0);
  umask(mask);
  OpenWith("abc").Close();
  EXPECT_EQ(FileMode("out"), static_cast<int>(0666 & ~mask));
  // An existing output is emptied as soon as the stream opens.
  WriteFile("out", std::string(3 * kBlock, 'x'));
  OpenWith("abc").Move(3);
  EXPECT_EQ(FileSize("out"), 0);
  stream_.Close();
  EXPECT_EQ(ReadFile("out"), "abc");
}

TEST_F(StreamTest, EmptyOrMissingInputOpensNothing) {
  EXPECT_FALSE(stream_.Open("missing", "out", "t.tmp"));
  EXPECT_FALSE(FileExists("out"));
  WriteFile("out", "old text");
  WriteFile("in", "");
  EXPECT_FALSE(stream_.Open("in", "out", "t.tmp"));
  EXPECT_FALSE(stream_.IsOpen());
  EXPECT_TRUE(FileExists("out"));
  EXPECT_EQ(FileSize("out"), 0);
  EXPECT_FALSE(stream_.Open("in", "", "t.tmp"));
  EXPECT_FALSE(FileExists("o.tmp"));
}

TEST_F(StreamTest, ReopeningResetsEveryCounter) {
  TextStream& s = OpenWith("a\nb\nc");
  s.Move(4);
  s.PushBack('x');
  s.Close();
  WriteFile("in2", "xy");
  ASSERT_TRUE(s.Open("in2", "out2", "t.tmp"));
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(s.CurrentColumn(), 0);
  EXPECT_TRUE(s.AtStart());
  EXPECT_EQ(s.ReadChar(), 'x');
  EXPECT_EQ(s.ReadChar(), 'y');
  EXPECT_TRUE(s.AtEnd());
}

// ---- Differential check against a string model ----

// The model: the output text, and the text still to be read reversed (its
// back is the next character).
struct Model {
  std::string out;
  std::string restReversed;
  int Column() const {
    std::size_t feed = out.rfind('\n');
    std::size_t count = feed == std::string::npos ? out.size() : out.size() - feed - 1;
    return static_cast<int>(std::min<std::size_t>(count, INT16_MAX));
  }
};

TEST_F(StreamTest, RandomOperationsMatchAStringModel) {
  // Seeds 5 to 8 write their blocks from the background writer.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Those fill the store of pending blocks several times over.
    const bool behind = seed > 4;
    std::string input = Pattern(behind ? 1200000 : 60000, seed);
    Model m{"", std::string(input.rbegin(), input.rend())};
    TextStream& s = OpenWith(input);
    if (behind) {
      ASSERT_TRUE(s.WriteInBackground());
    }
    for (int op = 0; op < (behind ? 400 : 300); ++op) {
      switch (below(8)) {
        case 0: {  // forward (far enough to fill the store, for background writes)
          int n = below(behind ? 150000 : 20000);
          bool all = static_cast<std::size_t>(n) <= m.restReversed.size();
          for (int i = 0; i < n && !m.restReversed.empty(); ++i) {
            m.out.push_back(m.restReversed.back());
            m.restReversed.pop_back();
          }
          ASSERT_EQ(s.Move(n), all);
          break;
        }
        case 1: {  // back
          int n = below(20000);
          for (int i = 0; i < n && !m.out.empty(); ++i) {
            m.restReversed.push_back(m.out.back());
            m.out.pop_back();
          }
          ASSERT_TRUE(s.Move(-n));
          break;
        }
        case 2:
          if (!m.restReversed.empty()) {
            ASSERT_EQ(s.ReadChar(), static_cast<std::uint8_t>(m.restReversed.back()));
            m.out.push_back(m.restReversed.back());
            m.restReversed.pop_back();
          }
          break;
        case 3:  // delete output
          for (int i = below(3000); i > 0 && !m.out.empty(); --i) {
            ASSERT_EQ(s.TakeBack(), static_cast<std::uint8_t>(m.out.back()));
            m.out.pop_back();
          }
          break;
        case 4:  // insert output
          for (int i = below(3000); i > 0; --i) {
            char c = below(10) == 0 ? '\n' : static_cast<char>('A' + below(26));
            s.WriteChar(static_cast<std::uint8_t>(c));
            m.out.push_back(c);
          }
          break;
        case 5:  // insert text still to be read
          for (int i = below(20000); i > 0; --i) {
            char c = below(10) == 0 ? '\n' : static_cast<char>('0' + below(10));
            s.PushBack(static_cast<std::uint8_t>(c));
            m.restReversed.push_back(c);
          }
          break;
        case 6:
          ASSERT_EQ(s.CurrentColumn(), m.Column());
          break;
        case 7: {
          int before = below(128), after = below(128), taken = -1;
          std::size_t b = std::min<std::size_t>(before, m.out.size());
          std::size_t a = std::min<std::size_t>(after, m.restReversed.size());
          std::string expected = m.out.substr(m.out.size() - b);
          expected.append(m.restReversed.rbegin(), m.restReversed.rbegin() + a);
          ASSERT_EQ(s.TextAround(before, after, taken), expected);
          ASSERT_EQ(taken, static_cast<int>(b));
          break;
        }
      }
      ASSERT_EQ(s.line, Lines(m.out)) << "op " << op;
      ASSERT_EQ(s.AtStart(), m.out.empty());
      ASSERT_EQ(s.AtEnd(), m.restReversed.empty());
    }
    ASSERT_EQ(s.CurrentColumn(), m.Column());
    s.Close();
    EXPECT_EQ(ReadFile("out"), m.out);
    EXPECT_FALSE(FileExists("t.tmp"));
  }
}

// ---- Fatal errors ----
//
// Each death test's child ends as the program does (EndAsTheProgram): the
// status row, where a fatal failure's message goes, is shown on standard
// error for the test to match.

// A regular expression matching the text literally.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("()[]{}?*+.^$|\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

using StreamDeathTest = StreamTest;

TEST_F(StreamDeathTest, FileFailuresEndTheRunWithTheirMessage) {
  WriteFile("in", "abc");
  struct Case {
    const char* output;
    void (*act)(TextStream&);
    std::string message;
  };
  const Case cases[] = {
      {"/dev/full", [](TextStream& s) { s.Move(3); s.Close(); },
       "Не записан выходной файл (нет места?)"},
      {"nodir/out", [](TextStream&) {}, "Не открывается выходной файл nodir/out"},
      {"out",
       [](TextStream& s) {
         NoMoreDescriptors();
         for (int i = 0; i <= kBlock; ++i) s.PushBack('p');
       },
       "Не создается временный файлt.tmp"},
      {"out", [](TextStream& s) { s.Move(3); s.ReadChar(); }, "err 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EXIT(
        {
          test::EndAsTheProgram(stream_, [&](TextStream& s) {
            if (s.Open("in", c.output, "t.tmp")) c.act(s);
          });
        },
        ::testing::ExitedWithCode(1), Literally(c.message));
  }
}

// The output file as writing it block by block leaves it: a full block
// goes to the file when one more character follows it, taking back into a
// written block reads it back, and the file keeps bytes taken back until
// later blocks cover them.
class BlockByBlock {
 public:
  void Write(char c) {
    if (tail_.size() == static_cast<std::size_t>(kBlock)) {
      file_.resize(std::max(file_.size(), pos_ + tail_.size()));
      file_.replace(pos_, tail_.size(), tail_);
      pos_ += tail_.size();
      tail_.clear();
    }
    tail_ += c;
  }
  void TakeBack() {
    if (tail_.empty()) {
      pos_ -= kBlock;
      tail_ = file_.substr(pos_, kBlock);
    }
    tail_.pop_back();
  }
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  std::string tail_;
  std::size_t pos_ = 0;
};

// Many blocks written, some taken back and written over, with stale bytes
// left beyond the end and blocks still to come.  Writes to the stream, or
// to the model when given.  The input is read to its end.
constexpr int kHistoryInput = 40 * kBlock + 100;
void History(TextStream* s, BlockByBlock* model, const std::string& input) {
  auto write = [&](char c) { s ? s->WriteChar(static_cast<std::uint8_t>(c)) : model->Write(c); };
  auto takeBack = [&](int n) {
    for (int i = 0; i < n; ++i) s ? (void)s->TakeBack() : model->TakeBack();
  };
  auto writeRun = [&](char c, int n) {
    for (int i = 0; i < n; ++i) write(c);
  };
  if (s != nullptr) {
    s->Move(kHistoryInput);
  } else {
    for (char c : input) model->Write(c);
  }
  takeBack(20 * kBlock + 7);
  writeRun('X', 3 * kBlock);
  takeBack(2 * kBlock);
  writeRun('Y', 5);
  writeRun('Z', 4 * kBlock + 3);
}

void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// However the program ends, the output file holds exactly what block by
// block writing would have left; a full disk cuts it where that would.
TEST_F(StreamDeathTest, EveryEndingLeavesTheOutputAsBlockWritesWould) {
  const std::string input = Pattern(kHistoryInput);
  WriteFile("in", input);
  BlockByBlock model;
  History(nullptr, &model, input);
  const std::string writeFailed = "Не записан выходной файл (нет места?)";
  constexpr rlim_t kNoLimit = 0;
  constexpr rlim_t kEarly = 5 * kBlock + 100;  // reached by the first blocks
  constexpr rlim_t kLate = 21 * kBlock + 50;   // inside the last blocks written
  struct Case {
    const char* name;
    rlim_t limitAtStart;
    rlim_t limitAtEnd;
    void (*end)(TextStream&);
    int exitCode;
    std::string message;
    std::string file;  // the output file, or its first bytes for a limit
  };
  const Case cases[] = {
      {"spill file", kNoLimit, kNoLimit,
       [](TextStream& s) {
         NoMoreDescriptors();
         for (int i = 0; i <= kBlock; ++i) s.PushBack('p');
       },
       1, "Не создается временный файлt.tmp", model.File()},
      {"read past the end", kNoLimit, kNoLimit, [](TextStream& s) { s.ReadChar(); },
       1, "err 1", model.File()},
      {"another fatal error", kNoLimit, kNoLimit,
       [](TextStream&) { throw Failure::Fatal(test::Cp("Маркер вышел за пределы файла")); },
       1, "Маркер вышел за пределы файла", model.File()},
      {"break", kNoLimit, kNoLimit, [](TextStream&) { throw Failure::Quiet(kExitBreak); },
       255, "", model.File()},
      {"disk full early", kEarly, kNoLimit, [](TextStream&) {}, 1, writeFailed,
       input.substr(0, kEarly)},
      {"disk full in the report", kNoLimit, kLate, [](TextStream& s) { s.ReadChar(); },
       1, writeFailed, model.File().substr(0, kLate)},
  };
  // Also with the blocks written from a thread of their own, one store
  // in flight while the stream goes on in the next.
  for (const bool behind : {false, true}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(behind ? "background writes" : "writes in place");
    EXPECT_EXIT(
        {
          if (c.limitAtStart != kNoLimit) LimitFileSize(c.limitAtStart);
          test::EndAsTheProgram(stream_, [&](TextStream& s) {
            s.Open("in", "out", "t.tmp");
            if (behind && !s.WriteInBackground()) std::abort();
            History(&s, nullptr, input);
            if (c.limitAtEnd != kNoLimit) LimitFileSize(c.limitAtEnd);
            c.end(s);
          });
        },
        ::testing::ExitedWithCode(c.exitCode), Literally(c.message));
    std::string file = ReadFile("out");
    if (c.limitAtStart != kNoLimit || c.limitAtEnd != kNoLimit) {
      file.resize(std::min(file.size(), c.file.size()));
    }
    EXPECT_EQ(file.size(), c.file.size());
    EXPECT_TRUE(file == c.file) << "the output file differs";
  }
  }
}

// An output naming the input by any name or link edits it in place: the
// input stays as it was, with no new name beside it, until CommitInPlace
// puts the new version in its place with its mode; a symbolic link stays a
// link, another hard link keeps the old text.
TEST_F(StreamTest, OutputThatIsTheInputEditsItInPlaceOnlyWhenCommitted) {
  const std::string input = Pattern(3 * kBlock + 100);
  std::string edited = input;
  edited.replace(edited.size() - 10, 10, "edited\n");
  for (const char* output : {"in", "hard", "soft", "./sub/../in"}) {
    SCOPED_TRACE(output);
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    WriteFile("in", input);
    ASSERT_EQ(chmod("in", 0640), 0);
    ASSERT_EQ(link("in", "hard"), 0);
    ASSERT_EQ(symlink("in", "soft"), 0);
    ASSERT_EQ(mkdir("sub", 0700), 0);
    const std::vector<std::string> names = test::NamesIn(".");
    TextStream s;
    ASSERT_TRUE(s.Open("in", output, "t.tmp"));
    EXPECT_TRUE(s.EditsInPlace());
    s.Move(static_cast<std::int64_t>(input.size()));
    s.ReplaceTail(10, "edited\n");
    s.Close();
    EXPECT_EQ(ReadFile("in"), input);
    EXPECT_EQ(test::NamesIn("."), names);
    s.CommitInPlace();
    EXPECT_EQ(ReadFile("in"), edited);
    EXPECT_EQ(ReadFile("soft"), edited);
    EXPECT_EQ(ReadFile("hard"), input);
    EXPECT_EQ(FileMode("in"), 0640);
    EXPECT_EQ(FileMode("soft"), 0777);  // still the link
    EXPECT_EQ(test::NamesIn("."), names);
    ASSERT_EQ(chdir(previous_.c_str()), 0);
  }
}

// A read-only input is not edited in place, whoever runs the program.
TEST_F(StreamDeathTest, ReadOnlyInputIsNotEditedInPlace) {
  WriteFile("in", "text");
  ASSERT_EQ(chmod("in", 0444), 0);
  EXPECT_EXIT(
      { test::EndAsTheProgram(stream_, [&](TextStream& s) { s.Open("in", "in", "t.tmp"); }); },
      ::testing::ExitedWithCode(1), Literally("Не изменяется файл только для чтения in"));
  EXPECT_EQ(ReadFile("in"), "text");
  EXPECT_EQ(test::NamesIn("."), std::vector<std::string>{"in"});
}

// Where no scratch output can be created, the message names it as "o.tmp";
// where it fills the disk, the temporary file's message says so (not the
// output file's).
TEST_F(StreamDeathTest, ScratchOutputFailuresNameTheTemporaryFile) {
  WriteFile("in", Pattern(40 * kBlock));
  EXPECT_EXIT(
      {
        test::EndAsTheProgram(stream_, [](TextStream& s) {
          NoMoreDescriptors(1);  // the input opens, the scratch output does not
          s.Open("in", "", "t.tmp");
        });
      },
      ::testing::ExitedWithCode(1), Literally("Не открывается выходной файл o.tmp"));
  EXPECT_EXIT(
      {
        test::EndAsTheProgram(stream_, [](TextStream& s) {
          LimitFileSize(5 * kBlock);
          s.Open("in", "", "t.tmp");
          s.Move(40 * kBlock);
          s.Close();
        });
      },
      ::testing::ExitedWithCode(1), Literally("Ошибка записи во временный файл"));
  EXPECT_EQ(test::NamesIn("."), (std::vector<std::string>{"in"}));
}

// An output that is one of the guarded files (the lists, the program file)
// is refused before anything is truncated, by any name.
TEST_F(StreamDeathTest, OutputThatIsAGuardedFileIsRefusedAndKept) {
  WriteFile("in", "abc");
  WriteFile("list", "/a/b/");
  ASSERT_EQ(link("list", "hard"), 0);
  const FileId guarded[] = {FileId{1, 2}, FileIdOf("list")};
  ASSERT_FALSE(guarded[1].empty());
  for (const char* output : {"list", "hard"}) {
    SCOPED_TRACE(output);
    EXPECT_EXIT(
        {
          test::EndAsTheProgram(
              stream_, [&](TextStream& s) { s.Open("in", output, "t.tmp", guarded); });
        },
        ::testing::ExitedWithCode(1), Literally(std::string("Не открывается выходной файл ") + output));
    EXPECT_EQ(ReadFile("list"), "/a/b/");
  }
  ASSERT_TRUE(stream_.Open("in", "out", "t.tmp", guarded));
  stream_.Close();
}

TEST_F(StreamDeathTest, FatalFailureLeavesNoTemporaryFileBehind) {
  WriteFile("in", "abc");
  EXPECT_EXIT(
      {
        test::EndAsTheProgram(stream_, [](TextStream& s) {
          s.Open("in", "", "t.tmp");
          for (int i = 0; i < 3 * kBlock; ++i) s.PushBack('p');
          if (test::AnonymousFilesIn(getpid(), ".") != 2) _exit(2);
          for (;;) s.ReadChar();  // runs past the end: "err 1"
        });
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(test::NamesIn("."), (std::vector<std::string>{"in"}));
}

// SIGTERM ends the program through the terminal layer; the stream's
// scratch files, which never had names, leave nothing behind.
TEST_F(StreamDeathTest, TerminationSignalLeavesNoTemporaryFileBehind) {
  WriteFile("in", "abc");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal: the screen stays in memory
    InitScreen();
    TextStream& s = stream_;
    s.Open("in", "", "t.tmp");
    for (int i = 0; i <= kBlock; ++i) s.PushBack('p');
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);
  EXPECT_EQ(test::AnonymousFilesIn(child, "."), 2);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(test::NamesIn("."), (std::vector<std::string>{"in"}));
}

// ---- 64-bit offsets ----

// A sparse input just over 4 GiB whose last characters straddle the 4 GiB
// mark; the bulk is passed with Move, the output goes to /dev/null.  A
// 32-bit input offset or size would read the wrong block or end early.
TEST_F(StreamTest, InputBeyondFourGibibytesIsReadAtTheRightOffsets) {
  constexpr std::int64_t kFour = std::int64_t{1} << 32;
  const std::string tail = "12\n45\r\n789";  // starts 3 bytes before 4 GiB
  int fd = open("in", O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kFour - 3), 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kFour - 3), static_cast<ssize_t>(tail.size()));
  close(fd);

  TextStream& s = stream_;
  ASSERT_TRUE(s.Open("in", "/dev/null", "t.tmp"));
  ASSERT_TRUE(s.Move(kFour - 3));
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(s.CurrentColumn(), INT16_MAX);
  std::string read;
  while (!s.AtEnd()) read.push_back(static_cast<char>(s.ReadChar()));
  EXPECT_EQ(read, tail);
  EXPECT_EQ(s.line, 3);
  EXPECT_EQ(s.CurrentColumn(), 3);
  int taken = 0;
  EXPECT_EQ(s.TextAround(4, 4, taken), "\n789");
  s.Close();
}

// The full run over a 5 GiB file with a real output: writes 5 GiB to the
// temporary directory (about 15 s), so it runs only on request:
//   stream_tests --gtest_also_run_disabled_tests --gtest_filter='*Huge*'
TEST_F(StreamTest, DISABLED_HugeStreamKeepsOutputOffsetsAndLinesBeyondFourGibibytes) {
  constexpr std::int64_t kSize = std::int64_t{5} << 30;
  const std::string tail = "\nend of the huge\ntext";
  int fd = open("in", O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize - static_cast<std::int64_t>(tail.size())), 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kSize - static_cast<std::int64_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);

  TextStream& s = stream_;
  ASSERT_TRUE(s.Open("in", "out", "t.tmp"));
  ASSERT_TRUE(s.Move(kSize));
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.line, 3);
  // Take back across written-out blocks above 4 GiB and write a shorter end.
  for (int i = 0; i < 3 * kBlock; ++i) s.PushBack(s.TakeBack());
  EXPECT_EQ(s.line, 1);
  ASSERT_TRUE(s.Move(3 * kBlock - 4));  // "text" stays unread
  s.WriteChar('!');
  s.Close();
  EXPECT_EQ(FileSize("out"), kSize - 3);
  fd = open("out", O_RDONLY);
  char end[20] = {};
  ASSERT_EQ(pread(fd, end, 18, kSize - 3 - 18), 18);
  close(fd);
  EXPECT_EQ(std::string(end, 18), "\nend of the huge\n!");
}

}  // namespace
}  // namespace tev
