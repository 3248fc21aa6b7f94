// BackgroundWriter: writes byte ranges to a file (at their offsets, or at
// its file position) from a thread of its own, in the order they are handed
// over, while the caller goes on.
//
// Up to kQueue writes may be unfinished at a time; the caller must leave
// the bytes of each as they are until it is finished (at most kQueue
// Starts later, or Finish).  A failed or short write (base/posix_io.h's
// WriteAll) leaves what the kernel took and none of the writes after it
// is made; the failure is reported once, by the next Start or Finish.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "base/wait_gate.h"

namespace tev {

class BackgroundWriter {
 public:
  static constexpr int kQueue = 4;

  // Starts the thread; throws std::system_error when none can be had.
  BackgroundWriter();
  // Waits for the writes handed over (a failure is lost) and stops the
  // thread.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over the write of count bytes of bytes at offset of fd (at its
  // file position for a negative offset: a pipe, a terminal), after
  // waiting for room among the unfinished ones.  False, with nothing
  // handed over, when a write before failed.
  bool Start(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset);
  // Waits for every write handed over; false when one failed.
  bool Finish();
  // After a false Start or Finish: the errno of the failed write.
  int Error() const { return error_; }

 private:
  struct Job {
    int fd = -1;
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    std::int64_t offset = 0;
  };
  void Work();
  // Waits until at most most writes are unfinished; false after a failure
  // (which is then reported).
  bool WaitFor(std::uint64_t most);

  std::array<Job, kQueue> jobs_;  // job n at jobs_[n % kQueue]
  std::atomic<std::uint64_t> posted_{0};  // jobs handed over
  std::atomic<std::uint64_t> done_{0};    // jobs finished (made or dropped)
  std::atomic<bool> failed_{false};       // a write failed, not yet reported
  int error_ = 0;                         // its errno, set before failed_
  std::atomic<bool> stopping_{false};
  WaitGate jobGate_;   // the thread waits for a job or the stop
  WaitGate doneGate_;  // the caller waits for room, or for all to finish
  std::thread thread_;
};

}  // namespace tev
