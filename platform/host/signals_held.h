// Holds back, on the calling thread, every signal that does not report a fault
// of the thread itself, for the short span in which the thread has a file that
// must be removed or put in place before the process may end; the signals are
// delivered when the span ends. A write past the file-size limit meanwhile
// fails with EFBIG, a write to a closed pipe with EPIPE. Used by the filter's
// palette file and the host's replacement files alike.
#pragma once

#include <pthread.h>
#include <signal.h>

class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
