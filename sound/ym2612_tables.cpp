// The YM2612's fixed tables. The two ROMs are the ones the OPL family shares; they are exactly
// the rounded curves below.
#include "sound/ym2612_tables.h"

#include <cmath>

uint16_t YmLogSin[256];
uint16_t YmExp[256];
uint16_t YmLogSinHalf[512];
uint16_t YmExpLevel[8192];
uint16_t YmLogSinWave[1024];
int16_t YmExpSigned[16384];

void YmTablesInit() {
  if (YmExpLevel[0] != 0) return;  // entry 0 is full scale, never 0 once filled
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * pi / 512.0);
    YmLogSin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    YmExp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  for (uint32_t phase = 0; phase < 512; ++phase)
    YmLogSinHalf[phase] = YmLogSin[(phase & 0x100) ? (~phase & 0xFF) : (phase & 0xFF)];
  for (uint32_t phase = 0; phase < 1024; ++phase)
    YmLogSinWave[phase] = static_cast<uint16_t>(YmLogSinHalf[phase & 0x1FF] | ((phase & 0x200) << 4));
  for (uint32_t level = 0; level < 8192; ++level) {
    const int32_t v = static_cast<int32_t>(((YmExp[~level & 0xFF] | 0x400) << 2) >> (level >> 8));
    YmExpSigned[level] = static_cast<int16_t>(v);
    YmExpSigned[level + 8192] = static_cast<int16_t>(-v);
  }
  for (uint32_t level = 8191; level < 8192; --level)  // down to entry 0, the filled mark
    YmExpLevel[level] = static_cast<uint16_t>(((YmExp[~level & 0xFF] | 0x400) << 2) >> (level >> 8));
}

const uint8_t kYmDetuneBase[8] = {16, 17, 19, 20, 22, 24, 27, 29};

// Together the two shifts give the fnum offsets (for fnum bit 9 alone, in fnum units, PMS 7):
// 0 0 8 12 16 16 20 24 over the quarter wave.
const uint8_t kYmPmShift1[8][8] = {
    {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 1, 1},
    {7, 7, 7, 7, 1, 1, 1, 1}, {7, 7, 7, 1, 1, 1, 1, 0}, {7, 7, 1, 1, 0, 0, 0, 0},
    {7, 7, 1, 1, 0, 0, 0, 0}, {7, 7, 1, 1, 0, 0, 0, 0},
};
const uint8_t kYmPmShift2[8][8] = {
    {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 2, 2, 2, 2}, {7, 7, 7, 2, 2, 2, 7, 7},
    {7, 7, 2, 2, 7, 7, 2, 2}, {7, 7, 2, 7, 7, 7, 2, 7}, {7, 7, 7, 2, 7, 7, 2, 1},
    {7, 7, 7, 2, 7, 7, 2, 1}, {7, 7, 7, 2, 7, 7, 2, 1},
};

// 109, 78, 72, 68, 63, 45, 9 and 6 samples per step.
const uint8_t kYmLfoPeriod[8] = {108, 77, 71, 67, 62, 44, 8, 5};

const uint8_t kYmNoteCode[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

const uint8_t kYmEgStepHigh[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

const uint8_t kYmAmShift[4] = {7, 3, 1, 0};
