// The FM engine's lookup tables: the constant tables taken from the chip, the three tables
// computed once in double arithmetic, and the rate-dependent steps derived from clock and rate.
#include <bit>
#include <cmath>

#include "sound/fm.h"

int32_t FmExpTable[kFmExpTableSize];  // the tail stays 0
int32_t FmLogSinTable[1024];
int32_t FmVibratoTable[128 * 8 * 32];

const int32_t FmSustainTable[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                    256, 288, 320, 352, 384, 416, 448, 992};

const uint8_t FmEnvStepTable[19][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8},
    {4, 8, 8, 8, 4, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {16, 16, 16, 16, 16, 16, 16, 16},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

// Indexed by rate index + key-scale value. Below 32 the envelope never moves (row 18); 32-79
// are rates 0-11, four rows each, with a counter shift that halves per rate; 80-91 step every
// tick with rows 4-15; 92 and up use row 16.
const uint8_t FmRateRow[128] = {
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 0,  1,  2,  3,  0,  1,  2,  3,  0,  1,  2,  3,
    0,  1,  2,  3,  0,  1,  2,  3,  0,  1,  2,  3,  0,  1,  2,  3,  0,  1,  2,  3,  0,  1,
    2,  3,  0,  1,  2,  3,  0,  1,  2,  3,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
    12, 13, 14, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

const uint8_t FmRateShift[128] = {
    0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 11, 11, 11, 11, 10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7,
    6, 6, 6, 6, 5, 5, 5,  5,  4,  4,  4,  4,  3,  3,  3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const uint8_t FmDetuneSteps[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

const uint8_t FmNoteTable[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

const uint32_t FmLfoPeriods[8] = {108, 77, 71, 67, 62, 44, 8, 5};

const uint8_t FmAmDepthShift[4] = {8, 3, 1, 0};

// Vibrato offsets contributed by each bit of the frequency number's top seven bits, by depth
// and by step of the LFO's quarter wave.
const uint8_t FmVibratoSteps[7][8][8] = {
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 1, 1, 1},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 1, 1, 1},
        {0, 0, 1, 1, 2, 2, 2, 3},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 1, 1, 1, 1},
        {0, 0, 1, 1, 2, 2, 2, 3},
        {0, 0, 2, 3, 4, 4, 5, 6},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 1},
        {0, 0, 0, 0, 1, 1, 1, 1},
        {0, 0, 0, 1, 1, 1, 1, 2},
        {0, 0, 1, 1, 2, 2, 2, 3},
        {0, 0, 2, 3, 4, 4, 5, 6},
        {0, 0, 4, 6, 8, 8, 10, 12},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 1, 1, 1},
        {0, 0, 0, 1, 1, 1, 2, 2},
        {0, 0, 1, 1, 2, 2, 3, 3},
        {0, 0, 1, 2, 2, 2, 3, 4},
        {0, 0, 2, 3, 4, 4, 5, 6},
        {0, 0, 4, 6, 8, 8, 10, 12},
        {0, 0, 8, 12, 16, 16, 20, 24},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 2, 2, 2, 2},
        {0, 0, 0, 2, 2, 2, 4, 4},
        {0, 0, 2, 2, 4, 4, 6, 6},
        {0, 0, 2, 4, 4, 4, 6, 8},
        {0, 0, 4, 6, 8, 8, 10, 12},
        {0, 0, 8, 12, 16, 16, 20, 24},
        {0, 0, 16, 24, 32, 32, 40, 48},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 4, 4, 4, 4},
        {0, 0, 0, 4, 4, 4, 8, 8},
        {0, 0, 4, 4, 8, 8, 12, 12},
        {0, 0, 4, 8, 8, 8, 12, 16},
        {0, 0, 8, 12, 16, 16, 20, 24},
        {0, 0, 16, 24, 32, 32, 40, 48},
        {0, 0, 32, 48, 64, 64, 80, 96},
    },
};

void FmBuildTables() {
  // Exponential table: 256 levels per octave over 13 octaves, each entry followed by its
  // negative, so a log-domain value with the sign in bit 0 indexes it directly.
  for (int x = 0; x < 256; ++x) {
    double m = std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0));
    int32_t n = static_cast<int32_t>(m);
    n >>= 4;
    n = (n >> 1) + (n & 1);
    n *= 4;
    for (int i = 0; i < 13; ++i) {
      FmExpTable[2 * x + 512 * i] = n >> i;
      FmExpTable[2 * x + 1 + 512 * i] = -(n >> i);
    }
  }

  // Log-sine table over a whole period: attenuation of |sin| in 1/256 octave, doubled, with
  // the sign of the half wave in bit 0.
  const double piOver1024 = std::bit_cast<double>(0x3F6921FB54442D18ull);
  for (int k = 0; k < 1024; ++k) {
    double s = std::sin((2 * k + 1) * piOver1024);
    double a = std::log(1.0 / std::fabs(s)) / std::log(2.0) * 8.0 * 32.0;
    int32_t n = static_cast<int32_t>(2.0 * a);
    n = (n >> 1) + (n & 1);
    FmLogSinTable[k] = 2 * n + (s < 0 ? 1 : 0);
  }

  // Vibrato offsets for every frequency-number high part, depth and LFO step: the quarter
  // wave rises, falls back, then repeats negated.
  for (int f = 0; f < 128; ++f) {
    for (int d = 0; d < 8; ++d) {
      for (int s = 0; s < 8; ++s) {
        uint8_t v = 0;
        for (int b = 0; b < 7; ++b) {
          if (f & (1 << b)) v = static_cast<uint8_t>(v + FmVibratoSteps[b][d][s]);
        }
        int32_t* row = &FmVibratoTable[f * 256 + d * 32];
        row[s] = v;
        row[(s ^ 7) + 8] = v;
        row[s + 16] = -v;
        row[(s ^ 7) + 24] = -v;
      }
    }
  }
}

void FmSetRates() {
  FmChipState& c = FmChip;
  c.StepScale = c.Rate ? (static_cast<double>(c.Clock) / c.Rate) / 144.0 : 0.0;
  const double scale = c.StepScale;
  c.EnvTimerStep = static_cast<uint32_t>(scale * 65536.0);
  c.EnvTimerPeriod = 0x30000;  // the envelope generator ticks every three chip samples
  for (int d = 0; d < 4; ++d) {
    for (int k = 0; k < 32; ++k) {
      c.DetuneTable[d][k] = static_cast<int32_t>(FmDetuneSteps[d][k] * scale * 64.0);
      c.DetuneTable[d + 4][k] = -c.DetuneTable[d][k];
    }
  }
  for (int i = 0; i < 4096; ++i) c.FnumStepTable[i] = static_cast<uint32_t>(i * scale * 2048.0);
  for (int i = 0; i < 8; ++i) {
    c.LfoStepTable[i] = static_cast<uint32_t>((1.0 / FmLfoPeriods[i]) * scale * 16777216.0);
  }
}
