// Tick count and sleep for the run loop's pacing: the wall clock on the desktop, a virtual
// clock in headless runs and tests so that pacing never depends on real time.
#pragma once

#include <cstdint>

struct ClockOps {
  uint32_t (*TickCount)();  // milliseconds, wrapping like a 32-bit tick counter
  void (*Sleep)(uint32_t ms);
};

extern const ClockOps WallClock;
extern const ClockOps VirtualClock;

// The clock every caller sees; the wall clock unless a headless run installs the virtual one.
void ClockInstall(const ClockOps* ops);
uint32_t PlatformTickCount();
void PlatformSleep(uint32_t ms);

// The virtual clock: time moves only when set, advanced, or slept on.
void VirtualClockSet(uint32_t tick);
void VirtualClockAdvance(uint32_t ms);
uint32_t VirtualClockSleptMs();  // total of all sleeps since the last set
