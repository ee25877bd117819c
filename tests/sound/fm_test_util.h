// Small helpers for driving the FM chip through its ports in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/fm.h"
#include "sound/fm_registers.h"

namespace fmtest {

inline void Reg(int part, uint32_t reg, uint32_t v) {
  FmWrite(part ? 2 : 0, reg);
  FmWrite(part ? 3 : 1, v);
}

// Register offset of operator n (1-4) within a channel's block.
inline uint32_t OpOffset(int n) {
  static const uint32_t kOffset[5] = {0, 0, 8, 4, 12};
  return kOffset[n];
}

// A plain voice on channel ch (0-5): the operators in loudMask (bit n-1 for operator n) at
// full level with an instant attack and no decay, the others silent; multiple 1, no detune.
inline void Voice(int ch, int algorithm, int loudMask, uint32_t fnum, uint32_t block,
                  int feedback = 0, int multiple = 1) {
  const int part = ch / 3;
  const uint32_t c = static_cast<uint32_t>(ch % 3);
  for (int n = 1; n <= 4; ++n) {
    const uint32_t o = OpOffset(n) + c;
    Reg(part, 0x30 + o, static_cast<uint32_t>(multiple));
    Reg(part, 0x40 + o, (loudMask >> (n - 1)) & 1 ? 0 : 127);
    Reg(part, 0x50 + o, 31);
    Reg(part, 0x60 + o, 0);
    Reg(part, 0x70 + o, 0);
    Reg(part, 0x80 + o, 0x0F);
  }
  Reg(part, 0xB0 + c, static_cast<uint32_t>(feedback << 3 | algorithm));
  Reg(part, 0xA4 + c, block << 3 | (fnum >> 8));
  Reg(part, 0xA0 + c, fnum & 0xFF);
}

inline uint32_t KeyByte(int ch, int opMask) {
  return static_cast<uint32_t>(opMask << 4 | (ch < 3 ? ch : ch + 1));
}
inline void KeyOn(int ch, int opMask = 0xF) {
  Reg(0, 0x28, KeyByte(ch, opMask));
}
inline void KeyOff(int ch) {
  Reg(0, 0x28, KeyByte(ch, 0));
}

inline std::vector<int16_t> Render(int count, int stereo = 0) {
  std::vector<int16_t> buf(static_cast<size_t>(count) * (stereo ? 2 : 1), 0);
  FmRender(buf.data(), count, stereo);
  return buf;
}

// Upward zero crossings of every stride-th value starting at first, as a frequency.
inline double Pitch(const std::vector<int16_t>& buf, int rate, int stride = 1, int first = 0) {
  int crossings = 0;
  int16_t prev = buf[first];
  size_t n = 0;
  for (size_t i = first + stride; i < buf.size(); i += stride, ++n) {
    if (prev < 0 && buf[i] >= 0) ++crossings;
    prev = buf[i];
  }
  return crossings * static_cast<double>(rate) / n;
}

}  // namespace fmtest
