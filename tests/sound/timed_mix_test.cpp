// The accurate loop's mix: frames that give exactly the samples their length holds, the PSG
// band-limited through the resampler, and the "sound" block that continues a run bit for bit.
#include "sound/timed_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "core/state_buffer.h"
#include "sound/fm.h"
#include "sound/psg.h"
#include "sound/psg_chip.h"
#include "tone_measure.h"

namespace {

constexpr int32_t kNtscFrameMclk = 262 * 3420;

// Over many frames the counts add up to what the whole time holds, at every rate the settings
// offer, NTSC and PAL, for the accurate loop's lines and the fast loop's; no frame is more than
// one sample off its share.
TEST(SoundFrames, CountsSumExactlyToTheRealRate) {
  struct Region {
    uint8_t pal;
    uint32_t lines;
    uint64_t mclk;
  };
  const Region regions[] = {{0, 262, 53693175}, {1, 313, 53203424}, {1, 312, 53203424}};
  const uint32_t saved = SampleRate;
  for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u}) {
    for (const Region& r : regions) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << r.lines << " lines");
      Machine.Misc.Pal = r.pal;
      SampleRate = rate;
      SampleCarry = 0;
      const uint64_t perFrame = uint64_t{r.lines} * 3420 * rate;
      uint64_t total = 0;
      constexpr uint64_t kFrames = 30000;  // more than 8 minutes
      for (uint64_t f = 1; f <= kFrames; ++f) {
        const uint32_t n = SoundFrameSamples(r.lines, true);
        ASSERT_TRUE(n == perFrame / r.mclk || n == perFrame / r.mclk + 1) << f;
        ASSERT_LE(n, SoundFrameRoom(rate));
        total += n;
        ASSERT_EQ(total, f * perFrame / r.mclk) << f;
      }
    }
  }
  SampleRate = saved;
  Machine.Misc.Pal = 0;
}

class TimedMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOptions_ = CoreOptions;
    CoreOptions = OptPsg;  // the PSG alone
    Machine.Misc.Pal = 0;
    SampleRate = 44100;
    SampleCarry = 0;
    PsgInit(kPsgClockNtsc, 44100);
    PsgClockedReset();
    YmReset(SoundYm);
    TimedMixSetup(false, 44100, false);
  }
  void TearDown() override {
    TimedMixShutdown();
    CoreOptions = savedOptions_;
  }
  // One NTSC frame's mono samples, with `writes` (master cycle, byte) reaching the PSG in it.
  static std::vector<int16_t> Frame(const std::vector<std::pair<int32_t, uint8_t>>& writes = {}) {
    for (const auto& [mclk, value] : writes) SoundPsgWrite(mclk, value);
    const uint32_t n = SoundFrameSamples(262, true);
    std::vector<int16_t> out(n);
    TimedMixFrame(kNtscFrameMclk, out.data(), n, false);
    return out;
  }
  static std::vector<double> Frames(int count) {
    std::vector<double> all;
    for (int i = 0; i < count; ++i) {
      for (int16_t v : Frame()) all.push_back(v);
    }
    return all;
  }
  static double Rms(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s / v.size());
  }
  static void Tone(int period, int attenuation) {
    SoundPsgWrite(0, static_cast<uint8_t>(0x80 | (period & 0x0F)));
    SoundPsgWrite(0, static_cast<uint8_t>((period >> 4) & 0x3F));
    SoundPsgWrite(0, static_cast<uint8_t>(0x90 | attenuation));
  }
  uint32_t savedOptions_ = 0;
};

// A square below the output's Nyquist frequency comes out at its pitch and level, coupled about
// 0; one whose every harmonic lies above it leaves almost nothing, where a PSG rendered at the
// output rate folds it back.
TEST_F(TimedMixTest, ThePsgIsBandLimited) {
  Tone(127, 0);  // 3,579,545 / (32 * 127) = 880.8 Hz
  Frames(10);    // the coupling settles
  const std::vector<double> low = Frames(30);
  const double hz = 3579545.0 / (32 * 127);
  // The fundamental of a square that swings 2 * 0.27 * 8192: 2 / pi of that swing.
  EXPECT_NEAR(2 * ToneBin(low, hz, 44100), 2 / M_PI * 2 * 0.27 * 8192, 2816 * 0.02);
  double mean = 0;
  for (double x : low) mean += x;
  EXPECT_NEAR(mean / low.size(), 0, 5);

  Tone(3, 0);  // 37.3 kHz: no harmonic below 22.05 kHz
  Frames(10);
  const std::vector<double> high = Frames(30);
  EXPECT_LT(Rms(high), 8192 * 0.27 * 1e-3) << "below -60 dB of the square's level";
}

