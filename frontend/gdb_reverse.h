// The debugger's recording for reverse execution: the machine saved into memory at frame
// starts (whole every so often, as changes between; a ring bounded in bytes), and what each
// frame was given from outside (the pads and whether the sound was rendered), so that any
// past instruction is reached again by loading the last snapshot before it and replaying the
// frames, the machine being deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/machine.h"
#include "core/peripherals.h"

// A snapshot every this many frames: a reverse step replays at most this many frames.
constexpr uint32_t kGdbSnapshotInterval = 4;
// Every this many snapshots one holds the machine whole (a key); the others hold only the
// bytes that differ from the last key before them.
constexpr uint32_t kGdbKeyInterval = 16;
// What the snapshots may take together; the oldest are dropped beyond it. GdbHistoryLimit is
// the bound in force (tests lower it).
constexpr size_t kGdbHistoryBytes = 128u << 20;
extern size_t GdbHistoryLimit;

// What the frame loop took from outside the machine at the start of a frame.
struct GdbFrameInput {
  uint32_t Pads[kMaxPads];  // PadButtons
  MouseInputRecord Mouse;
  GunInputRecord Gun;
  uint8_t Sound;      // 1 when a sound buffer was bound (the chips rendered into it)
  uint64_t Position;  // instructions run before the frame, counted from the attach
};

// The machine at a frame start: its save-state bytes followed by battery RAM (which a save
// state leaves out), raw in a key, as changes from the last key otherwise.
struct GdbSnapshot {
  uint64_t Frame;     // the frame it was taken before
  uint64_t Position;  // instructions run before it
  bool Key;
  uint32_t StateLength;  // of the raw bytes, the save state's part
  uint32_t RawLength;
  std::vector<uint8_t> Bytes;
  uint8_t Banks[16];  // the bank map of a large image
  uint32_t PollFlag;  // Z80PollFlag, not part of a save state
};

struct GdbRecordingRecord {
  std::deque<GdbSnapshot> Snapshots;  // oldest first, a key; the first is the history's start
  std::deque<GdbFrameInput> Inputs;   // frames OriginFrame, OriginFrame + 1, ...
  uint64_t OriginFrame = 0;
  size_t Bytes = 0;
  uint32_t Options = 0;  // CoreOptions and SampleRate the history was made with
  uint32_t Rate = 0;
};
extern GdbRecordingRecord GdbRecording;

// Forgets the history; the next frame start appended begins a new one.
void GdbRecordingClear();
// One past the last frame whose input is known.
uint64_t GdbRecordingEnd();
// A frame about to run for the first time: its input is logged and, every interval (and at
// the start of a history), the machine is saved first.
void GdbRecordingAppend(uint64_t frame, const GdbFrameInput& input);
// The input logged for a frame, or null outside the history.
const GdbFrameInput* GdbRecordingInput(uint64_t frame);
// The frame holding the instruction at a position (the last frame starting at or before it).
uint64_t GdbRecordingFrameOf(uint64_t position);
// The index of the last snapshot at or before a position, -1 when it lies before the history.
int64_t GdbRecordingSnapshotBefore(uint64_t position);
// The history ends with this frame: later inputs and snapshots are dropped.
void GdbRecordingTruncate(uint64_t lastFrame);

// Puts the machine back as snapshot `index` of the recording holds it: as it was at the start
// of that frame.
void GdbRecordingLoad(size_t index);
// The whole machine's state bytes, as a save state holds them.
void GdbStateBytes(std::vector<uint8_t>* bytes);
