// The quit flag and its signal handlers. Only a lock-free sig_atomic_t is touched in the
// handler; everything else happens on the main thread when it next looks at the flag.
#include "platform/quit_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t QuitRequested = 0;

extern "C" void OnQuitSignal(int) {
  QuitRequested = 1;
}

}  // namespace

void PlatformCatchQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls: a file being written when the signal lands is finished, not cut.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool PlatformQuitRequested() {
  return QuitRequested != 0;
}

void PlatformClearQuitRequest() {
  QuitRequested = 0;
}