// Writes land at their master cycle: the same write half a frame later moves the tone's start
// by half a frame of samples.
TEST_F(TimedMixTest, WritesActAtTheirMasterCycle) {
  auto start = [&](int32_t mclk) {
    SetUp();
    Frame();
    const std::vector<int16_t> f = Frame({{mclk, 0x80 | 1}, {mclk, 0x00}, {mclk, 0x90}});
    for (size_t i = 0; i < f.size(); ++i)
      if (std::abs(f[i]) > 1000) return static_cast<double>(i);
    return -1.0;
  };
  const double early = start(1000), late = start(1000 + kNtscFrameMclk / 2);
  ASSERT_GE(early, 0);
  ASSERT_GE(late, 0);
  EXPECT_NEAR(late - early, 44100.0 * (kNtscFrameMclk / 2) / 53693175, 1.0);
}

// The "sound" block saved and loaded at every frame for thousands of frames, a note changing
// its pitch and volume mid-frame now and then, gives the samples of the run that never stopped.
TEST_F(TimedMixTest, StateLoadedEveryFrameContinuesBitForBit) {
  auto script = [](int f) -> std::vector<std::pair<int32_t, uint8_t>> {
    if (f % 37 == 0) return {{1234 * (f % 600), uint8_t(0x80 | (f & 15))}, {4000, uint8_t(f & 63)}};
    if (f % 11 == 0) return {{5000 * (f % 150), uint8_t(0x90 | (f & 15))}};
    if (f % 53 == 0) return {{3000, uint8_t(0xE4 | (f & 3))}, {3100, 0xF2}};
    return {};
  };
  std::vector<int16_t> whole;
  for (int f = 0; f < 3000; ++f) {
    for (int16_t v : Frame(script(f))) whole.push_back(v);
  }
  SetUp();
  std::vector<int16_t> resumed;
  std::vector<uint8_t> block(SoundStateSize());
  for (int f = 0; f < 3000; ++f) {
    StateWriter out(block);
    SoundStateSave(out);
    ASSERT_FALSE(out.Failed());
    ASSERT_EQ(out.Size(), block.size());
    // Another state in between, so that nothing the load does not set survives.
    PsgClockedReset();
    TimedMixSetup(false, 44100, false);
    StateReader in(block);
    ASSERT_TRUE(SoundStateLoad(in)) << f;
    for (int16_t v : Frame(script(f))) resumed.push_back(v);
  }
  ASSERT_EQ(resumed.size(), whole.size());
  size_t differ = 0;
  for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != resumed[i];
  EXPECT_EQ(differ, 0u);
  double energy = 0;
  for (int16_t v : whole) energy += std::abs(v);
  EXPECT_GT(energy, 1e6) << "the run made sound";
}

