// Snapshots through the save-state walk into memory, the ring that bounds them, and the log of
// the frames' inputs.
#include "frontend/gdb_reverse.h"

#include <algorithm>
#include <cstring>

#include "core/bus.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "core/z80_bus.h"

GdbRecordingRecord GdbRecording;
size_t GdbHistoryLimit = kGdbHistoryBytes;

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
  return s.Bytes.capacity() + sizeof s;
}

size_t BatteryBytes() {
  return BatteryRam.Data ? BatteryRam.End - BatteryRam.Start + 1 : 0;
}

// The machine's bytes: the save state, then battery RAM.
void MachineBytes(std::vector<uint8_t>* raw, uint32_t* stateLength) {
  StateToBytes(raw);
  *stateLength = static_cast<uint32_t>(raw->size());
  raw->insert(raw->end(), BatteryRam.Data, BatteryRam.Data + BatteryBytes());
}

// Changes from a key: runs of (equal bytes to skip, new bytes to copy, the new bytes), the
// counts as little-endian base-128 numbers. A literal run goes on over short equal stretches,
// which would cost more to skip than to copy.
void PutCount(std::vector<uint8_t>* out, size_t n) {
  do {
    out->push_back(static_cast<uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    n >>= 7;
  } while (n != 0);
}

size_t GetCount(const std::vector<uint8_t>& in, size_t* pos) {
  size_t n = 0;
  for (int shift = 0; *pos < in.size(); shift += 7) {
    const uint8_t b = in[(*pos)++];
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return n;
}

void Encode(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& key,
            std::vector<uint8_t>* out) {
  constexpr size_t kWorthSkipping = 8;
  out->clear();
  const size_t n = raw.size();
  size_t i = 0;
  while (i < n) {
    const size_t skipFrom = i;
    while (i < n && raw[i] == key[i]) ++i;
    const size_t copyFrom = i;
    size_t same = 0;
    while (i < n && same < kWorthSkipping) {
      same = raw[i] == key[i] ? same + 1 : 0;
      ++i;
    }
    const size_t copyEnd = i - same;
    i = copyEnd;
    PutCount(out, copyFrom - skipFrom);
    PutCount(out, copyEnd - copyFrom);
    out->insert(out->end(), raw.begin() + static_cast<ptrdiff_t>(copyFrom),
                raw.begin() + static_cast<ptrdiff_t>(copyEnd));
  }
}

void Decode(const GdbSnapshot& s, const std::vector<uint8_t>& key, std::vector<uint8_t>* raw) {
  raw->assign(key.begin(), key.end());
  size_t in = 0, at = 0;
  while (in < s.Bytes.size() && at <= raw->size()) {
    at += GetCount(s.Bytes, &in);
    const size_t copy = GetCount(s.Bytes, &in);
    if (copy > raw->size() - std::min(at, raw->size()) || copy > s.Bytes.size() - in) break;
    std::memcpy(raw->data() + at, s.Bytes.data() + in, copy);
    in += copy;
    at += copy;
  }
}

// The raw bytes of snapshot `index`.
void RawOf(size_t index, std::vector<uint8_t>* raw) {
  const std::deque<GdbSnapshot>& snaps = GdbRecording.Snapshots;
  size_t key = index;
  while (key > 0 && !snaps[key].Key) --key;
  if (key == index) {
    *raw = snaps[index].Bytes;
  } else {
    Decode(snaps[index], snaps[key].Bytes, raw);
  }
}

// The oldest key goes with the changes that depend on it, and the inputs before the next key:
// the history then starts there.
void DropOldest() {
  GdbRecordingRecord& r = GdbRecording;
  do {
    r.Bytes -= SnapshotBytes(r.Snapshots.front());
    r.Snapshots.pop_front();
  } while (!r.Snapshots.empty() && !r.Snapshots.front().Key);
  const uint64_t origin = r.Snapshots.empty() ? GdbRecordingEnd() : r.Snapshots.front().Frame;
  while (r.OriginFrame < origin && !r.Inputs.empty()) {
    r.Inputs.pop_front();
    ++r.OriginFrame;
  }
}

// The index of the newest key.
size_t LastKey() {
  const std::deque<GdbSnapshot>& snaps = GdbRecording.Snapshots;
  size_t key = snaps.size() - 1;
  while (key > 0 && !snaps[key].Key) --key;
  return key;
}

// The snapshot of the machine now, a key or the changes from the last key.
void Take(GdbSnapshot* s) {
  GdbRecordingRecord& r = GdbRecording;
  std::vector<uint8_t> raw;
  MachineBytes(&raw, &s->StateLength);
  s->RawLength = static_cast<uint32_t>(raw.size());
  std::memcpy(s->Banks, BankMap, sizeof s->Banks);
  s->PollFlag = Z80PollFlag;
  size_t key = r.Snapshots.size();
  while (key > 0 && !r.Snapshots[key - 1].Key) --key;
  const bool keyDue = key == 0 || r.Snapshots.size() - (key - 1) >= kGdbKeyInterval ||
                      r.Snapshots[key - 1].RawLength != s->RawLength;
  s->Key = keyDue;
  if (!keyDue) {
    Encode(raw, r.Snapshots[key - 1].Bytes, &s->Bytes);
    s->Bytes.shrink_to_fit();
    // Changes that are most of the machine are better kept whole.
    s->Key = s->Bytes.size() > raw.size() / 2;
  }
  if (s->Key) s->Bytes = std::move(raw);
}

}  // namespace

void GdbStateBytes(std::vector<uint8_t>* bytes) {
  StateToBytes(bytes);
}

void GdbRecordingLoad(size_t index) {
  const GdbSnapshot& s = GdbRecording.Snapshots[index];
  std::vector<uint8_t> raw;
  RawOf(index, &raw);
  const std::vector<uint8_t> state(raw.begin(), raw.begin() + s.StateLength);
  StateFromBytes(state);
  const size_t battery = raw.size() - s.StateLength;
  if (BatteryRam.Data && battery == BatteryBytes()) {
    std::memcpy(BatteryRam.Data, raw.data() + s.StateLength, battery);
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
    Take(&s);
    r.Bytes += SnapshotBytes(s);
    r.Snapshots.push_back(std::move(s));
    // The newest key and its changes always stay.
    while (r.Bytes > GdbHistoryLimit && LastKey() > 0) DropOldest();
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
  for (size_t i = 0; i < s.size() && s[i].Position <= position; ++i)
    found = static_cast<int64_t>(i);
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
