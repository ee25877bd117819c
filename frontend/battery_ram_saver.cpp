// Background writes of the battery-RAM file: change tracking by emulated frames, a copy of the
// bytes handed to a thread of its own for each write, and the failures kept for the front end
// to tell.
#include "frontend/battery_ram_saver.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/machine.h"

namespace {

struct SaverRecord {
  std::string Path;
  uint32_t SeenChanges = 0;
  bool Dirty = false;        // a change not yet handed to a write
  uint32_t QuietFrames = 0;  // frames since the last change
  uint32_t DirtyFrames = 0;  // frames since the first change not yet written
  // The write in flight: its own copy of the bytes, and its outcome once Done.
  std::thread Writer;
  std::vector<uint8_t> Bytes;
  std::atomic<bool> Done{false};
  bool Ok = false;
  std::string Error;
  // Failures: a run of them is told once.
  bool Failing = false;
  bool FailureUntold = false;
  std::string Failure;
  BatteryRamSaverCounts Counts{};
};
SaverRecord Saver;

// The outcome of a finished write, taken on the run loop's thread.
void CollectWriter() {
  if (!Saver.Writer.joinable()) return;
  Saver.Writer.join();
  if (Saver.Ok) {
    ++Saver.Counts.Written;
    Saver.Failing = false;
    return;
  }
  if (!Saver.Failing) {
    Saver.Failing = true;
    Saver.FailureUntold = true;
    Saver.Failure = Saver.Path + ": " + Saver.Error;
  }
}

void StartWrite() {
  const size_t size = BatteryRam.End - BatteryRam.Start + 1;
  Saver.Bytes.resize(size);
  std::memcpy(Saver.Bytes.data(), BatteryRam.Data, size);
  Saver.Done.store(false);
  Saver.Dirty = false;
  ++Saver.Counts.Started;
  Saver.Writer = std::thread([path = Saver.Path]() {
    Saver.Error.clear();
    Saver.Ok = WriteFileAtomically(path, Saver.Bytes.data(), Saver.Bytes.size(), &Saver.Error);
    Saver.Done.store(true);
  });
}

}  // namespace

void BatteryRamSaverStart(const std::string& path) {
  BatteryRamSaverStop();
  Saver.Path = path;
  Saver.SeenChanges = BatteryRam.Changes;
  Saver.Dirty = false;
  Saver.Failing = false;
  Saver.FailureUntold = false;
}

void BatteryRamSaverFrame() {
  if (Saver.Path.empty() || BatteryRam.Data == nullptr) return;
  if (Saver.Writer.joinable() && Saver.Done.load()) CollectWriter();
  if (BatteryRam.Changes != Saver.SeenChanges) {
    Saver.SeenChanges = BatteryRam.Changes;
    Saver.QuietFrames = 0;
    if (!Saver.Dirty) Saver.DirtyFrames = 0;
    Saver.Dirty = true;
  } else if (Saver.Dirty) {
    ++Saver.QuietFrames;
  }
  if (!Saver.Dirty) return;
  ++Saver.DirtyFrames;
  const uint32_t second = Machine.Misc.Pal ? 50 : 60;
  const bool due = Saver.QuietFrames >= kBatteryRamQuietSeconds * second ||
                   Saver.DirtyFrames >= kBatteryRamLongestSeconds * second;
  if (due && !Saver.Writer.joinable()) StartWrite();
}

void BatteryRamSaverPause() {
  if (Saver.Path.empty() || BatteryRam.Data == nullptr) return;
  // A write still in flight took the bytes of a moment ago; it is waited for (the game is
  // stopping anyway) so that the latest ones follow it.
  CollectWriter();
  if (BatteryRam.Changes != Saver.SeenChanges) {
    Saver.SeenChanges = BatteryRam.Changes;
    Saver.Dirty = true;
  }
  if (Saver.Dirty) StartWrite();
}

void BatteryRamSaverWait() {
  CollectWriter();
}

void BatteryRamSaverStop() {
  CollectWriter();
  Saver.Path.clear();
  Saver.Dirty = false;
}

bool BatteryRamSaverTakeFailure(std::string* error) {
  if (!Saver.FailureUntold) return false;
  Saver.FailureUntold = false;
  *error = Saver.Failure;
  return true;
}

BatteryRamSaverCounts BatteryRamSaverCounted() {
  return Saver.Counts;
}
