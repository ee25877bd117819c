// The FM engine: envelopes, operator networks, pitch, LFO, panning and clamping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fm_test_util.h"
#include "tone_measure.h"

namespace {

using namespace fmtest;

// fn 1083 at block 4 is 440.1 Hz at the NTSC clock.
constexpr uint32_t kFn440 = 1083;
constexpr double k440 = 1083 * 16 * (7670442.0 / 144) / 2097152;

class FmEngine : public ::testing::Test {
 protected:
  void SetUp() override { FmInit(kFmClockNtsc, 44100); }

  // One envelope tick for channel 1, as the render makes it.
  static void Tick() {
    FmChip.EnvCounter += 1;
    FmAdvanceEnvelopes(&FmChip.Channels[0]);
  }
};

TEST_F(FmEngine, EnvelopeRunsThroughItsPhases) {
  FmOperator& op = FmChip.Channels[0].Operators[3];  // operator 4
  Reg(0, 0x5C, 31);                                  // attack rate 31: index 94, instant
  Reg(0, 0x6C, 31);                                  // decay 1 rate 31: 8 a tick
  Reg(0, 0x7C, 31);                                  // decay 2 rate 31
  Reg(0, 0x8C, 0xEF);                                // sustain level 14 (448), release 15
  Reg(0, 0x4C, 10);
  KeyOn(0, 8);
  EXPECT_EQ(op.EnvPhase, kEnvAttack);
  Tick();
  EXPECT_EQ(op.EnvLevel, 0);
  EXPECT_EQ(op.EnvPhase, kEnvDecay);
  EXPECT_EQ(op.EnvOut, 80);  // level plus total level * 8
  for (int i = 0; i < 55; ++i) Tick();
  EXPECT_EQ(op.EnvPhase, kEnvDecay);
  Tick();  // 56 * 8 = 448
  EXPECT_EQ(op.EnvPhase, kEnvSustain);
  for (int i = 0; i < 100; ++i) Tick();
  EXPECT_EQ(op.EnvLevel, 1023);  // held at silence, still in the sustain phase
  EXPECT_EQ(op.EnvPhase, kEnvSustain);
  KeyOff(0);
  EXPECT_EQ(op.EnvPhase, kEnvRelease);
  Tick();
  EXPECT_EQ(op.EnvPhase, kEnvOff);
}

TEST_F(FmEngine, AttackCurveAndZeroRates) {
  FmOperator& op = FmChip.Channels[0].Operators[0];
  Reg(0, 0x50, 0);  // attack rate 0: never moves
  KeyOn(0, 1);
  for (int i = 0; i < 5000; ++i) Tick();
  EXPECT_EQ(op.EnvLevel, 1023);
  EXPECT_EQ(op.EnvPhase, kEnvAttack);

  Reg(0, 0x50, 24);  // index 80: row 4, a step every tick, shrinking with the level
  Reg(0, 0x60, 0);   // decay rate 0; with sustain level 0 the decay ends at once
  int ticks = 0;
  int32_t last = op.EnvLevel;
  while (op.EnvPhase == kEnvAttack && ticks < 1000) {
    Tick();
    ++ticks;
    EXPECT_LT(op.EnvLevel, last);
    last = op.EnvLevel;
  }
  EXPECT_EQ(op.EnvLevel, 0);
  EXPECT_GT(ticks, 10);
  for (int i = 0; i < 5000; ++i) Tick();
  EXPECT_EQ(op.EnvLevel, 0);
  EXPECT_EQ(op.EnvPhase, kEnvSustain);  // and a second decay rate of 0 holds the level
}

TEST_F(FmEngine, TotalLevelChangeIsHeardFromTheNextTick) {
  Voice(0, 7, 8, kFn440, 4);
  Reg(0, 0x7C, 1);  // a second decay so slow that its steps are seldom due
  KeyOn(0, 8);
  std::vector<int16_t> loud = Render(4410);
  EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 8168);
  Reg(0, 0x4C, 0x7F);  // operator 4 to the quietest level: below hearing
  std::vector<int16_t> quiet = Render(4410);
  for (size_t i = 8; i < quiet.size(); ++i) ASSERT_EQ(quiet[i], 0) << i;
  Reg(0, 0x4C, 0x10);  // and back up, 12 dB down
  std::vector<int16_t> back = Render(4410);
  const int16_t peak = *std::max_element(back.begin() + 8, back.end());
  EXPECT_LE(peak, FmExpTable[0x10 * 8 * 8]);
  EXPECT_GT(peak, FmExpTable[0x10 * 8 * 8 + 64]);
}

