// Helper threads (the timer, the input spool's reader, the parallel run's
// workers, the stream's background writer) take no signal sent to the
// process: its handlers (the terminal restored, the run ended, the screen
// redrawn) run on the main thread, and where the main thread holds the
// ending signals back (while an edit in place takes the input's name), no
// other thread takes them meanwhile.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace tev {

// Blocks every signal but the faults a thread causes itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) in the calling thread
// for its life; a signal that comes meanwhile waits, and is taken when the
// mask is restored.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A thread running f that starts with those signals blocked (a new thread
// takes its creator's mask).  Throws std::system_error as std::thread does.
template <class F>
std::thread StartHelperThread(F&& f) {
  SignalsHeld held;
  return std::thread(std::forward<F>(f));
}

}  // namespace tev
