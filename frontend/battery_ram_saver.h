// The battery-RAM file kept up to date while a game runs, so that a host crash, SIGKILL or a
// power cut loses at most the last seconds: once the game has changed battery RAM and then left
// it alone for a second of emulated time, or after five seconds of changes without a pause,
// the bytes are copied and written by the output rules of core/atomic_file.h on a thread of
// their own, so the run loop never waits for the disk. The unload still writes the file itself.
#pragma once

#include <cstdint>
#include <string>

// Emulated frames of quiet after a change before the file is written, and the longest a
// change waits while the game keeps writing, in seconds of the game's own frame rate.
constexpr uint32_t kBatteryRamQuietSeconds = 1;
constexpr uint32_t kBatteryRamLongestSeconds = 5;

// Watches the attached game's battery RAM for the file at path (empty: none, nothing written).
void BatteryRamSaverStart(const std::string& path);
// After each emulated frame: notes changes and hands a copy to the writer when one is due (a
// write still in flight keeps the next one waiting, never the frame).
void BatteryRamSaverFrame();
// The game stops running for a while (paused, the window's focus lost): a change not yet
// written is handed to the writer now rather than when the game runs again.
void BatteryRamSaverPause();
// Waits until no write is in flight, then stops watching (at unload, before the final save).
void BatteryRamSaverStop();
// True once for each run of failed background writes (a write that succeeds ends the run),
// with what failed in *error ("PATH: reason").
bool BatteryRamSaverTakeFailure(std::string* error);
// The writes made so far, for tests and the benchmark: started, and finished with success.
struct BatteryRamSaverCounts {
  uint32_t Started;
  uint32_t Written;
};
BatteryRamSaverCounts BatteryRamSaverCounted();
// Waits until no write is in flight (tests).
void BatteryRamSaverWait();
