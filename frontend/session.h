// The full-screen display session: the display found at start, and a game's start, pause with
// its snapshot, resume with its sound reconciliation, and unload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/pixel.h"

// The chosen cartridge's path (UTF-8, any length); empty while none was chosen.
extern std::string RomPath;

struct SessionRecord {
  uint16_t* Image = nullptr;  // the attached cartridge image, freed at unload
  int32_t ImageSize = 0;
  uint32_t SnapshotY = 0;  // first display row of the pause snapshot
  // The pause snapshot: Width x (Height - 26) pixels, upright, row by row.
  int32_t SnapshotWidth = 0;
  int32_t SnapshotHeight = 0;
  std::vector<DevicePixel> Snapshot;
  bool BacklightHeld = false;
};
extern SessionRecord Session;
// Games started since the program began: a new value tells a watcher (the debugger) that the
// machine holds another game, whatever address its image got.
extern uint32_t SessionGamesStarted;

// The battery-RAM file's load at game start and save at unload, given the cartridge's path.
// The window keeps the file beside the cartridge; the headless mode touches only the file it
// is told to, so it installs its own.
extern void (*SessionBatteryRamLoad)(const std::string& romPath);
extern void (*SessionBatteryRamSave)(const std::string& romPath);

void DisplayInit();
int32_t GameStart();
void GamePause();
void GameResume();
void GameUnload();
