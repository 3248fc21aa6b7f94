// The spool's reader thread waits in poll for the input or for the
// wake-up descriptor, so that stopping never waits for input that may not
// come; it reads into the free part of the ring below the lowest claim's
// offset + capacity.  Bytes are written before ReadEnd() grows past them
// (a release store under the mutex), and a part of the ring is written
// again only after every claim has moved beyond it, so copiers read the
// ring without the mutex.
#include "stream/input_spool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/signals_held.h"

namespace tev {

namespace {

// At most this much is read at a time, so that readers waiting for the
// first bytes of a long read get them soon.
constexpr std::size_t kReadPiece = 256 * 1024;
// The size asked for a pipe read from.
constexpr std::size_t kPipeSize = 1024 * 1024;

}  // namespace

InputSpool::InputSpool(int fd, int wake, std::size_t capacity, std::int64_t start)
    : fd_(fd), wake_(wake), capacity_(capacity), readEnd_(start) {
  for (std::int64_t& claim : claims_) claim = kNoClaim;
  claims_[kStreamClaim] = start;
}

std::unique_ptr<InputSpool> InputSpool::Start(int fd, std::int64_t start, const std::uint8_t* head,
                                              std::size_t count, std::size_t capacity) {
  if (count > capacity || (capacity & (capacity - 1)) != 0) return nullptr;
  // A pipe that holds more lets its writer run ahead with fewer switches
  // between the two (refused, or not a pipe: as it is).
  (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(kPipeSize, capacity)));
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return nullptr;
  std::unique_ptr<InputSpool> spool(new (std::nothrow) InputSpool(fd, wake, capacity, start));
  if (spool == nullptr) {
    close(wake);
    return nullptr;
  }
  spool->ring_.reset(new (std::nothrow) std::uint8_t[capacity]);
  if (spool->ring_ == nullptr) return nullptr;
  const auto at = static_cast<std::size_t>(start & static_cast<std::int64_t>(capacity - 1));
  const std::size_t first = std::min(count, capacity - at);
  if (count > 0) {
    std::memcpy(spool->ring_.get() + at, head, first);
    std::memcpy(spool->ring_.get(), head + first, count - first);
  }
  spool->readEnd_.store(start + static_cast<std::int64_t>(count), std::memory_order_release);
  try {
    spool->reader_ = StartHelperThread([raw = spool.get()] { raw->Read(); });
  } catch (const std::exception&) {
    return nullptr;  // no thread (std::system_error) or no memory for it
  }
  return spool;
}

InputSpool::~InputSpool() {
  if (reader_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    roomCv_.notify_all();
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    reader_.join();
  }
  close(wake_);
}

std::int64_t InputSpool::Lowest() const {
  return *std::min_element(claims_, claims_ + kClaims);
}

void InputSpool::Read() {
  const auto mask = static_cast<std::int64_t>(capacity_ - 1);
  for (;;) {
    std::int64_t end;
    std::size_t room;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      end = readEnd_.load(std::memory_order_relaxed);
      readerWaits_ = true;
      roomCv_.wait(lock, [&] {
        return stopping_ || end - std::min(Lowest(), end) < static_cast<std::int64_t>(capacity_);
      });
      readerWaits_ = false;
      if (stopping_) return;
      const std::int64_t free = static_cast<std::int64_t>(capacity_) - (end - std::min(Lowest(), end));
      room = static_cast<std::size_t>(
          std::min({free, static_cast<std::int64_t>(capacity_) - (end & mask),
                    static_cast<std::int64_t>(kReadPiece)}));
    }
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ready[0].revents = POLLERR;  // the read below tells what is wrong
    }
    if ((ready[1].revents & POLLIN) != 0) return;
    if (ready[0].revents == 0) continue;
    const ssize_t count = read(fd_, ring_.get() + (end & mask), room);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count > 0) {
        readEnd_.store(end + count, std::memory_order_release);
      } else {
        failed_.store(count < 0, std::memory_order_release);
        ended_.store(true, std::memory_order_release);
      }
    }
    dataCv_.notify_all();
    if (count <= 0) return;
  }
}

bool InputSpool::WaitFor(std::int64_t end, std::chrono::milliseconds most) {
  if (Holds(end)) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  dataCv_.wait_for(lock, most, [&] { return Holds(end); });
  return Holds(end);
}

bool InputSpool::WaitFor(std::int64_t end, const std::atomic<bool>& abandon) {
  if (Holds(end)) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  dataCv_.wait(lock, [&] { return Holds(end) || abandon.load(); });
  return Holds(end);
}

void InputSpool::WakeWaiters() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  dataCv_.notify_all();
}

void InputSpool::CopyOut(std::int64_t offset, std::uint8_t* to, std::size_t count) const {
  const auto at = static_cast<std::size_t>(offset & static_cast<std::int64_t>(capacity_ - 1));
  const std::size_t first = std::min(count, capacity_ - at);
  std::memcpy(to, ring_.get() + at, first);
  std::memcpy(to + first, ring_.get(), count - first);
}

void InputSpool::Keep(Claim claim, std::int64_t offset) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    claims_[claim] = offset;
    wake = readerWaits_;
  }
  if (wake) roomCv_.notify_one();
}

}  // namespace tev
