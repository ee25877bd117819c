// The machine clock: time in master cycles (MCLK) counted from the start of the frame. The frame
// scheduler keeps it and runs each processor in slices against it, the 68000 at a seventh of it
// and the Z80 at a fifteenth; every access a chip answers is timed by it, at the cycle of the
// processor making the access, so no chip reads another chip's counters to learn the time.
#pragma once

#include <cstdint>

constexpr int32_t kMclkHzNtsc = 53693175;
constexpr int32_t kMclkHzPal = 53203424;
constexpr int32_t kMclkPer68k = 7;
constexpr int32_t kMclkPerZ80 = 15;

// The 68000's clock in per cent of the console's (100; more overclocks it): the 68000 gets that
// many more cycles out of each stretch of master cycles, while the frame, the other chips and
// the sound keep the console's timing.
extern int32_t Clock68kPercent;
// Master cycles that 68000 cycles take, and the 68000 cycles that fit in master cycles (rounded
// up: a processor waits whole cycles); 7 master cycles a 68000 cycle at 100 %.
inline int32_t Mclk68k(int32_t cycles) {
  return Clock68kPercent == 100 ? cycles * kMclkPer68k
                                : cycles * kMclkPer68k * 100 / Clock68kPercent;
}
inline int32_t Cycles68kIn(int32_t mclk) {
  if (Clock68kPercent == 100) return (mclk + kMclkPer68k - 1) / kMclkPer68k;
  const int32_t per = kMclkPer68k * 100;
  return (mclk * Clock68kPercent + per - 1) / per;
}

// The master cycle of the access in progress, whichever processor makes it: a 68000 access at
// its bus cycle inside the 68000's slice (after the program fetches of its instruction that
// precede it), a Z80 access at the start of the Z80 instruction making it, window waits
// included. Between slices it is where the 68000 stands, which the scheduler keeps level with
// the frame's events. The accurate loop's VDP ports, counters and status are read and written at
// this time, and the sound chips take their writes at it. The fast loop runs each processor for a
// chunk at a time, one after the other: there it is the accessing processor's cycle in its
// chunk, which two processors reach in an order the console would not.
int32_t ClockNow();
// The fast loop's measure of the same: what the processor making the access has left of the
// chunk it runs in, in 68000 cycles (the Z80's T-states converted). Chunks end on line
// boundaries, which is what the fast loop's H counter is read from.
int32_t ClockChunkLeft68k();
// The 68000's position at the boundary of its instruction in progress (no bus cycle into it);
// between slices, where it stands.
int32_t Clock68kNow();
// The processor making the access in progress waits until master cycle `until` (nothing if that
// has passed): a VDP port that is not ready holds its bus cycle.
void ClockStall(int32_t until);
// Ends the running 68000 slice after its current instruction (nothing outside one), so that the
// scheduler looks at the interrupt lines and the chip's events again.
void ClockEnd68kSlice();
