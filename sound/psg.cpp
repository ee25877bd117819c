// The PSG: register latch and data bytes, noise shift register, and the render that weights
// each square wave by the time it spent high within each output sample.
#include "sound/psg.h"

#include <algorithm>
#include <bit>
#include <climits>

PsgChipState PsgChip;
int32_t PsgVolumeTable[16];
static uint32_t PsgRate;

void PsgInit(uint32_t clock, uint32_t rate) {
  PsgChipState& p = PsgChip;
  PsgRate = rate;
  p.Step = static_cast<int32_t>(rate * 1048576.0 / clock);
  for (int i = 0; i < 4; ++i) p.Volume[i] = 0;
  p.LastReg = 0;
  for (int r = 0; r < 8; r += 2) {
    p.Regs[r] = 0;
    p.Regs[r + 1] = 15;
  }
  for (int i = 0; i < 4; ++i) {
    p.Output[i] = 0;
    p.Period[i] = p.Step;
    p.Count[i] = p.Step;
  }
  p.NoiseShift = 0x0F35;
  p.Output[3] = 1;
  // 2 dB per attenuation step; 15 is silence.
  const double ratio = std::bit_cast<double>(0x3FE96B230BBBEAC0ull);
  double v = 6143.0;
  for (int i = 0; i < 15; ++i) {
    PsgVolumeTable[i] = static_cast<int32_t>(v);
    v *= ratio;
  }
  PsgVolumeTable[15] = 0;
}

static void SetTonePeriod(int r) {
  PsgChipState& p = PsgChip;
  int32_t period = p.Step * p.Regs[r];
  // A period of 0 acts as 1.
  p.Period[r / 2] = period ? period : p.Step;
}

static void UpdateNoise() {
  PsgChipState& p = PsgChip;
  p.NoiseFeedback = (p.Regs[6] & 4) ? 0x14002 : 0x8000;
  int n = p.Regs[6] & 3;
  // Rates 0-2 shift every 512, 1024 or 2048 chip clocks; rate 3 follows tone 2.
  p.Period[3] = n == 3 ? 2 * p.Period[2] : p.Step * (32 << n);
  p.NoiseShift = 0x0F35;
  p.Output[3] = 1;
}

void PsgWrite(uint32_t value) {
  PsgChipState& p = PsgChip;
  const int32_t d = static_cast<int32_t>(value & 0xFF);
  int r;
  if (d & 0x80) {
    r = (d >> 4) & 7;
    p.LastReg = r;
    p.Regs[r] = (p.Regs[r] & 0x3F0) | (d & 0x0F);
    if (r == 6) {
      UpdateNoise();
    } else if (r & 1) {
      p.Volume[r / 2] = PsgVolumeTable[d & 0x0F];
    } else {
      SetTonePeriod(r);
    }
  } else {
    r = p.LastReg & 7;
    if (r == 6) {
      p.Regs[6] = (p.Regs[6] & 0x3F0) | (d & 0x0F);
      UpdateNoise();
    } else if (r & 1) {
      p.Volume[r / 2] = PsgVolumeTable[d & 0x0F];
      p.Regs[r] = (p.Regs[r] & 0x3F0) | (d & 0x0F);
    } else {
      p.Regs[r] = (p.Regs[r] & 0x0F) | ((d & 0x3F) << 4);
      SetTonePeriod(r);
    }
  }
  if (r == 4 && (p.Regs[6] & 3) == 3) p.Period[3] = 2 * p.Period[2];
}

void PsgRender(int16_t* buffer, int count, int stereo) {
  PsgChipState& p = PsgChip;
  const int32_t unit = 0x10000;
  // A silent channel only has to keep its phase roughly: one catch-up for the whole call
  // (held below the counter's range for calls far longer than a frame).
  const int64_t span = static_cast<int64_t>(count) * unit;
  for (int i = 0; i < 4; ++i) {
    if (p.Volume[i] == 0 && p.Count[i] <= span) {
      p.Count[i] = static_cast<int32_t>(std::min<int64_t>(p.Count[i] + span, INT32_MAX));
    }
  }
  // Periods come from a state file after a load; one that is not positive would never
  // reach the next edge.
  for (int i = 0; i < 4; ++i) {
    if (p.Period[i] <= 0) p.Period[i] = p.Step > 0 ? p.Step : unit;
  }
  const int advance = stereo ? 2 : 1;
  for (int k = 0; k < count; ++k) {
    int32_t a[4];
    for (int i = 0; i < 3; ++i) {
      a[i] = p.Output[i] ? p.Count[i] : 0;
      p.Count[i] -= unit;
      while (p.Count[i] <= 0) {
        p.Count[i] += p.Period[i];
        if (p.Count[i] > 0) {
          p.Output[i] ^= 1;
          if (p.Output[i]) a[i] += p.Period[i];
          break;
        }
        // A whole cycle passed within the sample.
        p.Count[i] += p.Period[i];
        a[i] += p.Period[i];
      }
      if (p.Output[i]) a[i] -= p.Count[i];
    }

    a[3] = 0;
    int32_t left = unit;
    do {
      int32_t next = p.Count[3] < left ? p.Count[3] : left;
      if (p.Output[3]) a[3] += p.Count[3];
      p.Count[3] -= next;
      if (p.Count[3] <= 0) {
        if (p.NoiseShift & 1) p.NoiseShift ^= p.NoiseFeedback;
        p.NoiseShift >>= 1;
        p.Output[3] = p.NoiseShift & 1;
        p.Count[3] += p.Period[3];
        if (p.Output[3]) a[3] += p.Period[3];
      }
      if (p.Output[3]) a[3] -= p.Count[3];
      left -= next;
    } while (left > 0);

    uint32_t out = static_cast<uint32_t>(a[0]) * static_cast<uint32_t>(p.Volume[0]) +
                   static_cast<uint32_t>(a[1]) * static_cast<uint32_t>(p.Volume[1]) +
                   static_cast<uint32_t>(a[2]) * static_cast<uint32_t>(p.Volume[2]) +
                   static_cast<uint32_t>(a[3]) * static_cast<uint32_t>(p.Volume[3]);
    if (out > 0x47FF0000u) out = 0x47FF0000u;
    const int16_t sample = static_cast<int16_t>(out >> 16);
    buffer[0] = static_cast<int16_t>(buffer[0] + sample);
    if (stereo) buffer[1] = static_cast<int16_t>(buffer[1] + sample);
    buffer += advance;
  }
}
