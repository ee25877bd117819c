// SIGINT and SIGTERM as a request to quit: the handler only sets a flag, and the message loop
// and the headless frame loop check it between frames, so a game is unloaded (battery RAM
// saved) and the settings saved exactly as "Exit" does, and the program ends with status 0.
#pragma once

// Installs the handlers. A second signal of the same kind, once the first is caught, takes its
// default action, so a program stuck on its way out can still be stopped.
void PlatformCatchQuitSignals();
// True once SIGINT or SIGTERM has been caught.
bool PlatformQuitRequested();
// Forgets a caught request (for a new run in the same process).
void PlatformClearQuitRequest();
