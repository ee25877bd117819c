// Save states and battery RAM are not part of the machine yet: every state command is
// refused, which leaves the machine as it was, and no battery RAM is read or written.
#include "frontend/machine_files.h"

int32_t GameStateFile(int32_t, const std::string&) {
  return 1;
}
void GameBatteryRamLoad(const std::string&) {}
void GameBatteryRamSave(const std::string&) {}
int32_t GameGrabImage() {
  return 1;
}
