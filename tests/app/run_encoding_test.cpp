// The encoding of a run from option E, the lists and the input's start,
// and the warning lines for files in the other encoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/run_encoding.h"
#include "support/process.h"

namespace tev {
namespace {

using test::Cp;
using test::TempDir;
using test::WriteFile;

const std::string kUtf8List = "/\xd0\xb5/\xd1\x91/{?\xc2\xab\xd1\x91\xc2\xbb?}\n";  // /е/ё/{?«ё»?}
const std::string kCp866List = Cp("/е/ё/\r\n");
const std::string kAsciiList = "/a/b/\r\n";
const std::string kUtf8Text = "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 \xe2\x80\x94 \xd1\x91\n";
const std::string kCp866Text = Cp("Ёлка - ёж\r\n");
// CP866 text that is well-formed UTF-8 too: it decodes to Braille and Samaritan.
const std::string kCp866LikeUtf8 = Cp("тан сад");

TEST(RunEncoding, ChoiceListsAndInputDecideAndWarn) {
  struct Case {
    const char* name;
    EncodingChoice choice;
    std::vector<std::string> lists;
    std::string input;
    TextEncoding encoding;
    std::vector<std::string> warnedFiles;  // in the order warned
  };
  const auto kAuto = EncodingChoice::kAuto;
  const auto kUtf8 = TextEncoding::kUtf8;
  const auto kCp866 = TextEncoding::kCp866;
  const Case cases[] = {
      {"utf8 list", kAuto, {kUtf8List}, kUtf8Text, kUtf8, {}},
      {"cp866 list", kAuto, {kCp866List}, kCp866Text, kCp866, {}},
      {"ascii lists: the input decides", kAuto, {kAsciiList, kAsciiList}, kUtf8Text, kUtf8, {}},
      {"ascii list, cp866 input", kAuto, {kAsciiList}, kCp866Text, kCp866, {}},
      {"cp866 list on a utf8 text", kAuto, {kCp866List}, kUtf8Text, kCp866, {"in"}},
      {"utf8 list on a cp866 text", kAuto, {kUtf8List}, kCp866Text, kUtf8, {"in"}},
      {"lists in both: cp866", kAuto, {kAsciiList, kUtf8List, kCp866List}, kCp866Text, kCp866,
       {"list1"}},
      {"cp866 that is valid utf8 stays cp866", kAuto, {kAsciiList}, kCp866LikeUtf8, kCp866, {}},
      {"/E=866 with a utf8 list", EncodingChoice::kCp866, {kUtf8List}, kUtf8Text, kCp866,
       {"list0", "in"}},
      {"/E=UTF8 with cp866 files", EncodingChoice::kUtf8, {kCp866List}, kCp866Text, kUtf8,
       {"list0", "in"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "in", c.input);
    std::vector<std::string> lists;
    for (std::size_t k = 0; k < c.lists.size(); ++k) {
      lists.push_back(dir / ("list" + std::to_string(k)));
      WriteFile(lists.back(), c.lists[k]);
    }
    const RunEncoding run = DecideEncoding(c.choice, dir / "in", lists);
    EXPECT_EQ(run.encoding, c.encoding) << c.name;
    std::vector<std::string> expected;
    for (const std::string& file : c.warnedFiles) {
      expected.push_back(Cp(run.encoding == kUtf8
                                ? "Файл не в UTF-8, а выполнение в UTF-8 (ключ /E=866): "
                                : "Файл в UTF-8, а выполнение в CP866 (ключ /E=UTF8): ") +
                         (dir / file));
    }
    std::vector<std::string> got;
    for (const ShownText& warning : run.warnings) got.push_back(warning.text);
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST(RunEncoding, OnlyTheInputsFirst64KibAreLookedAt) {
  TempDir dir;
  // A UTF-8 start, a letter cut by the sample's end (no fault of the text),
  // then CP866 bytes that the sample does not reach.
  std::string input = "\xd0\xb6" + std::string(65536 - 3, 'a') + "\xd0\xb6" + kCp866Text;
  WriteFile(dir / "in", input);
  WriteFile(dir / "list", kAsciiList);
  const RunEncoding run = DecideEncoding(EncodingChoice::kAuto, dir / "in", {dir / "list"});
  EXPECT_EQ(run.encoding, TextEncoding::kUtf8);
  EXPECT_TRUE(run.warnings.empty());
}

// A list is read whole, in blocks of 64 KiB: a character across two
// blocks is judged whole, and a CP866 byte far into the list decides.
TEST(RunEncoding, ListsAreLookedAtWhole) {
  TempDir dir;
  const std::string zhe = "\xd0\xb6";        // ж
  const std::string dash = "\xe2\x80\x94";  // —
  WriteFile(dir / "in", kAsciiList);
  WriteFile(dir / "two", std::string(65535, ' ') + zhe + kUtf8List);
  WriteFile(dir / "three", std::string(65534, ' ') + dash + kUtf8List);
  WriteFile(dir / "far", std::string(200000, ' ') + kUtf8List + kCp866List);
  for (const char* name : {"two", "three"}) {
    const RunEncoding run = DecideEncoding(EncodingChoice::kAuto, dir / "in", {dir / name});
    EXPECT_EQ(run.encoding, TextEncoding::kUtf8) << name;
    EXPECT_TRUE(run.warnings.empty()) << name;
  }
  EXPECT_EQ(DecideEncoding(EncodingChoice::kAuto, dir / "in", {dir / "far"}).encoding,
            TextEncoding::kCp866);
}

// "-" is standard input: a regular file there is looked at from where it
// stands (a file named "-" is not), a pipe there is left to the run whole.
TEST(RunEncoding, StandardInputIsSampledWhereItIsAFile) {
  TempDir dir;
  WriteFile(dir / "list", kAsciiList);
  WriteFile(dir / "in", kCp866Text + kUtf8Text);
  WriteFile(dir / "-", kCp866Text);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int saved = dup(0);
  const int file = open("in", O_RDONLY);
  ASSERT_EQ(lseek(file, static_cast<off_t>(kCp866Text.size()), SEEK_SET),
            static_cast<off_t>(kCp866Text.size()));
  dup2(file, 0);
  EXPECT_EQ(DecideEncoding(EncodingChoice::kAuto, "-", {"list"}).encoding, TextEncoding::kUtf8);
  EXPECT_EQ(lseek(0, 0, SEEK_CUR), static_cast<off_t>(kCp866Text.size()));  // not moved
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], kUtf8Text.data(), kUtf8Text.size()),
            static_cast<ssize_t>(kUtf8Text.size()));
  dup2(pipeEnds[0], 0);
  EXPECT_EQ(DecideEncoding(EncodingChoice::kAuto, "-", {"list"}).encoding, TextEncoding::kCp866);
  char bytes[64];
  EXPECT_EQ(read(0, bytes, sizeof bytes), static_cast<ssize_t>(kUtf8Text.size()));  // all there
  dup2(saved, 0);
  for (int fd : {saved, file, pipeEnds[0], pipeEnds[1]}) close(fd);
  ASSERT_EQ(chdir(previous), 0);
}

TEST(RunEncoding, OptionValues) {
  EncodingChoice choice = EncodingChoice::kAuto;
  EXPECT_TRUE(ParseEncodingChoice("UTF8", choice));
  EXPECT_EQ(choice, EncodingChoice::kUtf8);
  EXPECT_TRUE(ParseEncodingChoice("866", choice));
  EXPECT_EQ(choice, EncodingChoice::kCp866);
  EXPECT_TRUE(ParseEncodingChoice("AUTO", choice));
  EXPECT_EQ(choice, EncodingChoice::kAuto);
  EXPECT_FALSE(ParseEncodingChoice("KOI8", choice));
  EXPECT_EQ(choice, EncodingChoice::kAuto);
}

}  // namespace
}  // namespace tev
