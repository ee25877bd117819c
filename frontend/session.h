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
  // The file the game's battery RAM is written to (empty: none), and what the last failed
  // write of it said ("PATH: reason").
  std::string BatteryRamFile;
  std::string BatteryRamError;
};
extern SessionRecord Session;
// Games started since the program began: a new value tells a watcher (the debugger) that the
// machine holds another game, whatever address its image got.
extern uint32_t SessionGamesStarted;

// Where a game's battery RAM is kept, given the cartridge's path: the file read at game start
// and the file written while it runs and at unload (either empty: none). The window keeps it
// beside the cartridge; the headless mode touches only the file it is told to, so it installs
// its own.
struct BatteryRamFiles {
  std::string Read;
  std::string Write;
};
extern BatteryRamFiles (*SessionBatteryRamFiles)(const std::string& romPath);

void DisplayInit();
int32_t GameStart();
void GamePause();
void GameResume();
// Unloads the game, writing its battery RAM first; 0 when written (or nothing to write), 1
// when the write failed (Session.BatteryRamError says why). With keepOnFailedSave a failed
// write unloads nothing: the game stays as it was, its battery RAM in memory for another try.
int32_t GameUnload(bool keepOnFailedSave = false);
