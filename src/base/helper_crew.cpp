#include "base/helper_crew.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/signals_held.h"

namespace tev {
namespace {

// One crew thread: it waits for a task and runs it; the task hands the
// thread back (Crew::Idle) before it tells its work it is done, so that
// work lent right after finds the thread idle.
struct Helper {
  std::mutex mutex;
  std::condition_variable given;
  std::function<void()> task;
};

// The crew: made on first use and kept to the process's end, its threads
// waiting when idle (the process ends them with itself).
class Crew {
 public:
  // An idle thread, started anew when none is; throws std::system_error
  // when no thread can be started.
  Helper& Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        Helper* helper = idle_.back();
        idle_.pop_back();
        return *helper;
      }
    }
    auto* helper = new Helper;  // lives as long as its thread
    try {
      StartHelperThread([this, helper] { Serve(*helper); }).detach();
    } catch (...) {
      delete helper;
      throw;
    }
    return *helper;
  }

  void Idle(Helper& helper) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(&helper);
  }

  static void Give(Helper& helper, std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(helper.mutex);
      helper.task = std::move(task);
    }
    helper.given.notify_one();
  }

 private:
  void Serve(Helper& helper) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(helper.mutex);
        helper.given.wait(lock, [&] { return helper.task != nullptr; });
        task = std::move(helper.task);
        helper.task = nullptr;
      }
      task();
    }
  }

  std::mutex mutex_;
  std::vector<Helper*> idle_;
};

Crew& TheCrew() {
  static Crew* crew = new Crew;  // never destroyed: its threads outlive main
  return *crew;
}

}  // namespace

HelperWork::HelperWork(std::size_t count, Job job) : count_(count), job_(std::move(job)) {
  for (std::size_t k = 1; k < count_; ++k) {
    Helper* helper = nullptr;
    try {
      helper = &TheCrew().Take();
    } catch (const std::system_error&) {
      break;  // the rest are left to Finish
    } catch (const std::bad_alloc&) {
      break;
    }
    ++started_;
    Crew::Give(*helper, [this, k, helper] {
      std::exception_ptr failure;
      try {
        job_(k);
      } catch (...) {
        failure = std::current_exception();
      }
      TheCrew().Idle(*helper);
      Done(failure);
    });
  }
}

HelperWork::~HelperWork() { AwaitStarted(); }

void HelperWork::AwaitStarted() {
  std::unique_lock<std::mutex> lock(mutex_);
  allDone_.wait(lock, [&] { return done_ == started_; });
}

void HelperWork::Done(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure && !failure_) failure_ = failure;
  ++done_;
  // Notified under the lock: the waiter may destroy this work as soon as
  // it sees the count.
  allDone_.notify_all();
}

void HelperWork::Finish() {
  std::exception_ptr failure;
  for (std::size_t k = started_ + 1; k < count_; ++k) {
    try {
      job_(k);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  Wait();
  if (failure) std::rethrow_exception(failure);
}

void HelperWork::Wait() {
  AwaitStarted();
  std::lock_guard<std::mutex> lock(mutex_);
  if (waited_) return;
  waited_ = true;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tev
