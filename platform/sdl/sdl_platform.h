// The desktop window system: an SDL2 window, drawn by SDL's software renderer, in which Dear
// ImGui draws the menu bar, toolbar, dialogs and file browser around the simulated device's
// screen.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern const PlatformOps SdlPlatformOps;

// Opens the window at the given scale for the current device profile. 0 on success; 1 when
// there is no display to open a window on.
int32_t SdlPlatformStart(uint32_t scale);
void SdlPlatformStop();

// Called when the connection to the display is lost and the program must end at once: the
// game is unloaded and the settings saved before the process exits.
using SdlEmergencyExitFn = void (*)();
void SdlSetEmergencyExit(SdlEmergencyExitFn fn);
