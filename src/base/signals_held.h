// Signals held back by a thread while an object lives, and helper threads
// that hold them all.
//
// Helper threads (the timer, the input spool's reader, the stream's
// background writer, and the crew of base/helper_crew.h that reads, sorts,
// lays out and indexes a large list and runs the parallel run's workers)
// take no signal sent to the
// process: its handlers (the terminal restored, the run ended, the screen
// redrawn) run on the main thread, and where the main thread holds the
// ending signals back (while a file takes another's name), no other thread
// takes them meanwhile.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <thread>
#include <utility>

namespace tev {

// Blocks signals in the calling thread while it lives; a signal that comes
// meanwhile waits, and is taken when the mask is restored.
class SignalsHeld {
 public:
  // The signals given.
  explicit SignalsHeld(std::initializer_list<int> signals);
  // Every signal but the faults a thread causes itself (SIGSEGV, SIGBUS,
  // SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT).
  struct AllButFaults {};
  explicit SignalsHeld(AllButFaults);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  void Block(const sigset_t& signals);
  sigset_t before_;
};

// A thread running f that starts with all but the faults blocked (a new
// thread takes its creator's mask).  Throws std::system_error as
// std::thread does.
template <class F>
std::thread StartHelperThread(F&& f) {
  SignalsHeld held{SignalsHeld::AllButFaults{}};
  return std::thread(std::forward<F>(f));
}

}  // namespace tev