TEST_F(FmEngine, SineAtTheProgrammedPitch) {
  struct Case {
    int multiple;
    double factor;
  };
  // Multiple 0 is half the base frequency.
  for (Case c : {Case{0, 0.5}, Case{1, 1.0}, Case{3, 3.0}}) {
    FmInit(kFmClockNtsc, 44100);
    Voice(0, 7, 8, kFn440, 4, 0, c.multiple);
    KeyOn(0, 8);
    std::vector<int16_t> buf = Render(44100);
    EXPECT_NEAR(Pitch(buf, 44100), k440 * c.factor, k440 * c.factor * 0.01) << c.multiple;
    EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 8168);
  }
}

// Which operators are heard directly in each algorithm (bit n-1 for operator n).
struct AlgorithmCase {
  int algorithm;
  int carriers;
};

class FmAlgorithms : public FmEngine, public ::testing::WithParamInterface<AlgorithmCase> {};

TEST_P(FmAlgorithms, OnlyCarriersReachTheOutput) {
  const AlgorithmCase c = GetParam();
  for (int n = 1; n <= 4; ++n) {
    FmInit(kFmClockNtsc, 44100);
    Voice(0, c.algorithm, 1 << (n - 1), kFn440, 4);
    KeyOn(0);
    std::vector<int16_t> buf = Render(2000);
    const int16_t peak = *std::max_element(buf.begin(), buf.end());
    if (c.carriers & (1 << (n - 1))) {
      EXPECT_EQ(peak, 8168) << "operator " << n;
    } else {
      EXPECT_EQ(peak, 0) << "operator " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, FmAlgorithms,
                         ::testing::Values(AlgorithmCase{0, 8}, AlgorithmCase{1, 8},
                                           AlgorithmCase{2, 8}, AlgorithmCase{3, 8},
                                           AlgorithmCase{4, 0xA}, AlgorithmCase{5, 0xE},
                                           AlgorithmCase{6, 0xE}, AlgorithmCase{7, 0xF}));

// Energy at harmonic h of a 440 Hz tone, by a single DFT bin over 44100 samples.
double Harmonic(const std::vector<int16_t>& buf, double freq) {
  return ToneBin(buf, freq, 44100.0);
}

TEST_F(FmEngine, FeedbackAddsHarmonicsOnlyWhenSet) {
  Voice(0, 7, 1, kFn440, 4, 0);
  KeyOn(0, 1);
  std::vector<int16_t> pure = Render(44100);
  FmInit(kFmClockNtsc, 44100);
  Voice(0, 7, 1, kFn440, 4, 6);
  KeyOn(0, 1);
  std::vector<int16_t> rich = Render(44100);
  EXPECT_LT(Harmonic(pure, 2 * k440), 20);
  EXPECT_GT(Harmonic(rich, 2 * k440), 400);
  EXPECT_GT(Harmonic(rich, k440), 1000);  // the fundamental stays
}

TEST_F(FmEngine, ModulatorChangesTheCarriersSpectrum) {
  Voice(0, 0, 0xF, kFn440, 4);  // 1 -> 2 -> 3 -> 4
  KeyOn(0);
  std::vector<int16_t> buf = Render(44100);
  EXPECT_GT(Harmonic(buf, 2 * k440) + Harmonic(buf, 3 * k440), 200);
}

TEST_F(FmEngine, StereoPanningAndMono) {
  Voice(0, 7, 8, kFn440, 4);
  Voice(1, 7, 8, kFn440, 5);
  Voice(2, 7, 8, kFn440, 6);
  Reg(0, 0xB4, 0x80);  // channel 1 left
  Reg(0, 0xB5, 0x40);  // channel 2 right
  Reg(0, 0xB6, 0x00);  // channel 3 nowhere
  for (int c = 0; c < 3; ++c) KeyOn(c, 8);
  std::vector<int16_t> st = Render(44100, 1);
  EXPECT_NEAR(Pitch(st, 44100, 2, 0), k440, k440 * 0.01);
  EXPECT_NEAR(Pitch(st, 44100, 2, 1), 2 * k440, 2 * k440 * 0.01);
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < st.size(); i += 2) {
    left.push_back(st[i]);
    right.push_back(st[i + 1]);
  }
  EXPECT_LT(Harmonic(left, 2 * k440), 20);
  EXPECT_LT(Harmonic(right, k440), 20);
  EXPECT_LT(Harmonic(left, 4 * k440) + Harmonic(right, 4 * k440), 20);  // channel 3
  EXPECT_GT(Harmonic(left, k440), 2000);

  // Mono ignores the pan bits: channel 3 is heard.
  FmInit(kFmClockNtsc, 44100);
  Voice(2, 7, 8, kFn440, 5);
  Reg(0, 0xB6, 0x00);
  KeyOn(2, 8);
  std::vector<int16_t> mono = Render(4410);
  EXPECT_EQ(*std::max_element(mono.begin(), mono.end()), 8168);
}

TEST_F(FmEngine, SixLoudChannelsClampWithoutWrapping) {
  for (int c = 0; c < 6; ++c) {
    Voice(c, 7, 0xF, kFn440, 4);
    KeyOn(c);
  }
  std::vector<int16_t> buf = Render(4410);
  EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 32767);
  EXPECT_EQ(*std::min_element(buf.begin(), buf.end()), -32768);
  // A clamped run never flips sign from one sample to the next.
  for (size_t i = 1; i < buf.size(); ++i) {
    ASSERT_LT(std::abs(buf[i] - buf[i - 1]), 30000) << i;
  }
  // What was already in the buffer counts towards the clamp.
  std::vector<int16_t> base(2 * 100, -30000);
  FmInit(kFmClockNtsc, 44100);
  Voice(0, 7, 8, kFn440, 4);
  KeyOn(0, 8);
  FmRender(base.data(), 100, 1);
  EXPECT_EQ(*std::min_element(base.begin(), base.end()), -32768);
}

