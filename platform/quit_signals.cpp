// The quit flag and its signal handlers. Only a lock-free sig_atomic_t, unlink and the
// signal's own default action are touched in the handler; everything else happens on the main
// thread when it next looks at the flag.
#include "platform/quit_signals.h"

#include <csignal>

#include "core/atomic_file.h"

namespace {

volatile std::sig_atomic_t QuitRequested = 0;
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnQuitSignal(int signal) {
  if (QuitRequested == 0) {
    QuitRequested = 1;
    return;
  }
  // The second: no temporary file of a save is left behind, then the signal ends the program
  // as it would have without a handler (raised again once this handler returns).
  AtomicFileRemoveTemporaries();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void PlatformCatchQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // While one handler runs the others wait, so the second signal never cuts the first short.
  for (const int s : kQuitSignals) sigaddset(&action.sa_mask, s);
  // Restarted system calls: a file being written when the signal lands is finished, not cut.
  action.sa_flags = SA_RESTART;
  for (const int s : kQuitSignals) sigaction(s, &action, nullptr);
}

bool PlatformQuitRequested() {
  return QuitRequested != 0;
}

void PlatformClearQuitRequest() {
  QuitRequested = 0;
}
