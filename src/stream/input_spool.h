// InputSpool: an input read as it comes (a pipe, a FIFO, a device), held
// in memory for readers on several threads.
//
// A reader thread of its own reads the descriptor into a ring of a fixed
// capacity while there is room.  Each claim (the stream's, the parallel
// run's) keeps the bytes from its offset on; the bytes below every claim
// may be overwritten.  Everything from the lowest claim up to ReadEnd() is
// there to copy (CopyOut), on any thread, for offsets at or beyond the
// copier's own claim.  Waits for bytes end when they have been read, when
// the input has ended (its size is then ReadEnd()) or reading it failed.
// The destructor stops the reader (a wait for input is cut short) and
// joins it; the descriptor stays open, it belongs to the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tev {

class InputSpool {
 public:
  enum Claim { kStreamClaim, kParallelClaim, kClaims };
  static constexpr std::int64_t kNoClaim = INT64_MAX;

  InputSpool(const InputSpool&) = delete;
  InputSpool& operator=(const InputSpool&) = delete;
  ~InputSpool();

  // A spool of capacity bytes (a power of two) reading fd, whose bytes
  // from offset start on have been read up to start + count: those are
  // head[0, count).  The stream's claim is start, the others none.  Null
  // when the memory, the thread or its wake-up descriptor cannot be had.
  static std::unique_ptr<InputSpool> Start(int fd, std::int64_t start, const std::uint8_t* head,
                                           std::size_t count, std::size_t capacity);

  // The offset up to which the input has been read; it only grows.
  std::int64_t ReadEnd() const { return readEnd_.load(std::memory_order_acquire); }
  // True once the input has ended (its size is ReadEnd()) or reading failed.
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // True when waiting for the bytes below end would not wait.
  bool Holds(std::int64_t end) const { return ReadEnd() >= end || Ended(); }

  // Waits until Holds(end), at most `most`; returns Holds(end).
  bool WaitFor(std::int64_t end, std::chrono::milliseconds most);
  // Waits until Holds(end) or abandon is set (and WakeWaiters called);
  // returns Holds(end).
  bool WaitFor(std::int64_t end, const std::atomic<bool>& abandon);
  // Wakes every wait, so that it sees its abandon flag.
  void WakeWaiters();

  // Copies the bytes [offset, offset + count), which lie at or beyond the
  // copier's claim and below ReadEnd(), into to.
  void CopyOut(std::int64_t offset, std::uint8_t* to, std::size_t count) const;
  // The claim now keeps the bytes from offset on (kNoClaim: none).
  void Keep(Claim claim, std::int64_t offset);

 private:
  InputSpool(int fd, int wake, std::size_t capacity, std::int64_t start);
  void Read();  // the reader thread
  std::int64_t Lowest() const;  // with mutex_ held

  const int fd_;
  const int wake_;  // an eventfd: written when the reader is to stop
  const std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> ring_;  // offset x lives at x % capacity_
  std::atomic<std::int64_t> readEnd_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};

  std::mutex mutex_;
  std::condition_variable roomCv_;  // a claim moved on, or stop
  std::condition_variable dataCv_;  // bytes came, the input ended, or a wake
  std::int64_t claims_[kClaims];
  bool readerWaits_ = false; // the reader waits for room
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace tev
