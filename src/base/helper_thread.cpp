/*
 * Saves the calling thread's signal mask while blocking and later restores exactly that mask, so
 * scopes can nest.
 */
#include "base/helper_thread.h"

namespace tev {

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace tev
