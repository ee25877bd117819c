// The debugger's recording for reverse execution: the machine saved into memory at frame
// starts (a ring bounded in bytes), and what each frame was given from outside (the pads and
// whether the sound was rendered), so that any past instruction is reached again by loading
// the last snapshot before it and replaying the frames, the machine being deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A snapshot every this many frames: a reverse step replays at most this many frames.
constexpr uint32_t kGdbSnapshotInterval = 4;
// What the snapshots may take together; the oldest are dropped beyond it. A state is about
// 140 KiB, so this keeps the last 1,800 snapshots: two minutes of a 60 Hz game.
constexpr size_t kGdbHistoryBytes = 256u << 20;

// What the frame loop took from outside the machine at the start of a frame.
struct GdbFrameInput {
  uint32_t Pads[2];   // PadButtons
  uint8_t Sound;      // 1 when a sound buffer was bound (the chips rendered into it)
  uint64_t Position;  // instructions run before the frame, counted from the attach
};

struct GdbSnapshot {
  uint64_t Frame;     // the frame it was taken before
  uint64_t Position;  // instructions run before it
  std::vector<uint8_t> State;
  std::vector<uint8_t> Battery;  // battery RAM, not part of a save state
  uint8_t Banks[16];             // the bank map of a large image
  uint32_t PollFlag;             // Z80PollFlag, not part of a save state
};

struct GdbRecordingRecord {
  std::deque<GdbSnapshot> Snapshots;  // oldest first; the first is the start of the history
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

// The machine into a snapshot and back. Loading leaves the machine as it was at the frame
// start the snapshot was taken at.
void GdbSnapshotTake(GdbSnapshot* snapshot);
void GdbSnapshotLoad(const GdbSnapshot& snapshot);
// The whole machine's state bytes, as a save state holds them.
void GdbStateBytes(std::vector<uint8_t>* bytes);
