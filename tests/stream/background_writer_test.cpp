// Background writes: ranges land at their offsets in the order handed
// over; a failed write drops the ones after it and is reported once.
#include "stream/background_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tev {
namespace {

class BackgroundWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "background-writer-XXXXXX";
    fd_ = mkstemp(path_.data());
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    unlink(path_.c_str());
  }
  std::string Contents() const {
    std::string text(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
  }

  std::string path_;
  int fd_ = -1;
};

// More writes than the queue holds, each range left alone until kQueue
// writes later (as the stream's ring of stores does), some over others.
TEST_F(BackgroundWriterTest, WritesLandInOrderAtTheirOffsets) {
  constexpr int kRanges = 200;
  constexpr std::size_t kSize = 3000;
  std::vector<std::string> ranges;
  for (int k = 0; k < kRanges; ++k) ranges.emplace_back(kSize, static_cast<char>('a' + k % 26));
  std::string expected(kRanges * kSize, '\0');
  {
    BackgroundWriter writer;
    for (int k = 0; k < kRanges; ++k) {
      // Every fifth range is written over the one before it.
      const std::size_t at = (k % 5 == 4 ? k - 1 : k) * kSize;
      ASSERT_TRUE(writer.Start(fd_, reinterpret_cast<const std::uint8_t*>(ranges[k].data()), kSize,
                               static_cast<std::int64_t>(at)));
      expected.replace(at, kSize, ranges[k]);
    }
    ASSERT_TRUE(writer.Finish());
  }
  expected.resize(expected.find_last_not_of('\0') + 1);
  const std::string file = Contents();
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected);
}

TEST_F(BackgroundWriterTest, AFailureDropsTheWritesAfterItAndIsReportedOnce) {
  const int readOnly = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  const std::string bytes(5000, 'x');
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  BackgroundWriter writer;
  // Writes are handed over until the failure is reported, as the stream
  // does (it stops there).
  ASSERT_TRUE(writer.Start(readOnly, data, 100, 0));
  bool reported = false;
  for (int k = 0; k < 3 * BackgroundWriter::kQueue && !reported; ++k) {
    reported = !writer.Start(fd_, data, 100, 100 * k);
  }
  if (!reported) reported = !writer.Finish();
  EXPECT_TRUE(reported);
  EXPECT_TRUE(writer.Finish());  // reported once
  // Nothing after the failure reached the file; writes go on once it was
  // reported.
  EXPECT_EQ(Contents(), "");
  ASSERT_TRUE(writer.Start(fd_, data, 5000, 0));
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(Contents(), bytes);
  close(readOnly);
}

}  // namespace
}  // namespace tev
