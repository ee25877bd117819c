// Snapshots through the save-state walk into memory, the ring that bounds them, and the log of
// the frames' inputs.
#include "frontend/gdb_reverse.h"

#include <cstring>

#include "core/bus.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "core/z80_bus.h"

GdbRecordingRecord GdbRecording;

namespace {

// The one place that turns the machine into bytes and back: the save state's own buffer
// form. Loading a state this program wrote is never refused.
void StateToBytes(std::vector<uint8_t>* bytes) {
  bytes->resize(StateSize());
  bytes->resize(StateSave(*bytes));
}

void StateFromBytes(const std::vector<uint8_t>& bytes) {
  StateLoad(bytes);
}

size_t SnapshotBytes(const GdbSnapshot& s) {
  return s.State.capacity() + s.Battery.capacity() + sizeof s;
}

size_t BatteryBytes() {
  return BatteryRam.Data ? BatteryRam.End - BatteryRam.Start + 1 : 0;
}

// The oldest snapshot goes, and with it the inputs before the next one: the history then
// starts there.
void DropOldest() {
  GdbRecordingRecord& r = GdbRecording;
  r.Bytes -= SnapshotBytes(r.Snapshots.front());
  r.Snapshots.pop_front();
  const uint64_t origin = r.Snapshots.empty() ? GdbRecordingEnd() : r.Snapshots.front().Frame;
  while (r.OriginFrame < origin && !r.Inputs.empty()) {
    r.Inputs.pop_front();
    ++r.OriginFrame;
  }
}

}  // namespace

void GdbStateBytes(std::vector<uint8_t>* bytes) {
  StateToBytes(bytes);
}

void GdbSnapshotTake(GdbSnapshot* s) {
  StateToBytes(&s->State);
  const size_t battery = BatteryBytes();
  s->Battery.assign(BatteryRam.Data, BatteryRam.Data + battery);
  std::memcpy(s->Banks, BankMap, sizeof s->Banks);
  s->PollFlag = Z80PollFlag;
}

void GdbSnapshotLoad(const GdbSnapshot& s) {
  StateFromBytes(s.State);
  if (BatteryRam.Data && s.Battery.size() == BatteryBytes()) {
    std::memcpy(BatteryRam.Data, s.Battery.data(), s.Battery.size());
  }
  // The image's banks are swapped in place: asking each slot for the bank it showed puts them
  // back, as the bank registers would.
  if (std::memcmp(BankMap, s.Banks, sizeof BankMap) != 0) {
    for (uint32_t slot = 1; slot < 8; ++slot) {
      for (uint32_t bank = 0; bank < sizeof BankMap; ++bank) {
        if (s.Banks[bank] == slot) IoWrite8(0xA130F1 + 2 * slot, static_cast<uint8_t>(bank));
      }
    }
  }
  Z80PollFlag = s.PollFlag;
}

void GdbRecordingClear() {
  GdbRecording = GdbRecordingRecord{};
}

uint64_t GdbRecordingEnd() {
  return GdbRecording.OriginFrame + GdbRecording.Inputs.size();
}

void GdbRecordingAppend(uint64_t frame, const GdbFrameInput& input) {
  GdbRecordingRecord& r = GdbRecording;
  if (r.Inputs.empty()) {
    r = GdbRecordingRecord{};
    r.OriginFrame = frame;
    r.Options = CoreOptions;
    r.Rate = SampleRate;
  }
  const bool due = r.Snapshots.empty() || frame - r.Snapshots.back().Frame >= kGdbSnapshotInterval;
  if (due) {
    GdbSnapshot s{};
    s.Frame = frame;
    s.Position = input.Position;
    GdbSnapshotTake(&s);
    r.Bytes += SnapshotBytes(s);
    r.Snapshots.push_back(std::move(s));
    while (r.Bytes > kGdbHistoryBytes && r.Snapshots.size() > 1) DropOldest();
  }
  r.Inputs.push_back(input);
}

const GdbFrameInput* GdbRecordingInput(uint64_t frame) {
  const GdbRecordingRecord& r = GdbRecording;
  if (frame < r.OriginFrame || frame >= GdbRecordingEnd()) return nullptr;
  return &r.Inputs[frame - r.OriginFrame];
}

uint64_t GdbRecordingFrameOf(uint64_t position) {
  const GdbRecordingRecord& r = GdbRecording;
  // Positions only grow from frame to frame: a binary search for the last start <= position.
  size_t low = 0, high = r.Inputs.size();
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (r.Inputs[mid].Position <= position)
      low = mid;
    else
      high = mid;
  }
  return r.OriginFrame + low;
}

int64_t GdbRecordingSnapshotBefore(uint64_t position) {
  const std::deque<GdbSnapshot>& s = GdbRecording.Snapshots;
  int64_t found = -1;
  for (size_t i = 0; i < s.size() && s[i].Position <= position; ++i) found = static_cast<int64_t>(i);
  return found;
}

void GdbRecordingTruncate(uint64_t lastFrame) {
  GdbRecordingRecord& r = GdbRecording;
  while (!r.Inputs.empty() && GdbRecordingEnd() > lastFrame + 1) r.Inputs.pop_back();
  while (!r.Snapshots.empty() && r.Snapshots.back().Frame > lastFrame) {
    r.Bytes -= SnapshotBytes(r.Snapshots.back());
    r.Snapshots.pop_back();
  }
}
