// The input spool: an input through a pipe, much longer than the ring,
// copied out by several threads at once behind their claims, with its end
// and size; waits that are abandoned; a spool stopped while the input has
// not ended.
#include "stream/input_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tev {
namespace {

std::string Numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i * 7 % 23 + i / 4099 % 3);
  return text;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void CloseWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
};

// Two copiers move through the input in pieces, one behind the other, each
// keeping its claim at what it has yet to copy; the ring is a small part
// of the input, so the reader waits for room again and again.
TEST(InputSpool, CopiersBehindTheirClaimsGetTheWholeInput) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string input = Numbered(300000);
  const std::string head = "HEAD";
  for (std::size_t piece : {1u, 97u, 4096u, 65536u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Pipe pipe;
    std::thread writer([&] {
      for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::size_t count = std::min(piece, input.size() - at);
        if (write(pipe.fds[1], input.data() + at, count) != static_cast<ssize_t>(count)) break;
      }
      pipe.CloseWriteEnd();
    });
    constexpr std::int64_t kStart = 1000;  // the head's offset
    auto spool = InputSpool::Start(pipe.fds[0], kStart, reinterpret_cast<const std::uint8_t*>(head.data()),
                                   head.size(), 8192);
    ASSERT_NE(spool, nullptr);
    const std::string whole = head + input;
    std::string copied[2];
    auto copy = [&](InputSpool::Claim claim, std::size_t step, std::string& to) {
      std::int64_t at = kStart;
      std::vector<std::uint8_t> bytes(step);
      for (;;) {
        spool->Keep(claim, at);
        const std::atomic<bool> never{false};
        spool->WaitFor(at + static_cast<std::int64_t>(step), never);
        const std::int64_t count = std::min<std::int64_t>(spool->ReadEnd() - at, static_cast<std::int64_t>(step));
        if (count == 0) break;
        spool->CopyOut(at, bytes.data(), static_cast<std::size_t>(count));
        to.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(count));
        at += count;
      }
      spool->Keep(claim, InputSpool::kNoClaim);
    };
    spool->Keep(InputSpool::kParallelClaim, kStart);
    std::thread second([&] { copy(InputSpool::kParallelClaim, 1500, copied[1]); });
    copy(InputSpool::kStreamClaim, 3000, copied[0]);
    second.join();
    writer.join();
    EXPECT_TRUE(spool->Ended());
    EXPECT_FALSE(spool->Failed());
    EXPECT_EQ(spool->ReadEnd(), kStart + static_cast<std::int64_t>(whole.size()));
    EXPECT_TRUE(copied[0] == whole);
    EXPECT_TRUE(copied[1] == whole);
  }
}

// A wait for input that does not come ends when its flag is set, a timed
// one after its time; the spool then stops although the input goes on.
TEST(InputSpool, WaitsAreAbandonedAndTheReaderStops) {
  Pipe pipe;
  ASSERT_EQ(write(pipe.fds[1], "abc", 3), 3);
  auto spool = InputSpool::Start(pipe.fds[0], 0, nullptr, 0, 4096);
  ASSERT_NE(spool, nullptr);
  const std::atomic<bool> never{false};
  EXPECT_TRUE(spool->WaitFor(3, never));
  EXPECT_FALSE(spool->WaitFor(4, std::chrono::milliseconds(5)));
  std::atomic<bool> abandon{false};
  bool held = true;
  std::thread waiter([&] { held = spool->WaitFor(4, abandon); });
  abandon.store(true);
  spool->WakeWaiters();
  waiter.join();
  EXPECT_FALSE(held);
  EXPECT_FALSE(spool->Ended());
  std::uint8_t bytes[3];
  spool->CopyOut(0, bytes, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
  spool.reset();  // returns, with the pipe still open for writing
}

}  // namespace
}  // namespace tev
