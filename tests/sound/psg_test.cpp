// The PSG: registers, noise rules, the time-weighted render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/psg.h"

namespace {

// Writes command bytes to the PSG and checks both the fields of PsgChip they change and the
// samples PsgRender adds to a buffer. SetUp initialises the chip before each test, which leaves
// every channel at attenuation 15, so a test hears just what it turns up. Tone and Render cover
// the common path from register bytes to samples. Some tests also set PsgChip fields directly, to
// reach states that are awkward to get through writes.
class Psg : public ::testing::Test {
 protected:
  void SetUp() override { PsgInit(kPsgClockNtsc, 44100); }

  // A data byte goes to the register latched last, so the high six bits must follow the period
  // latch at once. Period 254 (0xFE) at attenuation 0 on channel 0 is sent as 0x8E, 0x0F, 0x90.
  // The attenuation stays latched afterwards.
  static void Tone(int channel, int period, int attenuation) {
    PsgWrite(0x80 | (channel << 5) | (period & 0x0F));
    PsgWrite((period >> 4) & 0x3F);
    PsgWrite(0x90 | (channel << 5) | attenuation);
  }

  static std::vector<int16_t> Render(int count, int stereo = 0) {
    std::vector<int16_t> buf(static_cast<size_t>(count) * (stereo ? 2 : 1), 0);
    PsgRender(buf.data(), count, stereo);
    return buf;
  }
};

TEST_F(Psg, RecordLayoutIsTheSavedBlock) {
  EXPECT_EQ(sizeof(PsgChip), 112u);
  // Step is half a cycle of period 1 in 1/65536ths of a sample: 12918 here, about a fifth of a
  // sample.
  EXPECT_EQ(PsgChip.Step, static_cast<int32_t>(44100 * 1048576.0 / 3579540));
  EXPECT_EQ(PsgChip.NoiseShift, 0x0F35);
  EXPECT_EQ(PsgChip.Output[3], 1);
  for (int r = 1; r < 8; r += 2) EXPECT_EQ(PsgChip.Regs[r], 15);
}

TEST_F(Psg, VolumeTableIsTwoDecibelSteps) {
  // Each entry is 6143 * 10^(-i/10) cut to a whole number, so entry 1 is 4879; entry 15 is 0
  // instead of 194, making it true silence.
  const int32_t expected[16] = {6143, 4879, 3875, 3078, 2445, 1942, 1543, 1225,
                                973,  773,  614,  487,  387,  307,  244,  0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PsgVolumeTable[i], expected[i]) << i;
}

TEST_F(Psg, LatchAndDataBytesBuildThePeriod) {
  PsgWrite(0x80 | 0x0A);  // tone 0, low bits 0xA
  PsgWrite(0x15);         // high bits 0x15
  EXPECT_EQ(PsgChip.Regs[0], 0x15A);
  EXPECT_EQ(PsgChip.Period[0], PsgChip.Step * 0x15A);
  // A data byte after an attenuation latch sets the volume again.
  PsgWrite(0xB0 | 3);  // tone 1 attenuation 3
  EXPECT_EQ(PsgChip.Volume[1], PsgVolumeTable[3]);
  PsgWrite(0x07);
  EXPECT_EQ(PsgChip.Volume[1], PsgVolumeTable[7]);
  EXPECT_EQ(PsgChip.Regs[3], 7);
  // A period write leaves the running count alone.
  const int32_t count = PsgChip.Count[0];
  // Replaces the low four bits alone, turning period 0x15A into 0x151, and the wave keeps its
  // phase.
  PsgWrite(0x80 | 0x01);
  EXPECT_EQ(PsgChip.Count[0], count);
}

TEST_F(Psg, PeriodZeroActsAsOne) {
  PsgWrite(0x80);
  PsgWrite(0x00);
  EXPECT_EQ(PsgChip.Period[0], PsgChip.Step);
  PsgWrite(0x81);
  EXPECT_EQ(PsgChip.Period[0], PsgChip.Step);
}

TEST_F(Psg, NoiseControlWriteRestartsTheShiftRegister) {
  struct Case {
    uint8_t byte;
    bool latch;
    int32_t feedback;
    int32_t period;  // in steps, 0 for "twice tone 2"
  };
  const Case cases[] = {{0xE0, true, 0x8000, 32},
                        {0xE5, true, 0x14002, 64},
                        {0xE6, true, 0x14002, 128},
                        {0x03, false, 0x8000, 0},
                        {0x07, false, 0x14002, 0}};
  for (const Case& c : cases) {
    PsgInit(kPsgClockNtsc, 44100);
    Tone(2, 0x40, 15);
    // Tone left tone 2's attenuation latched, so without this latch the data byte would change
    // that volume and not the noise control.
    if (!c.latch) PsgWrite(0xE0);
    // Spoiled after the set-up writes, so the values checked below can only come from the write
    // under test.
    PsgChip.NoiseShift = 0x1234;
    PsgChip.Output[3] = 0;
    PsgWrite(c.byte);
    EXPECT_EQ(PsgChip.NoiseShift, 0x0F35) << int(c.byte);
    EXPECT_EQ(PsgChip.Output[3], 1);
    EXPECT_EQ(PsgChip.NoiseFeedback, c.feedback);
    // Tone 2 has period 0x40, so noise that follows it gets 2 * 64 = 128 steps.
    const int32_t period = c.period ? PsgChip.Step * c.period : 2 * PsgChip.Period[2];
    EXPECT_EQ(PsgChip.Period[3], period) << int(c.byte);
  }
}

TEST_F(Psg, NoiseRateThreeFollowsTone2) {
  PsgWrite(0xE3);
  Tone(2, 0x100, 15);
  EXPECT_EQ(PsgChip.Period[3], 2 * PsgChip.Step * 0x100);
  // The period becomes 0x105, so the noise must move from 512 to 522 steps without a data byte.
  PsgWrite(0xC0 | 0x5);  // latch tone 2 low bits only
  EXPECT_EQ(PsgChip.Period[3], 2 * PsgChip.Period[2]);
  // Tone 1 does not drive the noise.
  Tone(1, 0x10, 15);
  EXPECT_EQ(PsgChip.Period[3], 2 * PsgChip.Period[2]);
}

TEST_F(Psg, SilentChipAddsNothing) {
  std::vector<int16_t> buf(735, 100);
  PsgRender(buf.data(), 735, 0);
  for (int16_t v : buf) ASSERT_EQ(v, 100);
}

TEST_F(Psg, ToneHasItsPitchAndLevel) {
  // Period 254 at 3579540 Hz: 3579540 / (32 * 254) = 440.4 Hz.
  Tone(0, 254, 0);
  std::vector<int16_t> buf = Render(44100);
  int rising = 0;
  int16_t hi = 0;
  for (size_t i = 1; i < buf.size(); ++i) {
    // The render covers one second, so the count of rises is the frequency in Hz. A sample holding
    // an edge gets a partial level, hence a threshold near half of 6143.
    if (buf[i - 1] < 3000 && buf[i] >= 3000) ++rising;
    hi = std::max(hi, buf[i]);
  }
  EXPECT_NEAR(rising, 3579540.0 / (32 * 254), 2);
  EXPECT_EQ(hi, 6143 * 0x10000 >> 16);
  // The average over whole periods is half the amplitude.
  double sum = 0;
  for (int16_t v : buf) sum += v;
  EXPECT_NEAR(sum / buf.size(), 6143 / 2.0, 30);
}

TEST_F(Psg, FourLoudChannelsClamp) {
  for (int c = 0; c < 3; ++c) Tone(c, 0x3FF, 0);
  PsgWrite(0xF0);  // noise attenuation 0
  // All outputs high from the start of the first sample.
  for (int i = 0; i < 4; ++i) {
    PsgChip.Output[i] = 1;
    // Half a wave of 50 samples remains, so no output flips during the four rendered. The sum
    // would be 4 * 6143 = 24572, above the limit of 18431.
    PsgChip.Count[i] = 50 * 0x10000;
  }
  std::vector<int16_t> buf = Render(4, 1);
  for (int16_t v : buf) EXPECT_EQ(v, 18431);  // both halves of every pair alike
}

TEST_F(Psg, ZeroPeriodFromAStateFileDoesNotStall) {
  Tone(0, 10, 0);
  // Set directly because PsgWrite turns period 0 into 1. The render must replace such values
  // itself, since edges zero or negative time apart would never carry it through a sample.
  PsgChip.Period[0] = 0;
  PsgChip.Period[3] = -5;
  std::vector<int16_t> buf = Render(100);
  EXPECT_GT(PsgChip.Period[0], 0);
  EXPECT_GT(PsgChip.Period[3], 0);
}

}  // namespace
