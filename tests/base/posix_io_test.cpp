// Whole byte ranges on descriptors: interrupted and partial transfers go
// on, real failures and short files give false.
#include "base/posix_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace tev {
namespace {

std::atomic<int> alarms{0};
void CountAlarm(int) { alarms.fetch_add(1); }

// A pipe written while a timer signal without SA_RESTART keeps
// interrupting the blocked write: some calls fail with EINTR, others
// return a partial count.  Every byte must still arrive, in order.
TEST(PosixIo, WriteAllGoesOnThroughSignalsAndPartialWrites) {
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);

  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the reader never takes the signal
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      usleep(50);
    }
  });
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

  struct sigaction action {};
  action.sa_handler = CountAlarm;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  itimerval every{{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);

  bool written = WriteAll(fds[1], data.data(), data.size());

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(written);
  EXPECT_GT(alarms.load(), 0);
  EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
}

TEST(PosixIo, FailuresAndShortFilesGiveFalse) {
  auto* previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_FALSE(WriteAll(fds[1], "x", 1));  // no reader: EPIPE
  close(fds[1]);
  std::signal(SIGPIPE, previous);
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  EXPECT_TRUE(WriteAll(-1, "", 0));  // nothing to write: no call at all

  char name[] = "/tmp/tev-posix-io-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  // The positional forms leave the file position alone.
  ASSERT_TRUE(WriteAll(fd, "abcdef", 6, 0));
  ASSERT_TRUE(WriteAll(fd, "XY", 2, 8));  // a hole of two zero bytes before
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  char got[10] = {};
  ASSERT_TRUE(ReadFully(fd, got, 10, 0));
  EXPECT_EQ(std::string(got, 10), std::string("abcdef\0\0XY", 10));
  // Past the end: false, the bytes before the end are in the buffer.
  char tail[5] = {'-', '-', '-', '-', '-'};
  EXPECT_FALSE(ReadFully(fd, tail, 5, 7));
  EXPECT_EQ(std::string(tail, 5), std::string("\0XY--", 5));
  EXPECT_TRUE(ReadFully(fd, tail, 0, 100));
  close(fd);
  EXPECT_FALSE(ReadFully(fd, tail, 1, 0));  // a closed descriptor: EBADF
}

}  // namespace
}  // namespace tev
