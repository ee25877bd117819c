// SIGINT, SIGTERM and SIGHUP (a closed terminal, a lost remote session) as a request to quit:
// the handler only sets a flag, and the message loop and the headless frame loop check it
// between frames, so a game is unloaded (battery RAM saved) and the settings saved exactly as
// "Exit" does, and the program ends with status 0.
#pragma once

// Installs the handlers. A second signal of these, once the first is caught, ends the program
// by that signal's default action, so a program stuck on its way out can still be stopped; the
// temporary files of saves in flight are removed first, and the old files stay as they were.
void PlatformCatchQuitSignals();
// True once SIGINT, SIGTERM or SIGHUP has been caught.
bool PlatformQuitRequested();
// Forgets a caught request (for a new run in the same process).
void PlatformClearQuitRequest();
