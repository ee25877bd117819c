// Real sound from a cartridge: the 68000 programs the FM chip and the PSG through the bus,
// the frames run on the accurate loop, and the samples of each frame are measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "tone_measure.h"

namespace {

constexpr int kRate = 44100;
// The cartridge's header gives a 50 Hz machine: a frame of 313 lines holds 887.29 samples, so
// frames give 887 or 888.
constexpr int kPerFrame = 887;
constexpr int kRoom = 888;

double UpwardCrossings(const std::vector<double>& v) {
  int n = 0;
  for (size_t i = 1; i < v.size(); ++i) n += v[i - 1] < 0 && v[i] >= 0;
  return n * static_cast<double>(kRate) / v.size();
}

// The amplitude of a sine at freq (twice the bin: half its energy lies at -freq).
double Magnitude(const std::vector<double>& v, double freq) {
  return 2 * ToneBin(v, freq, kRate);
}

class CartridgeSound : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu & ~static_cast<uint32_t>(OptFastRender | OptYm3438);
    SampleRate = kRate;
    SkipRender = 1;
    const std::string path = std::string(MORVEX_CART_DIR) + "/sound_tone.bin";
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size_), 0);
    ASSERT_EQ(CoreSetCartridge(image_, size_), 0);
    ASSERT_EQ(Machine.Misc.Pal, 1);
    ASSERT_EQ(SamplesPerFrame, static_cast<uint32_t>(kPerFrame));
  }
  void TearDown() override {
    SoundBuffer = nullptr;
    SkipRender = 0;
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }

  // Runs frames [first, last] (counted from 1) and returns their stereo samples.
  std::vector<int16_t> Frames(int first, int last) {
    std::vector<int16_t> all, frame(2 * kRoom);
    while (frameNo_ < last) {
      ++frameNo_;
      std::fill(frame.begin(), frame.end(), 0x5555);  // the core clears it
      SoundBuffer = frame.data();
      CoreFrame();
      SoundBuffer = nullptr;
      if (frameNo_ >= first)
        all.insert(all.end(), frame.begin(), frame.begin() + 2 * SamplesPerFrame);
    }
    return all;
  }

  uint16_t* image_ = nullptr;
  int32_t size_ = 0;
  int frameNo_ = 0;
};

TEST_F(CartridgeSound, ToneSilenceAndDacRamp) {
  // One second of the FM channel (left only) and the PSG tone (both sides).
  const std::vector<int16_t> tone = Frames(2, 51);
  std::vector<double> psg, fm;
  double mean = 0;
  for (size_t i = 0; i < tone.size(); i += 2) mean += tone[i + 1];
  mean /= tone.size() / 2;
  for (size_t i = 0; i < tone.size(); i += 2) {
    psg.push_back(tone[i + 1] - mean);
    fm.push_back(tone[i] - tone[i + 1]);
  }
  const double fmHz = 1083 * 16 * (7600489.0 / 144) / 2097152;  // 436.1 Hz
  const double psgHz = 3546894.0 / (32 * 127);                  // 872.8 Hz
  EXPECT_NEAR(UpwardCrossings(fm), fmHz, fmHz * 0.01);
  EXPECT_NEAR(UpwardCrossings(psg), psgHz, psgHz * 0.01);
  // The FM channel's full level (8192 in the mix) passes the resampler as it is, but for its
  // ringing and the YM2612's ladder, whose two halves differ by a few per cent.
  EXPECT_NEAR(*std::max_element(fm.begin(), fm.end()), 8192, 8192 * 0.03);
  // The output coupling takes the PSG's DC away: its square swings about 0, from 0 to twice
  // 0.27 of an FM channel's full scale (8192), so its fundamental is 2 / pi of that swing.
  EXPECT_NEAR(mean, 0, 60);
  EXPECT_NEAR(Magnitude(psg, psgHz), 2 / M_PI * 2 * 0.27 * 8192, 2816 * 0.05);
  // Panned left: the right side holds only the trace the YM2612's ladder leaks (its offset
  // steps with every channel's slot), more than 30 dB down.
  EXPECT_GT(Magnitude(fm, fmHz), 7000);
  EXPECT_LT(Magnitude(psg, fmHz), 7000 * 0.03);

  // Keyed off: silence, to the last sample.
  const std::vector<int16_t> quiet = Frames(60, 64);
  for (size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(quiet[i], 0) << i;

  // The DAC ramp: one step of 64 per scan line, the same on both sides. The horizontal interrupt
  // comes as the V counter moves into each of lines 0-224: the one at 0xE0 (the end of line
  // 223) writes the last step, which holds through the blanking; the next, in the frame's last
  // line, writes the first step again after the vertical interrupt cleared the count. The DAC's
  // writes reach the chip at their own master cycles and pass the resampler band-limited, a
  // little later than the frame's own time: a staircase that falls once, by 224 steps, near the
  // frame's start (the last line of the frame before) and rises through the rest.
  const std::vector<int16_t> ramp = Frames(68, 68);
  // A fall spreads, ringing, over the few samples the filter's reach takes: falling samples
  // closer than 8 samples to each other are one fall.
  int falls = 0, fall = 0, rises = 0;
  size_t lastFall = 0;
  for (size_t k = 0; k < ramp.size() / 2; ++k) {
    ASSERT_EQ(ramp[2 * k], ramp[2 * k + 1]) << k;
    if (k == 0) continue;
    const int d = ramp[2 * k] - ramp[2 * (k - 1)];
    if (d < -500) {
      if (falls == 0 || k > lastFall + 8) ++falls;
      fall += d;
      lastFall = k;
    }
    rises += d > 0;
  }
  EXPECT_EQ(falls, 1);
  EXPECT_LT(lastFall, 64u) << "near the frame's start";
  EXPECT_NEAR(-fall, 224 * 64, 224 * 64 * 0.1);
  EXPECT_GT(rises, kPerFrame / 2);
}

}  // namespace
