// The wall clock (steady, in milliseconds) and the dispatch to the installed clock.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {

uint32_t WallTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void WallSleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const ClockOps* Installed = &WallClock;

}  // namespace

const ClockOps WallClock = {WallTickCount, WallSleep};

void ClockInstall(const ClockOps* ops) {
  Installed = ops ? ops : &WallClock;
}
uint32_t PlatformTickCount() {
  return Installed->TickCount();
}
void PlatformSleep(uint32_t ms) {
  Installed->Sleep(ms);
}
