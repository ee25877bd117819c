// The frame's sound: DAC samples placed per line, the end-of-frame mix, the core's set-up.
#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "fm_test_util.h"
#include "sound/mixer.h"
#include "sound/psg.h"

namespace {

using namespace fmtest;

// Drives the sound chips through register writes and checks the samples left in a local vector.
// Setup chooses rate, region and channel layout, and CoreSoundSetup turns them into
// SamplesPerFrame, LinesPerFrame and the routine in SoundLineHook. RunLines calls that hook line
// by line to place the DAC values, and SoundFrameRender then adds the PSG and FM to them. The
// state is global, so Setup must precede RunLines, and SoundBuffer is unbound again before its
// vector goes away.
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
    SoundBuffer = nullptr;
  }
  void TearDown() override {
    SoundBuffer = nullptr;
    CoreOptions = 0xFFFFFFFFu;
  }

  void Setup(uint32_t rate, bool pal, bool stereo) {
    SampleRate = rate;
    Machine.Misc.Pal = pal ? 1 : 0;
    CoreOptions = stereo ? 0xFFFFFFFFu : ~static_cast<uint32_t>(OptStereo);
    // Comes last because the rate, region and options set above decide the frame's size and the
    // line routine.
    CoreSoundSetup(CoreOptions);
  }

  // Runs the line hook over lines [0, lines) into a buffer with a canary tail; returns it.
  std::vector<int16_t> RunLines(int lines, int16_t fill) {
    const int width = (CoreOptions & OptStereo) ? 2 : 1;
    // The 16 values past the frame keep the fill unless the hook runs over, so the fill must
    // differ from the DAC sample being written.
    std::vector<int16_t> buf(SamplesPerFrame * width + 16, fill);
    SoundBuffer = buf.data();
    for (int y = 0; y < lines; ++y) SoundLineHook(y);
    SoundBuffer = nullptr;
    return buf;
  }
};

// The expected count is the rate over 60 (NTSC) or 50 (PAL), cut down to a whole number: 11025
// gives 183 from 183.75 and 220 from 220.5.
struct RateCase {
  uint32_t rate;
  bool pal;
  uint32_t samples;
};

// Mixer already derives from ::testing::Test, so the parameter comes from the interface class;
// TestWithParam would bring in a second Test base.
class MixerRates : public Mixer, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MixerRates, DacFillsExactlyTheFramesSamples) {
  const RateCase c = GetParam();
  for (bool stereo : {false, true}) {
    Setup(c.rate, c.pal, stereo);
    EXPECT_EQ(SamplesPerFrame, c.samples);
    EXPECT_EQ(LinesPerFrame, c.pal ? 312u : 262u);
    // Dense means more samples than lines, so a line may need several: 22050 Hz NTSC has 367 for
    // 262 lines, while 11025 Hz PAL has 220 for 312 and is sparse.
    const bool dense = c.samples > LinesPerFrame;
    const SoundLineFn expected = dense ? (stereo ? SoundDacDenseStereo : SoundDacDenseMono)
                                       : (stereo ? SoundDacSparseStereo : SoundDacSparseMono);
    EXPECT_EQ(SoundLineHook, expected);

    Reg(0, 0x2B, 0x80);
    Reg(0, 0x2A, 0x90);  // (0x90 - 128) * 64 = 1024
    std::vector<int16_t> buf = RunLines(static_cast<int>(LinesPerFrame), 7);
    const size_t values = c.samples * (stereo ? 2 : 1);
    for (size_t i = 0; i < values; ++i) ASSERT_EQ(buf[i], 1024) << c.rate << " " << i;
    for (size_t i = values; i < buf.size(); ++i) ASSERT_EQ(buf[i], 7) << "past the frame";
  }
}

INSTANTIATE_TEST_SUITE_P(AllRates, MixerRates,
                         // The first frame's samples: what 262 lines at 53,693,175 Hz or the
                         // fast loop's 312 at 53,203,424 Hz hold, 3,420 master cycles a line.
                         ::testing::Values(RateCase{8000, false, 133}, RateCase{8000, true, 160},
                                           RateCase{11025, false, 183}, RateCase{11025, true, 221},
                                           RateCase{22050, false, 367}, RateCase{22050, true, 442},
                                           RateCase{32000, false, 534}, RateCase{32000, true, 641},
                                           RateCase{44100, false, 735},
                                           RateCase{44100, true, 884}));

