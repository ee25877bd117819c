// The PSG on its clock: register latch and data bytes, the four down counters and their
// flip-flops, the noise shift register, and the run that sums the channels tick by tick.
#include "sound/psg_chip.h"

#include <algorithm>
#include <cstring>

PsgClockedState PsgClocked;

// 2 dB per step from kPsgFullLevel (each step is 10^(-1/10) of the one before), 15 silent.
const int32_t PsgLevels[16] = {8192, 6507, 5169, 4106, 3261, 2591, 2058, 1635,
                               1298, 1031, 819,  651,  517,  411,  326,  0};

namespace {

// The Mega Drive's noise register is 16 bits wide; a write to the noise register puts it back
// to its top bit alone.
constexpr uint16_t kNoiseSeed = 0x8000;
constexpr uint16_t kCounterMask = 0x3FF;

// What the noise counter reloads with: rates 0-2 fixed, rate 3 tone 2's period.
uint16_t NoiseReload(const PsgClockedState& p) {
  const int rate = p.Noise & 3;
  return rate == 3 ? p.Tone[2] : static_cast<uint16_t>(0x10 << rate);
}

// Ticks until a counter next reaches 0 and flips: a counter standing at 0 (reloaded from a
// period of 0) wraps through the whole 10-bit range first.
inline int32_t TicksToFlip(uint16_t counter) {
  return counter == 0 ? kCounterMask + 1 : counter;
}

// One noise step, on the rising edge of the noise counter's flip-flop: white noise feeds bit 0
// XOR bit 3 back into bit 15, periodic noise bit 0 alone (a 16-step loop).
inline void ShiftNoise(PsgClockedState& p) {
  const uint16_t s = p.Shift;
  const uint16_t in = (p.Noise & 4) ? ((s ^ (s >> 3)) & 1) : (s & 1);
  p.Shift = static_cast<uint16_t>((s >> 1) | (in << 15));
}

// Adds `level` to the samples of one channel for as long as its bit is 1, flip by flip. Tones
// with a period of 0 or 1 hold their bit at 1 (the chip's PCM trick); the counter still runs.
void RunTone(PsgClockedState& p, int i, int32_t* out, int32_t ticks) {
  const int32_t level = PsgLevels[p.Attenuation[i] & 15];
  const bool held = p.Tone[i] <= 1;
  int32_t k = 0;
  while (k < ticks) {
    const int32_t run = std::min(TicksToFlip(p.Counter[i]) - 1, ticks - k);
    if (level && (held || p.Flip[i])) {
      for (int32_t j = k; j < k + run; ++j) out[j] += level;
    }
    p.Counter[i] = static_cast<uint16_t>((p.Counter[i] - run) & kCounterMask);
    k += run;
    if (k == ticks) break;
    // The tick on which the counter reaches 0: reload and flip.
    p.Counter[i] = p.Tone[i];
    p.Flip[i] ^= 1;
    if (level && (held || p.Flip[i])) out[k] += level;
    ++k;
  }
}

void RunNoise(PsgClockedState& p, int32_t* out, int32_t ticks) {
  const int32_t level = PsgLevels[p.Attenuation[3] & 15];
  int32_t k = 0;
  while (k < ticks) {
    const int32_t run = std::min(TicksToFlip(p.Counter[3]) - 1, ticks - k);
    if (level && (p.Shift & 1)) {
      for (int32_t j = k; j < k + run; ++j) out[j] += level;
    }
    p.Counter[3] = static_cast<uint16_t>((p.Counter[3] - run) & kCounterMask);
    k += run;
    if (k == ticks) break;
    p.Counter[3] = NoiseReload(p);
    p.Flip[3] ^= 1;
    if (p.Flip[3]) ShiftNoise(p);
    if (level && (p.Shift & 1)) out[k] += level;
    ++k;
  }
}

// A counter's course over `ticks` ticks at once, as RunTone and RunNoise step it: its first
// flip after TicksToFlip(counter) ticks, then one every TicksToFlip(reload). Returns the flips.
int32_t AdvanceCounter(uint16_t& counter, uint16_t reload, int32_t ticks) {
  const int32_t first = TicksToFlip(counter);
  if (ticks < first) {
    counter = static_cast<uint16_t>((counter - ticks) & kCounterMask);
    return 0;
  }
  const int32_t period = TicksToFlip(reload);
  const int32_t rest = ticks - first;
  counter = static_cast<uint16_t>((reload - rest % period) & kCounterMask);
  return 1 + rest / period;
}

}  // namespace

void PsgClockedReset() {
  std::memset(&PsgClocked, 0, sizeof(PsgClocked));
  for (uint8_t& a : PsgClocked.Attenuation) a = 15;
  PsgClocked.Shift = kNoiseSeed;
}