// A state saved in the middle of a run with both chips sounding, a note on each and register
// writes mid-frame, and loaded into a mix that has run on elsewhere, goes on with the samples
// of the run that never stopped, bit for bit: stereo at 44.1 kHz and mono at 22.05 kHz (the
// resampler's two quality levels).
TEST_F(TimedMixTest, AStateSavedMidStreamGoesOnBitForBitAtTwoRates) {
  struct Case {
    uint32_t rate;
    bool stereo;
  };
  for (const Case& c : {Case{44100, true}, Case{22050, false}}) {
    SCOPED_TRACE(c.rate);
    CoreOptions = OptFm | OptPsg;
    SampleRate = c.rate;
    SampleCarry = 0;
    PsgClockedReset();
    SoundFmReset(0);
    TimedMixSetup(false, c.rate, c.stereo);
    const uint32_t ch = c.stereo ? 2 : 1;
    auto frame = [&](int f) {
      // An FM note set up over the first frames, then its pitch and the PSG's moving mid-frame.
      const uint8_t setup[][2] = {{0xB0, 0x32}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x20},
                                  {0x4C, 0x00}, {0x50, 0x1F}, {0x5C, 0x1F}, {0x3C, 0x01},
                                  {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
      if (f < 11) {
        SoundFmWrite(500, 0, setup[f][0]);
        SoundFmWrite(520, 1, setup[f][1]);
      } else if (f % 3 == 0) {
        SoundFmWrite(1000 * (f % 700), 0, 0xA0);
        SoundFmWrite(1000 * (f % 700) + 20, 1, static_cast<uint8_t>(0x40 + 7 * f));
      }
      if (f % 4 == 1) Tone(100 + 9 * (f % 40), f % 5);
      const uint32_t n = SoundFrameSamples(262, true);
      std::vector<int16_t> out(n * ch);
      TimedMixFrame(kNtscFrameMclk, out.data(), n, false);
      return out;
    };
    for (int f = 0; f < 30; ++f) frame(f);
    std::vector<uint8_t> block(SoundStateSize());
    StateWriter out(block);
    SoundStateSave(out);
    ASSERT_FALSE(out.Failed());
    // The fast loop's engine, which a whole state brings back from its own block first.
    const FmChipState engine = FmChip;
    std::vector<int16_t> whole, resumed;
    for (int f = 30; f < 60; ++f) {
      for (int16_t v : frame(f)) whole.push_back(v);
    }
    // Elsewhere: a fresh mix run on with other notes, then the state.
    TimedMixSetup(false, c.rate, c.stereo);
    for (int f = 100; f < 105; ++f) frame(f);
    FmChip = engine;
    StateReader in(block);
    ASSERT_TRUE(SoundStateLoad(in));
    for (int f = 30; f < 60; ++f) {
      for (int16_t v : frame(f)) resumed.push_back(v);
    }
    ASSERT_EQ(resumed.size(), whole.size());
    EXPECT_TRUE(resumed == whole);
    double energy = 0;
    for (int16_t v : whole) energy += std::abs(v);
    EXPECT_GT(energy / whole.size(), 300) << "both chips sounded";
  }
}

// A block made for another output rate leaves the mix fresh but still brings back the chip.
TEST_F(TimedMixTest, ABlockForAnotherRateLoadsTheChipOnly) {
  Tone(200, 3);
  Frames(3);
  std::vector<uint8_t> block(SoundStateSize());
  StateWriter out(block);
  SoundStateSave(out);
  TimedMixSetup(false, 22050, false);
  PsgClockedReset();
  StateReader in(block);
  EXPECT_TRUE(SoundStateLoad(in));
  EXPECT_EQ(PsgClocked.Tone[0], 200);
  EXPECT_EQ(PsgClocked.Attenuation[0], 3);
  EXPECT_EQ(TimedMix.FmSample, 0) << "the mix starts afresh";
  // Damaged bytes are refused.
  block[0] ^= 0xFF;
  StateReader bad(block);
  EXPECT_FALSE(SoundStateLoad(bad));
}

}  // namespace

namespace {

// The FM:PSG ratio as the mix makes it: one YM2612 channel at full scale (a lone carrier at
// total level 0) peaks at 8192, and the PSG's square, at full volume, at 0.27 of that.
TEST_F(TimedMixTest, OneFmChannelAtFullScalePeaksAtTheMixsUnit) {
  CoreOptions = OptFm | OptPsg;
  SoundFmReset(0);
  TimedMixSetup(false, 44100, false);
  auto reg = [](uint8_t r, uint8_t v) {
    SoundFmWrite(0, 0, r);
    SoundFmWrite(0, 1, v);
    Frame();  // the writes reach their slots
  };
  reg(0xB0, 0x07);  // channel 1: algorithm 7, every operator a carrier
  reg(0xB4, 0xC0);
  for (uint8_t op : {0x00, 0x04, 0x08}) reg(0x40 + op, 0x7F);  // S1, S3, S2 silent
  reg(0x4C, 0x00);                                             // S4 at total level 0
  reg(0x5C, 0x1F);                                             // attack at once
  reg(0x3C, 0x01);                                             // multiple 1
  reg(0xA4, 0x22);                                             // block 4
  reg(0xA0, 0x69);                                             // fnum 0x269: 440 Hz
  reg(0x28, 0x80);                                             // key S4 on
  Frames(10);
  const std::vector<double> tone = Frames(30);
  double peak = 0;
  for (double x : tone) peak = std::max(peak, std::abs(x));
  EXPECT_NEAR(peak, 8192, 8192 * 0.03);
}

}  // namespace

