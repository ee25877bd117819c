// The machine's files as the front end's commands use them: save states and battery RAM.
#pragma once

#include <cstdint>
#include <string>

// The machine's state to (load 0) or from (load 1) the file at path; 0 on success. A file
// that cannot be read or is refused changes nothing.
// A failed save says why in *error when given.
int32_t GameStateFile(int32_t load, const std::string& path, std::string* error = nullptr);
// The battery RAM of the cartridge at romPath is kept in the file beside it, read and written.
struct BatteryRamFiles;
BatteryRamFiles GameBatteryRamFiles(const std::string& romPath);
