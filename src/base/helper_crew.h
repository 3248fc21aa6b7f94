// HelperWork: parallel work lent to the process's crew of helper threads.
//
// The crew's threads are helper threads (StartHelperThread: every signal
// but the faults held back) that stay for the whole process and wait
// between pieces of work: a piece of work wakes them in place of starting
// threads, which in a virtual machine costs a fraction of a millisecond
// each, several times that while other threads of the process run.  The
// crew grows to as many threads as are lent at once; a list's load and a
// run lend them again and again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace tev {

class HelperWork {
 public:
  using Job = std::function<void(std::size_t)>;

  // Starts job(1), ..., job(count - 1), each on a crew thread of its own,
  // all at once, as far as threads can be had: those have Started().
  // job(0) is the caller's own, if it has one.
  HelperWork(std::size_t count, Job job);
  // Waits for the started jobs (as Wait, without rethrowing).
  ~HelperWork();
  HelperWork(const HelperWork&) = delete;
  HelperWork& operator=(const HelperWork&) = delete;

  // Jobs 1 .. Started() run on crew threads.
  std::size_t Started() const { return started_; }
  // Runs the jobs no thread took on the calling thread, then waits as Wait.
  void Finish();
  // Waits until the started jobs have returned; rethrows the first
  // exception one of them threw.
  void Wait();

 private:
  void Done(std::exception_ptr failure);
  void AwaitStarted();

  std::size_t count_;
  Job job_;
  std::size_t started_ = 0;
  std::size_t done_ = 0;
  bool waited_ = false;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable allDone_;
};

}  // namespace tev
