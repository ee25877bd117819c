// The machine's files for the front end's commands: save states through the core's state
// files (a refused or unreadable file changes nothing, a failed save keeps the old file) and
// the battery-RAM file beside the cartridge.
#include "frontend/machine_files.h"

#include "core/save_state.h"
#include "frontend/session.h"

int32_t GameStateFile(int32_t load, const std::string& path, std::string* error) {
  return load ? StateLoadFile(path) : StateSaveFile(path, error);
}
BatteryRamFiles GameBatteryRamFiles(const std::string& romPath) {
  const std::string file = BatteryRamFileName(romPath);
  return {file, file};
}
