// The PSG: register latch and data bytes, noise shift register, and the render that weights
// each square wave by the time it spent high within each output sample.
#include "sound/psg.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "core/speed_ups.h"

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

namespace {

constexpr int32_t kUnit = 0x10000;  // one output sample in the counters' units

// One sample of tone channel i: the time its square wave spent high within the sample.
inline int32_t ToneSample(PsgChipState& p, int i) {
  int32_t a = p.Output[i] ? p.Count[i] : 0;
  p.Count[i] -= kUnit;
  while (p.Count[i] <= 0) {
    p.Count[i] += p.Period[i];
    if (p.Count[i] > 0) {
      p.Output[i] ^= 1;
      if (p.Output[i]) a += p.Period[i];
      break;
    }
    // A whole cycle passed within the sample.
    p.Count[i] += p.Period[i];
    a += p.Period[i];
  }
  if (p.Output[i]) a -= p.Count[i];
  return a;
}

// One sample of the noise channel, shifting the register at every period that ends in it.
inline int32_t NoiseSample(PsgChipState& p) {
  int32_t a = 0;
  int32_t left = kUnit;
  do {
    int32_t next = p.Count[3] < left ? p.Count[3] : left;
    if (p.Output[3]) a += p.Count[3];
    p.Count[3] -= next;
    if (p.Count[3] <= 0) {
      if (p.NoiseShift & 1) p.NoiseShift ^= p.NoiseFeedback;
      p.NoiseShift >>= 1;
      p.Output[3] = p.NoiseShift & 1;
      p.Count[3] += p.Period[3];
      if (p.Output[3]) a += p.Period[3];
    }
    if (p.Output[3]) a -= p.Count[3];
    left -= next;
  } while (left > 0);
  return a;
}

inline void PutSample(int16_t* buffer, uint32_t out, int stereo) {
  if (out > 0x47FF0000u) out = 0x47FF0000u;
  const int16_t sample = static_cast<int16_t>(out >> 16);
  buffer[0] = static_cast<int16_t>(buffer[0] + sample);
  if (stereo) buffer[1] = static_cast<int16_t>(buffer[1] + sample);
}

// Sample by sample, all four channels at each.
void RenderSamples(int16_t* buffer, int count, int stereo) {
  PsgChipState& p = PsgChip;
  const int advance = stereo ? 2 : 1;
  for (int k = 0; k < count; ++k) {
    const int32_t a0 = ToneSample(p, 0);
    const int32_t a1 = ToneSample(p, 1);
    const int32_t a2 = ToneSample(p, 2);
    const int32_t a3 = NoiseSample(p);
    const uint32_t out = static_cast<uint32_t>(a0) * static_cast<uint32_t>(p.Volume[0]) +
                         static_cast<uint32_t>(a1) * static_cast<uint32_t>(p.Volume[1]) +
                         static_cast<uint32_t>(a2) * static_cast<uint32_t>(p.Volume[2]) +
                         static_cast<uint32_t>(a3) * static_cast<uint32_t>(p.Volume[3]);
    PutSample(buffer, out, stereo);
    buffer += advance;
  }
}

// The same sums, one channel at a time over a block of samples: between two edges a square
// wave is high or low for whole samples, so such a run is added without stepping through it.
// Each channel's steps depend on its own state only, and the sums wrap alike in any order.
constexpr int kBlock = 256;

void RenderBlocks(int16_t* buffer, int count, int stereo) {
  PsgChipState& p = PsgChip;
  const int advance = stereo ? 2 : 1;
  uint32_t sum[kBlock];
  for (int base = 0; base < count; base += kBlock) {
    const int n = std::min(kBlock, count - base);
    std::fill(sum, sum + n, 0u);
    for (int i = 0; i < 4; ++i) {
      const uint32_t volume = static_cast<uint32_t>(p.Volume[i]);
      const uint32_t high = static_cast<uint32_t>(kUnit) * volume;
      int k = 0;
      while (k < n) {
        // Samples that start more than one sample before the next edge hold their level.
        int32_t run = p.Count[i] > kUnit ? (p.Count[i] - 1) / kUnit : 0;
        if (run > n - k) run = n - k;
        if (run > 0) {
          if (p.Output[i] && volume) {
            for (int j = k; j < k + run; ++j) sum[j] += high;
          }
          p.Count[i] -= run * kUnit;
          k += run;
          continue;
        }
        const int32_t a = i < 3 ? ToneSample(p, i) : NoiseSample(p);
        sum[k] += static_cast<uint32_t>(a) * volume;
        ++k;
      }
    }
    for (int k = 0; k < n; ++k) {
      PutSample(buffer, sum[k], stereo);
      buffer += advance;
    }
  }
}

}  // namespace

void PsgRender(int16_t* buffer, int count, int stereo) {
  PsgChipState& p = PsgChip;
  const int32_t unit = kUnit;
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
  if (SpeedUps & SpeedPsgBlocks) {
    RenderBlocks(buffer, count, stereo);
  } else {
    RenderSamples(buffer, count, stereo);
  }
}