void PsgClockedWrite(uint8_t value) {
  PsgClockedState& p = PsgClocked;
  if (value & 0x80) p.Latch = (value >> 4) & 7;
  const int reg = p.Latch;
  const int channel = reg >> 1;
  if (reg & 1) {
    // Attenuation: a latch byte and a data byte both give the low 4 bits.
    p.Attenuation[channel] = value & 0x0F;
  } else if (channel == 3) {
    // Noise control, from either kind of byte; any write restarts the shift register.
    p.Noise = value & 7;
    p.Shift = kNoiseSeed;
  } else if (value & 0x80) {
    p.Tone[channel] = static_cast<uint16_t>((p.Tone[channel] & 0x3F0) | (value & 0x0F));
  } else {
    p.Tone[channel] = static_cast<uint16_t>((p.Tone[channel] & 0x00F) | ((value & 0x3F) << 4));
  }
}

void PsgClockedRun(int32_t* out, int32_t ticks) {
  if (ticks <= 0) return;
  std::fill(out, out + ticks, 0);
  PsgClockedState& p = PsgClocked;
  for (int i = 0; i < 3; ++i) RunTone(p, i, out, ticks);
  RunNoise(p, out, ticks);
}

int32_t PsgClockedEdges(int32_t ticks, int32_t* level, PsgEdge* edges) {
  if (ticks <= 0) return 0;
  PsgClockedState& p = PsgClocked;
  // A channel moves the sum only when it sounds and its bit can change: a tone held at 1 by a
  // period of 0 or 1 adds its level throughout, a silent channel nothing. Those are advanced at
  // the end, the others flip by flip; next[i] is the tick of channel i's next flip.
  int32_t lv[4], next[4];
  bool moving[4], bit[4];
  int32_t quiet = 0;
  for (int i = 0; i < 4; ++i) {
    lv[i] = PsgLevels[p.Attenuation[i] & 15];
    const bool held = i < 3 && p.Tone[i] <= 1;
    moving[i] = lv[i] != 0 && !held;
    bit[i] = i < 3 ? (held || p.Flip[i]) : (p.Shift & 1) != 0;
    next[i] = moving[i] ? TicksToFlip(p.Counter[i]) - 1 : ticks;
    if (!moving[i] && bit[i]) quiet += lv[i];
  }
  const uint16_t noiseReload = NoiseReload(p);
  int32_t sum = quiet;
  for (int i = 0; i < 4; ++i) sum += moving[i] && bit[i] ? lv[i] : 0;
  int32_t cur = *level, made = 0;
  auto emit = [&](int32_t tick, int32_t v) {
    if (v == cur) return;
    edges[made++] = PsgEdge{tick, v};
    cur = v;
  };
  int32_t t = std::min({next[0], next[1], next[2], next[3]});
  // The ticks before the first flip sum as the chip stands.
  if (t > 0) emit(0, sum);
  while (t < ticks) {
    for (int i = 0; i < 4; ++i) {
      if (next[i] != t) continue;
      // The tick on which the counter reaches 0: reload and flip (the noise shifts on a rise).
      p.Flip[i] ^= 1;
      bool now;
      if (i < 3) {
        now = p.Flip[i] != 0;
        next[i] = t + TicksToFlip(p.Tone[i]);
      } else {
        if (p.Flip[3]) ShiftNoise(p);
        now = (p.Shift & 1) != 0;
        next[3] = t + TicksToFlip(noiseReload);
      }
      if (now != bit[i]) sum += now ? lv[i] : -lv[i];
      bit[i] = now;
    }
    emit(t, sum);
    t = std::min({next[0], next[1], next[2], next[3]});
  }
  for (int i = 0; i < 4; ++i) {
    if (moving[i]) {
      // The counter as it stands `next[i] - ticks` ticks before it would flip.
      p.Counter[i] = static_cast<uint16_t>((next[i] - ticks + 1) & kCounterMask);
    } else if (i < 3) {
      p.Flip[i] ^= AdvanceCounter(p.Counter[i], p.Tone[i], ticks) & 1;
    } else {
      // The silent noise channel still shifts at each rise of its flip-flop.
      const int32_t flips = AdvanceCounter(p.Counter[3], noiseReload, ticks);
      const int32_t rises = p.Flip[3] ? flips / 2 : (flips + 1) / 2;
      p.Flip[3] ^= flips & 1;
      for (int32_t k = 0; k < rises; ++k) ShiftNoise(p);
    }
  }
  *level = cur;
  return made;
}

bool PsgClockedHolds(int32_t ticks, int32_t level) {
  PsgClockedState& p = PsgClocked;
  if (ticks <= 0) return true;
  if (PsgLevels[p.Attenuation[3] & 15]) return false;
  int32_t sum = 0;
  for (int i = 0; i < 3; ++i) {
    const int32_t l = PsgLevels[p.Attenuation[i] & 15];
    if (l && p.Tone[i] > 1) return false;
    sum += l;
  }
  if (sum != level) return false;
  for (int i = 0; i < 3; ++i) p.Flip[i] ^= AdvanceCounter(p.Counter[i], p.Tone[i], ticks) & 1;
  // The silent noise channel still shifts at each rise of its flip-flop.
  const int32_t flips = AdvanceCounter(p.Counter[3], NoiseReload(p), ticks);
  const int32_t rises = p.Flip[3] ? flips / 2 : (flips + 1) / 2;
  p.Flip[3] ^= flips & 1;
  for (int32_t k = 0; k < rises; ++k) ShiftNoise(p);
  return true;
}