TEST_F(Mixer, DacOffStoresNothing) {
  for (uint32_t rate : {8000u, 44100u}) {
    Setup(rate, false, true);
    std::vector<int16_t> buf = RunLines(262, 7);
    for (int16_t v : buf) ASSERT_EQ(v, 7) << rate;
  }
}

TEST_F(Mixer, DenseRoutineSpreadsAndTheLastLineFills) {
  Setup(22050, false, false);  // 367 samples over 262 lines
  Reg(0, 0x2B, 0x80);
  std::vector<int16_t> buf(367 + 4, 0);
  SoundBuffer = buf.data();
  int placed[262];
  for (int y = 0; y < 262; ++y) {
    Reg(0, 0x2A, static_cast<uint32_t>(y & 0xFF));  // the value current at each line
    int16_t* before = SoundWritePos;
    SoundLineHook(y);
    placed[y] = static_cast<int>(SoundWritePos - (y == 0 ? buf.data() : before));
  }
  EXPECT_EQ(placed[0], 2);
  int upToLast = 0;
  for (int y = 0; y < 261; ++y) {
    EXPECT_TRUE(placed[y] == 1 || placed[y] == 2) << y;
    upToLast += placed[y];
  }
  // With one or two samples a line, 366 over 261 lines means 105 lines place two and 156 place
  // one; the last line supplies sample 367.
  EXPECT_EQ(upToLast, 366);
  EXPECT_EQ(placed[261], 1);
  EXPECT_EQ(buf[0], (0 - 128) * 64);
  EXPECT_EQ(buf[366], ((261 & 0xFF) - 128) * 64);
  EXPECT_EQ(buf[367], 0);
  SoundBuffer = nullptr;

  // Lines stepped no further than 200: the tail holds no DAC samples.
  std::vector<int16_t> early = RunLines(200, 0);
  // The DAC register still holds 5 from the loop above, so a placed sample is -7872 and a 0 can
  // only be the untouched fill.
  EXPECT_EQ(early[366], 0);
  EXPECT_NE(early[0], 0);
}

TEST_F(Mixer, NoRateOverrunsTheFrame) {
  // The line spreading stays within the frame for every rate the settings accept.
  for (uint32_t rate = 4000; rate <= 192000; rate += 997) {
    for (bool pal : {false, true}) {
      Setup(rate, pal, false);
      Reg(0, 0x2B, 0x80);
      Reg(0, 0x2A, 0xFF);
      std::vector<int16_t> buf = RunLines(static_cast<int>(LinesPerFrame), 1);
      // The DAC sample here is (255 - 128) * 64 = 8128, so a stray write cannot pass for the fill
      // of 1.
      for (size_t i = SamplesPerFrame; i < buf.size(); ++i) ASSERT_EQ(buf[i], 1) << rate;
    }
  }
}

TEST_F(Mixer, FrameRenderAddsPsgThenFm) {
  Setup(44100, false, true);
  // PSG tone 0 loud and always high; FM channel 1 left only.
  PsgWrite(0x80 | 1);
  PsgWrite(0x90);
  // Algorithm 7 with mask 8 leaves operator 4 as the one audible operator.
  Voice(0, 7, 8, 1083, 4);
  Reg(0, 0xB4, 0x80);
  KeyOn(0, 8);
  Reg(0, 0x2B, 0x80);
  Reg(0, 0x2A, 0xFF);
  std::vector<int16_t> buf = RunLines(262, 0);
  SoundBuffer = buf.data();
  SoundFrameRender();
  SoundBuffer = nullptr;
  // Right holds the DAC plus the PSG; left has the FM channel on top.
  bool differs = false;
  for (int k = 0; k < 735; ++k) {
    const int right = buf[2 * k + 1];
    ASSERT_GE(right, 8128) << k;
    ASSERT_LE(right, 8128 + 6143) << k;
    // One differing pair is enough, since the FM wave can be 0 at some samples and leave both
    // sides equal there.
    if (buf[2 * k] != right) differs = true;
  }
  EXPECT_TRUE(differs);

  // With the options off, nothing is added.
  CoreOptions &= ~static_cast<uint32_t>(OptFm | OptPsg);
  std::vector<int16_t> quiet(2 * 735, 5);
  SoundBuffer = quiet.data();
  SoundFrameRender();
  SoundBuffer = nullptr;
  for (int16_t v : quiet) ASSERT_EQ(v, 5);
}

}  // namespace
