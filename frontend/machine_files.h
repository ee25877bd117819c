// The machine's files as the front end's commands use them: save states and battery RAM.
#pragma once

#include <cstdint>
#include <string>

// The machine's state to (load 0) or from (load 1) the file at path; 0 on success. A file
// that cannot be read or is refused changes nothing.
int32_t GameStateFile(int32_t load, const std::string& path);
// The battery RAM of the cartridge at romPath, from and to the file beside it.
void GameBatteryRamLoad(const std::string& romPath);
void GameBatteryRamSave(const std::string& romPath);
