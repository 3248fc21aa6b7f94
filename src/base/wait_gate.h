// WaitGate: threads wait for a condition that another thread makes true,
// without the waker paying for a wake-up when the wait is short.
//
// Putting a thread to sleep and waking it costs the waker a system call
// and, in a virtual machine, an interrupt through the host: tens of
// microseconds at times, more than many waits last.  A waiter therefore
// first spins for about 30 microseconds, then sleeps until woken; Wake()
// costs the waker a system call only while some waiter sleeps.  (Spinning
// longer would keep processors from the kernel's own threads, the
// writing back of a file's pages among them.)
//
// The condition is made of atomics that the waker changes (with sequential
// consistency, the default) before it calls Wake(); the condition is also
// read under the gate's mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tev {

class WaitGate {
 public:
  // Returns once ready() is true; ready() may be called many times.
  template <class Ready>
  void Await(Ready ready) {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (ready()) return;
      Relax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    cv_.wait(lock, ready);
    sleepers_.fetch_sub(1);
  }

  // Wakes the waiters that sleep (or one of them), after the condition
  // has changed.
  void Wake() {
    if (!Sleeping()) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
  }
  void WakeOne() {
    if (!Sleeping()) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_one();
  }
  bool Sleeping() const { return sleepers_.load() > 0; }

 private:
  static constexpr int kSpins = 1000;

  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> sleepers_{0};
};

}  // namespace tev
