// The headless clock: a counter that only moves when told to, so runs repeat exactly.
#include "platform/clock.h"

namespace {

uint32_t Now;
uint32_t Slept;

uint32_t VirtualTickCount() {
  return Now;
}

// Sleeping lets virtual time pass, as it would on the device.
void VirtualSleep(uint32_t ms) {
  Now += ms;
  Slept += ms;
}

}  // namespace

const ClockOps VirtualClock = {VirtualTickCount, VirtualSleep};

void VirtualClockSet(uint32_t tick) {
  Now = tick;
  Slept = 0;
}
void VirtualClockAdvance(uint32_t ms) {
  Now += ms;
}
uint32_t VirtualClockSleptMs() {
  return Slept;
}