TEST_F(FmEngine, DacSilencesChannelSixButItsEnvelopesRun) {
  Voice(5, 7, 8, kFn440, 4);
  Reg(0, 0x2B, 0x80);
  KeyOn(5, 8);
  std::vector<int16_t> buf = Render(4410);
  EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 0);
  const FmOperator& op = FmChip.Channels[5].Operators[3];
  EXPECT_EQ(op.EnvLevel, 0);
  EXPECT_EQ(op.Phase, 0u);  // phases stand still
  Reg(0, 0x2B, 0x00);
  buf = Render(4410);
  EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 8168);
}

TEST_F(FmEngine, LfoDrivesTremoloAndVibratoOnlyWhenOn) {
  auto setup = [](uint32_t lfo) {
    FmInit(kFmClockNtsc, 44100);
    Voice(0, 7, 8, kFn440, 4);
    Reg(0, 0x6C, 0x80);                // tremolo enabled on operator 4
    Reg(0, 0xB4, 0xC0 | 0x30 | 0x07);  // deepest tremolo and vibrato
    Reg(0, 0x22, lfo);
    KeyOn(0, 8);
  };
  setup(0x07);  // LFO off, depths set
  std::vector<int16_t> off = Render(44100);
  FmInit(kFmClockNtsc, 44100);
  Voice(0, 7, 8, kFn440, 4);
  KeyOn(0, 8);
  EXPECT_EQ(off, Render(44100));

  setup(0x08);  // LFO on at its slowest rate, about 3.8 Hz
  std::vector<int16_t> on = Render(44100);
  // Tremolo: the peak level of each 10 ms window varies.
  int16_t lo = 32767, hi = 0;
  for (size_t w = 0; w + 441 <= on.size(); w += 441) {
    int16_t peak = *std::max_element(on.begin() + w, on.begin() + w + 441);
    lo = std::min(lo, peak);
    hi = std::max(hi, peak);
  }
  EXPECT_EQ(hi, 8168);
  EXPECT_LT(lo, 8168 / 2);
  // Vibrato: the same average pitch, but the period swings with the LFO.
  EXPECT_NEAR(Pitch(on, 44100), k440, k440 * 0.02);
  auto periodSwing = [](const std::vector<int16_t>& buf) {
    // Longest and shortest spacing of 10 upward crossings, in samples.
    std::vector<size_t> up;
    for (size_t i = 1; i < buf.size(); ++i) {
      if (buf[i - 1] < 0 && buf[i] >= 0) up.push_back(i);
    }
    size_t shortest = SIZE_MAX, longest = 0;
    for (size_t i = 10; i < up.size(); ++i) {
      shortest = std::min(shortest, up[i] - up[i - 10]);
      longest = std::max(longest, up[i] - up[i - 10]);
    }
    return static_cast<double>(longest) / shortest;
  };
  EXPECT_LT(periodSwing(off), 1.01);
  EXPECT_GT(periodSwing(on), 1.04);
}

}  // namespace