namespace {

// The output filters take both sides of a stereo frame at once: a centred sound, so loud that
// it clips (six FM channels at full scale and the PSG), gives on each side the samples of the
// mono mix, with and without the Model 1 low-pass, and a damaged state's filters (NaN) give
// the same samples in both.
TEST_F(TimedMixTest, EachSideOfACentredSoundIsTheMonoMixClippedAlike) {
  struct Run {
    std::vector<int16_t> samples;
    uint32_t frames = 0;
  };
  auto run = [&](bool stereo, bool lowPass, bool nan) {
    CoreOptions = OptFm | OptPsg;
    SampleCarry = 0;
    PsgClockedReset();
    SoundFmReset(0);
    TimedMixSetup(false, 44100, stereo);
    const uint32_t ch = stereo ? 2 : 1;
    Run r;
    auto frame = [&] {
      const uint32_t n = SoundFrameSamples(262, true);
      std::vector<int16_t> out(n * ch);
      TimedMixFrame(kNtscFrameMclk, out.data(), n, lowPass);
      r.samples.insert(r.samples.end(), out.begin(), out.end());
      r.frames += n;
    };
    for (uint8_t part = 0; part < 2; ++part) {
      for (uint8_t c = 0; c < 3; ++c) {
        const uint8_t bytes[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x40, 0x00}, {0x44, 0x00},
                                    {0x48, 0x00}, {0x4C, 0x00}, {0x50, 0x1F}, {0x54, 0x1F},
                                    {0x58, 0x1F}, {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x69}};
        for (const auto& b : bytes) {
          SoundFmWrite(0, 2 * part, static_cast<uint8_t>(b[0] + c));
          SoundFmWrite(0, 2 * part + 1, b[1]);
          frame();
        }
      }
    }
    int32_t at = 0;
    for (uint8_t key : {0xF0, 0xF1, 0xF2, 0xF4, 0xF5, 0xF6}) {
      SoundFmWrite(at, 0, 0x28);
      SoundFmWrite(at + 100, 1, key);
      at += 5000;  // past the byte's busy time
    }
    Tone(60, 0);
    for (int f = 0; f < 20; ++f) frame();
    if (nan) {
      std::vector<uint8_t> block(SoundStateSize());
      StateWriter out(block);
      SoundStateSave(out);
      const double bad = std::nan("");
      // The mix's record follows the chips' blocks: its filters' state lies at its end.
      const size_t rec = static_cast<size_t>(
          std::search(block.begin(), block.end(), reinterpret_cast<const uint8_t*>(&TimedMix),
                      reinterpret_cast<const uint8_t*>(&TimedMix) + sizeof TimedMix) -
          block.begin());
      EXPECT_LT(rec, block.size());
      std::memcpy(block.data() + rec + offsetof(TimedMixState, DcOut), &bad, sizeof bad);
      std::memcpy(block.data() + rec + offsetof(TimedMixState, DcOut) + 8, &bad, sizeof bad);
      StateReader in(block);
      EXPECT_TRUE(SoundStateLoad(in));
    }
    for (int f = 0; f < 20; ++f) frame();
    return r;
  };
  for (const bool lowPass : {false, true}) {
    for (const bool nan : {false, true}) {
      SCOPED_TRACE(testing::Message() << "low-pass " << lowPass << ", NaN " << nan);
      const Run mono = run(false, lowPass, nan), stereo = run(true, lowPass, nan);
      ASSERT_EQ(mono.frames, stereo.frames);
      size_t clipped = 0;
      for (uint32_t i = 0; i < mono.frames; ++i) {
        ASSERT_EQ(stereo.samples[2 * i], mono.samples[i]) << i;
        ASSERT_EQ(stereo.samples[2 * i + 1], mono.samples[i]) << i;
        clipped += mono.samples[i] == 32767 || mono.samples[i] == -32768;
      }
      EXPECT_GT(clipped, 100u) << "the sound clips";
      if (nan) {
        EXPECT_EQ(mono.samples.back(), 0) << "the filters hold NaN";
      }
    }
  }
}

}  // namespace
