// The two frame loops behind CoreFrame: the accurate one runs the processors on the VDP's clock
// in master cycles (vdp/timing.h) and draws each line as the beam reaches it, the fast one runs
// them in 14-line chunks and draws the whole frame at the end.
#pragma once

#include <cstdint>

// Timing of one fast-loop frame, NTSC (index 0) and PAL (index 1).
struct FrameTiming {
  int32_t Lines;       // scan lines per frame
  int32_t Cycles68k;   // 68000 cycles per line
  int32_t CyclesZ80;   // Z80 cycles per line
  int32_t BlankLines;  // lines of the fast loop's blanking slice
};
constexpr FrameTiming kFrameTiming[2] = {{262, 488, 228, 38}, {312, 487, 227, 88}};
constexpr int32_t kVisibleLines = 224;
constexpr int32_t kChunkLines = 14;
constexpr int32_t kChunks = 16;

void FrameAccurate();
void FrameFast();
// In a fast frame with FM and the Z80 on, brings the Z80 and the sound up to the line the
// running 68000 has reached, before an access of the 68000's to the Z80's side (its RAM, the
// FM chip, its bus and reset lines); nothing otherwise.
void FastZ80CatchUp();
