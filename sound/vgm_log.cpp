// The VGM log: commands collected with their times, waits between them in 44,100 Hz samples,
// and the 256-byte header of version 1.60.
#include "sound/vgm_log.h"

#include <cstring>

#include "core/machine_clock.h"

namespace {

constexpr uint32_t kVgmRate = 44100;
constexpr uint32_t kHeaderSize = 0x100;

struct Log {
  bool on = false;
  bool pal = false;
  int64_t frameStart = 0;   // master cycles from the start of the log to the frame under way
  uint64_t written = 0;     // samples the waits so far cover
  uint8_t address[2] = {};  // the address latch of each part, as the last address byte left it
  std::vector<uint8_t> data;
};
Log L;

uint32_t MclkHz() {
  return L.pal ? kMclkHzPal : kMclkHzNtsc;
}

// Waits up to the sample a master cycle of the log falls in, as the shortest commands do.
void WaitUntil(int64_t mclk) {
  if (mclk < 0) mclk = 0;
  const uint64_t due = static_cast<uint64_t>(mclk) * kVgmRate / MclkHz();
  while (due > L.written) {
    const uint64_t gap = due - L.written;
    if (gap <= 16) {
      L.data.push_back(static_cast<uint8_t>(0x70 + gap - 1));
      L.written += gap;
    } else {
      const uint16_t n = static_cast<uint16_t>(gap > 0xFFFF ? 0xFFFF : gap);
      L.data.push_back(0x61);
      L.data.push_back(static_cast<uint8_t>(n));
      L.data.push_back(static_cast<uint8_t>(n >> 8));
      L.written += n;
    }
  }
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void VgmLogStart(bool pal) {
  L = Log{};
  L.on = true;
  L.pal = pal;
}

bool VgmLogging() {
  return L.on;
}

void VgmLogFm(int32_t mclk, uint32_t port, uint8_t value) {
  if (!L.on) return;
  const uint32_t part = (port >> 1) & 1;
  if ((port & 1) == 0) {
    L.address[part] = value;
    return;
  }
  WaitUntil(L.frameStart + mclk);
  L.data.push_back(part ? 0x53 : 0x52);
  L.data.push_back(L.address[part]);
  L.data.push_back(value);
}

void VgmLogPsg(int32_t mclk, uint8_t value) {
  if (!L.on) return;
  WaitUntil(L.frameStart + mclk);
  L.data.push_back(0x50);
  L.data.push_back(value);
}

void VgmLogFrameEnd(int32_t frameMclk) {
  if (!L.on) return;
  L.frameStart += frameMclk;
}

std::vector<uint8_t> VgmLogFinish() {
  if (!L.on) return {};
  WaitUntil(L.frameStart);
  L.data.push_back(0x66);
  std::vector<uint8_t> file(kHeaderSize, 0);
  uint8_t* h = file.data();
  std::memcpy(h, "Vgm ", 4);
  Put32(h + 0x04, static_cast<uint32_t>(kHeaderSize + L.data.size() - 4));  // to the end, from 4
  Put32(h + 0x08, 0x160);
  Put32(h + 0x0C, MclkHz() / 15);  // the PSG: MCLK / 15
  Put32(h + 0x18, static_cast<uint32_t>(L.written));
  Put32(h + 0x24, L.pal ? 50 : 60);
  h[0x28] = 0x09;  // the Mega Drive's noise taps, 16-bit register, no Game Gear stereo
  h[0x29] = 0x00;
  h[0x2A] = 16;
  Put32(h + 0x2C, MclkHz() / 7);        // the YM2612: MCLK / 7
  Put32(h + 0x34, kHeaderSize - 0x34);  // the commands start after the header
  file.insert(file.end(), L.data.begin(), L.data.end());
  L = Log{};
  return file;
}
