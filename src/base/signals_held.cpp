/*
 * Blocks a set of signals in the constructing thread and puts its earlier mask back on
 * destruction.
 */
#include "base/signals_held.h"

namespace tev {

SignalsHeld::SignalsHeld(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : signals) sigaddset(&held, signal);
  Block(held);
}

SignalsHeld::SignalsHeld(AllButFaults) {
  sigset_t held;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
  Block(held);
}

void SignalsHeld::Block(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &before_); }

// Restores the whole saved mask, so nested objects must end in reverse order, on the same thread.
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace tev
