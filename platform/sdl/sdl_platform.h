// The desktop window system: an SDL2 window, drawn by SDL's software renderer, in which Dear
// ImGui draws the menu bar, toolbar, dialogs and file browser around the simulated device's
// screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog_box.h"
#include "platform/platform.h"
#include "platform/resource_formats.h"
#include "platform/window_view.h"

extern const PlatformOps SdlPlatformOps;

// Opens the window at the given scale for the current device profile. 0 on success; 1 when
// there is no display to open a window on.
int32_t SdlPlatformStart(uint32_t scale);
void SdlPlatformStop();

// Called when the connection to the display is lost and the program must end at once: the
// game is unloaded and the settings saved before the process exits.
using SdlEmergencyExitFn = void (*)();
void SdlSetEmergencyExit(SdlEmergencyExitFn fn);

// What the window needs of the program it shows, filled by the front end before the window
// opens: this back end knows no shell, no resources and no dialog procedures of its own.
struct SdlShellHooks {
  // Describes what the window shows now; asked before each drawn frame and each pen tap.
  void (*Describe)(WindowView& view) = nullptr;
  bool (*MenuGrayed)(uint16_t command) = nullptr;
  const MenuResource* MenuBar = nullptr;
  const ImageResource* Icon = nullptr;
  // Image i of the toolbar's list, kToolbarImageSize square; null when there is none.
  const DevicePixel* (*ToolbarImage)(int32_t index) = nullptr;
  // The commands along the bottom of every dialog, and the one a dialog gets when the window
  // is closed while it is open.
  const MenuResource* DialogMenu = nullptr;
  uint16_t DialogCancel = 0;
  // The user's actions on a dialog, handled as the window system handles them.
  bool (*DialogClick)(Dialog& d, int32_t id) = nullptr;
  bool (*DialogTypeText)(Dialog& d, int32_t id, const std::string& text) = nullptr;
  bool (*DialogChooseItem)(Dialog& d, int32_t id, int32_t index) = nullptr;
  void (*DialogMenuCommand)(Dialog& d, uint16_t command) = nullptr;
  bool (*DialogKeyPress)(Dialog& d, uint32_t code) = nullptr;
};
void SdlSetShellHooks(const SdlShellHooks& hooks);
