// The end of a run: each kind of Failure leaves its rows, its exit code and
// the output file as the user meets them.
#include "app/ending.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "app_fixture.h"
#include "support/process.h"

namespace tev::test {
namespace {

constexpr int kBlock = TextStream::kBlock;

class EndingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    input_ = std::string(3 * kBlock + 100, 'a');
    WriteFile("in", input_);
  }
  void TearDown() override {
    stream_.reset();
    ASSERT_EQ(chdir(previous_), 0);
    AppTest::TearDown();
  }
  // A fresh stream with two blocks written out but still pending and a tail
  // of 50 characters.
  TextStream& OpenWithPendingBlocks(const std::string& output = "out") {
    stream_ = std::make_unique<TextStream>();
    // Every byte final as soon as it is written: a device output receives
    // the pending blocks when the ending writes them.
    EXPECT_TRUE(stream_->Open("in", output, "t.tmp", {}, 0));
    stream_->Move(2 * kBlock + 50);
    return *stream_;
  }

  TempDir dir_;
  char previous_[4096] = {};
  std::string input_;
  std::unique_ptr<TextStream> stream_;
};

TEST_F(EndingTest, EachKindShowsItsRowsAndKeepsTheOutputWrittenSoFar) {
  const std::string twoBlocks(2 * kBlock, 'a');
  struct Case {
    const char* what;
    Failure failure;
    int code;
    std::string row23, row24;
    std::string file;
  } cases[] = {
      {"fatal", Failure::Fatal(Cp("Маркер вышел за пределы файла")), 1, "",
       Cp("Маркер вышел за пределы файла"), twoBlocks},
      {"message", Failure::OutOfMemory(), 203, "", Cp("Не хватает памяти для списка замен"),
       twoBlocks},
      {"aborted: the output finished as it stands", Failure::Aborted(), 1, "",
       Cp("Выполнение прервано"), twoBlocks + std::string(50, 'a')},
      {"list error", Failure::ListError(Cp("Ошибка в последней замене"), "l.tev"), 4,
       Cp("Ошибка в последней замене"), "   l.tev", twoBlocks},
      {"quiet", Failure::Quiet(255), 255, "", "", twoBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheScreen().Reset(1, kScreenRows);
    TextStream& stream = OpenWithPendingBlocks();
    EXPECT_EQ(FinishRun(stream, c.failure), c.code);
    EXPECT_EQ(Row(23), c.row23);
    EXPECT_EQ(Row(24), c.row24);
    EXPECT_TRUE(ReadFile("out") == c.file) << ReadFile("out").size() << " bytes";
  }
}

// The output cannot take the pending blocks: that failure is shown instead
// of the one that ended the run, and the run ends with its code.
TEST_F(EndingTest, AFailureOnTheWayTakesThePlaceOfTheFirst) {
  for (const Failure& first : {Failure::Quiet(255), Failure::ListError("x", "y"),
                               Failure::Fatal("first"), Failure::Aborted()}) {
    TheScreen().Reset(1, kScreenRows);
    EXPECT_EQ(FinishRun(OpenWithPendingBlocks("/dev/full"), first), 1);
    EXPECT_EQ(Row(24), Cp("Не записан выходной файл (нет места?)"));
  }
}

}  // namespace
}  // namespace tev::test
