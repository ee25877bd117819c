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
constexpr int kPerFrame = 882;  // the cartridge's header gives a 50 Hz machine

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
    CoreOptions = 0xFFFFFFFFu & ~static_cast<uint32_t>(OptFastRender);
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
    std::vector<int16_t> all, frame(2 * kPerFrame);
    while (frameNo_ < last) {
      ++frameNo_;
      std::fill(frame.begin(), frame.end(), 0x5555);  // the core clears it
      SoundBuffer = frame.data();
      CoreFrame();
      SoundBuffer = nullptr;
      if (frameNo_ >= first) all.insert(all.end(), frame.begin(), frame.end());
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
  EXPECT_EQ(*std::max_element(fm.begin(), fm.end()), 8168);
  EXPECT_NEAR(mean, 6143 / 2.0, 60);
  // Panned left: the right side holds no trace of the FM channel.
  EXPECT_GT(Magnitude(fm, fmHz), 7000);
  EXPECT_LT(Magnitude(psg, fmHz), 50);

  // Keyed off: silence, to the last sample.
  const std::vector<int16_t> quiet = Frames(60, 64);
  for (size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(quiet[i], 0) << i;

  // The DAC ramp: one step per scan line, the same on both sides. The horizontal interrupt
  // comes as the V counter moves into each of lines 0-224: the one at 0xE0 (the end of line
  // 223) writes the last step, which holds through the blanking; the next, in the frame's last
  // line, writes the first step again after the vertical interrupt cleared the count.
  const std::vector<int16_t> ramp = Frames(68, 68);
  std::set<int16_t> steps;
  const size_t line1 = 3;      // three samples for line 0 at 882 samples over 313 lines
  const size_t line224 = 632;  // the first sample of line 224
  const size_t lastLine = kPerFrame - 3;
  for (size_t k = 0; k < kPerFrame; ++k) {
    ASSERT_EQ(ramp[2 * k], ramp[2 * k + 1]) << k;
    ASSERT_EQ(ramp[2 * k] % 64, 0) << k;
    if (k > line1 && k < lastLine) {
      ASSERT_GE(ramp[2 * k], ramp[2 * (k - 1)]) << k;
    }
    steps.insert(ramp[2 * k]);
  }
  EXPECT_EQ(ramp[2 * line224] / 64 + 128, 225);
  EXPECT_EQ(ramp[2 * (kPerFrame - 1)] / 64 + 128, 1);
  EXPECT_GE(steps.size(), 200u);
  // Lines 0 and 1 step on from the step of the frame's last line.
  EXPECT_EQ(ramp[0] / 64 + 128, 2);
  EXPECT_EQ(ramp[2 * line1] / 64 + 128, 3);
  EXPECT_EQ(ramp[2 * (line224 - 1)] / 64 + 128, 225);  // line 223 writes 225
}

}  // namespace
