// The FM engine's computed and derived tables.
#include <gtest/gtest.h>

#include "sound/fm.h"
#include "sound/fm_registers.h"

namespace {

class FmTables : public ::testing::Test {
 protected:
  void SetUp() override { FmInit(kFmClockNtsc, 44100); }
};

TEST_F(FmTables, ExpTableEndpointsAndOctaves) {
  EXPECT_EQ(FmExpTable[0], 8168);
  EXPECT_EQ(FmExpTable[1], -8168);
  EXPECT_EQ(FmExpTable[510], 4096);
  EXPECT_EQ(FmExpTable[511], -4096);
  // Each block of 512 entries is one octave down.
  EXPECT_EQ(FmExpTable[512], 8168 >> 1);
  EXPECT_EQ(FmExpTable[512 * 12 + 1], -(8168 >> 12));
  for (int i = 2; i < 512; i += 2) EXPECT_LE(FmExpTable[i], FmExpTable[i - 2]) << i;
}

TEST_F(FmTables, ExpTableTailIsZeroAndCoversEveryIndexOfASilentOperator) {
  // The render gives an operator at 832 or more the attenuation kFmExpLevels and no branch:
  // every log-sine value added to it must land in the zero tail.
  int32_t maxLogSin = 0;
  for (const int32_t v : FmLogSinTable) maxLogSin = v > maxLogSin ? v : maxLogSin;
  EXPECT_LT(maxLogSin + kFmExpLevels, kFmExpTableSize);
  // An audible operator's index can pass the 13 octaves too; past them the output is 0.
  EXPECT_GE(831 * 8 + maxLogSin, kFmExpLevels);
  EXPECT_NE(FmExpTable[kFmExpLevels - 2], 0);
  for (int i = kFmExpLevels; i < kFmExpTableSize; ++i) ASSERT_EQ(FmExpTable[i], 0) << i;
}

TEST_F(FmTables, LogSinTableValues) {
  struct Case {
    int index;
    int32_t value;
  };
  const Case cases[] = {{0, 4274}, {255, 0}, {256, 0}, {511, 4274}, {512, 4275}, {1023, 4275}};
  for (const Case& c : cases) EXPECT_EQ(FmLogSinTable[c.index], c.value) << c.index;
  // The second half wave is the first with the sign bit set.
  for (int k = 0; k < 512; ++k) EXPECT_EQ(FmLogSinTable[k + 512], FmLogSinTable[k] + 1) << k;
}

TEST_F(FmTables, VibratoTableIsSymmetricQuarterWaves) {
  // Frequency-number high part 0x7F, depth 7: every bit contributes.
  const int32_t* row = &FmVibratoTable[0x7F * 256 + 7 * 32];
  int32_t peak = 0;
  for (int b = 0; b < 7; ++b) peak += FmVibratoSteps[b][7][7];
  EXPECT_EQ(row[7], peak % 256);
  EXPECT_EQ(row[8], row[7]);  // falls back from the peak
  EXPECT_EQ(row[15], row[0]);
  EXPECT_EQ(row[16 + 7], -row[7]);
  EXPECT_EQ(row[24], -row[7]);
  // Depth 0 and frequency 0 never move the pitch.
  for (int s = 0; s < 32; ++s) {
    EXPECT_EQ(FmVibratoTable[0x7F * 256 + s], 0);
    EXPECT_EQ(FmVibratoTable[7 * 32 + s], 0);
  }
}

TEST_F(FmTables, RateTablesByRange) {
  EXPECT_EQ(FmRateRow[31], 18);
  EXPECT_EQ(FmRateShift[32], 11);
  EXPECT_EQ(FmRateRow[33], 1);
  EXPECT_EQ(FmRateShift[79], 0);
  EXPECT_EQ(FmRateRow[79], 3);
  EXPECT_EQ(FmRateRow[80], 4);
  EXPECT_EQ(FmRateRow[91], 15);
  EXPECT_EQ(FmRateRow[92], 16);
  EXPECT_EQ(FmRateRow[127], 16);
}

TEST_F(FmTables, RatesFollowClockAndSampleRate) {
  const double scale = 7670442.0 / 44100.0 / 144.0;
  EXPECT_DOUBLE_EQ(FmChip.StepScale, scale);
  EXPECT_EQ(FmChip.EnvTimerStep, static_cast<uint32_t>(scale * 65536.0));
  EXPECT_EQ(FmChip.EnvTimerPeriod, 0x30000u);
  EXPECT_EQ(FmChip.FnumStepTable[4095], static_cast<uint32_t>(4095 * scale * 2048.0));
  EXPECT_EQ(FmChip.DetuneTable[3][31], static_cast<int32_t>(22 * scale * 64.0));
  EXPECT_EQ(FmChip.DetuneTable[7][31], -FmChip.DetuneTable[3][31]);
  EXPECT_EQ(FmChip.LfoStepTable[0], static_cast<uint32_t>(1.0 / 108 * scale * 16777216.0));

  FmInit(kFmClockNtsc, 0);  // no output rate: nothing advances
  EXPECT_EQ(FmChip.StepScale, 0.0);
  EXPECT_EQ(FmChip.FnumStepTable[4095], 0u);
}

}  // namespace
