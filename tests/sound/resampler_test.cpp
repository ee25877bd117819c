// The output resampling: nothing above the output's Nyquist frequency folds back above the stop
// band, the position moves by the exact ratio, and a stream rebuilt from its saved position and
// kept samples gives what the one that never stopped gives, bit for bit, at every rate.
#include "sound/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/machine_clock.h"
#include "core/speed_ups.h"

namespace {

constexpr int32_t kPeriod = 1008;  // master cycles per FM sample

struct Region {
  uint32_t mclk;
  int64_t frameMclk;
};
constexpr Region kNtsc{kMclkHzNtsc, 262 * 3420};
constexpr Region kPal{kMclkHzPal, 313 * 3420};

// A stream set up as the mix sets it up, fed and taken a frame at a time.
struct FrameRun {
  ResampleStream s;
  Region region;
  uint32_t rate;
  int32_t channels;
  int64_t mclkDone = 0, outDone = 0, nativeDone = 0;
  FrameRun(Region r, uint32_t outRate, int32_t ch) : region(r), rate(outRate), channels(ch) {
    const int32_t ahead = ResampleLookahead(r.mclk, kPeriod, outRate);
    EXPECT_TRUE(ResampleSetup(s, ch, r.mclk, kPeriod, outRate,
                              (ahead + kPeriod - 1) / kPeriod * kPeriod));
  }
  ~FrameRun() { ResampleFree(s); }
  // The next frame's native sample count and output count.
  void Next(int32_t* native, int32_t* out) {
    mclkDone += region.frameMclk;
    const int64_t o = mclkDone * rate / region.mclk;
    *out = static_cast<int32_t>(o - outDone);
    outDone = o;
    const int64_t n = mclkDone / kPeriod;
    *native = static_cast<int32_t>(n - nativeDone);
    nativeDone = n;
  }
};

// The size of one frequency in a run of samples, Hann-windowed: a unit sine gives 1.
double Level(const std::vector<float>& v, double freq, double rate) {
  double re = 0, im = 0, w = 0;
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    const double h = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    const double a = 2 * M_PI * freq * i / rate;
    re += h * v[i] * std::cos(a);
    im += h * v[i] * std::sin(a);
    w += h;
  }
  return 2 * std::sqrt(re * re + im * im) / w;
}

// A unit sine at `hz` through the stream for a second and a half; the level of `measure` Hz in
// the last second of the output.
double ToneThrough(uint32_t rate, double hz, double measure) {
  FrameRun run(kNtsc, rate, 1);
  const double fmRate = static_cast<double>(kMclkHzNtsc) / kPeriod;
  std::vector<float> in, out, last;
  int64_t at = 0;
  for (int f = 0; f < 90; ++f) {
    int32_t native = 0, count = 0;
    run.Next(&native, &count);
    in.resize(native);
    for (int32_t i = 0; i < native; ++i) in[i] = static_cast<float>(std::sin(2 * M_PI * hz * (at + i) / fmRate));
    at += native;
    ResampleAppend(run.s, in.data(), native);
    out.resize(count);
    EXPECT_EQ(ResampleTake(run.s, out.data(), count), count);
    if (f >= 30) last.insert(last.end(), out.begin(), out.end());
  }
  return Level(last, measure, rate);
}

// A tone above the output's Nyquist frequency comes out, folded, below the stop band: at least
// 60 dB down from a tenth above the Nyquist frequency on at every rate, and from the Nyquist
// frequency itself below 32 kHz, where the fold would land in the audible band (at 32 kHz and
// up it lands in the band's top twentieth, and is held 40 dB down). A tone at half the Nyquist
// frequency passes within 0.3 dB.
TEST(Resampler, ToneAboveTheNyquistFrequencyStaysBelowTheStopBand) {
  struct Case {
    uint32_t rate;
    double ofNyquist;  // the tone, in the output's Nyquist frequency
    double atMostDb;
  };
  const Case cases[] = {
      {44100, 1.02, -40}, {44100, 1.1, -60}, {44100, 1.2, -60}, {48000, 1.02, -40},
      {48000, 1.1, -60},  {32000, 1.02, -40}, {32000, 1.1, -60}, {32000, 1.6, -60},
      {22050, 1.02, -60}, {22050, 1.2, -60},  {22050, 1.8, -60}, {11025, 1.05, -60},
      {11025, 3.5, -60},  {8000, 1.02, -60},  {8000, 4.5, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ofNyquist << " of Nyquist");
    const double hz = c.ofNyquist * c.rate / 2;
    // Where it folds to: its distance from the nearest multiple of the output rate.
    const double folded = std::abs(hz - c.rate * std::round(hz / c.rate));
    EXPECT_LT(20 * std::log10(ToneThrough(c.rate, hz, folded)), c.atMostDb);
  }
  for (uint32_t rate : {8000u, 22050u, 32000u, 44100u, 48000u}) {
    SCOPED_TRACE(rate);
    EXPECT_NEAR(20 * std::log10(ToneThrough(rate, rate / 4.0, rate / 4.0)), 0, 0.3);
  }
}

// At any frame, a stream rebuilt from the position and kept samples a state saves gives the
// same samples, bit for bit, as the stream that went on, and the position stays the exact
// sum of the steps: every rate the settings and the libretro options offer and odd ones between
// and beyond them, both regions, mono and stereo.
TEST(Resampler, RebuiltAtASavedPositionGoesOnBitForBit) {
  const uint32_t rates[] = {4000,  8000,  11025, 12345, 16000, 22050, 32000,
                            44100, 44101, 48000, 53267, 96000, 192000};
  for (const Region& region : {kNtsc, kPal}) {
    for (uint32_t rate : rates) {
      for (int32_t ch : {1, 2}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << ch << " channels, "
                                        << (region.mclk == kMclkHzPal ? "PAL" : "NTSC"));
        FrameRun run(region, rate, ch);
        const __int128 start = static_cast<__int128>(run.s.Whole) * run.s.StepDen + run.s.Rem;
        uint32_t noise = rate;
        std::vector<float> in, goesOn, rebuilt;
        for (int f = 0; f < 24; ++f) {
          int32_t native = 0, count = 0;
          run.Next(&native, &count);
          in.resize(static_cast<size_t>(native) * ch);
          for (float& x : in) {
            noise = noise * 1664525u + 1013904223u;
            x = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
          }
          ResampleAppend(run.s, in.data(), native);
          // What a state saved now holds, into a stream made afresh.
          ResampleStream loaded;
          const int32_t ahead = ResampleLookahead(region.mclk, kPeriod, rate);
          ASSERT_TRUE(ResampleSetup(loaded, ch, region.mclk, kPeriod, rate,
                                    (ahead + kPeriod - 1) / kPeriod * kPeriod));
          ASSERT_TRUE(ResampleRestore(loaded, run.s.Whole, run.s.Rem, run.s.BufferStart,
                                      run.s.Buffer));
          goesOn.resize(static_cast<size_t>(count) * ch);
          rebuilt.resize(goesOn.size());
          ASSERT_EQ(ResampleTake(run.s, goesOn.data(), count), count) << f;
          ASSERT_EQ(ResampleTake(loaded, rebuilt.data(), count), count) << f;
          ResampleFree(loaded);
          ASSERT_EQ(std::memcmp(goesOn.data(), rebuilt.data(), goesOn.size() * sizeof(float)), 0)
              << "frame " << f;
          const __int128 at = static_cast<__int128>(run.s.Whole) * run.s.StepDen + run.s.Rem;
          ASSERT_TRUE(at == start + static_cast<__int128>(run.outDone) * run.s.StepNum) << f;
        }
      }
    }
  }
}

// Takes whose every tap is silent, given as zeros at once (SpeedResampleSilence), against the
// converter going through them: the same samples and the same position and kept samples at
// every frame, at the two quality levels, mono and stereo. Frames in fives: a lone impulse on
// the last tap the frame's outputs reach, a frame that still reaches it, an impulse on the
// first tap the next frame reaches, that next frame, a silent frame; then a burst of noise
// that starts and ends mid-frame.
TEST(Resampler, SilentTakesGiveWhatTheConverterGives) {
  const uint64_t saved = SpeedUps;
  for (uint32_t rate : {22050u, 44100u}) {
    for (int32_t ch : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << ch << " channels");
      std::vector<std::vector<float>> outs[2], kept[2];
      std::vector<std::vector<int64_t>> position[2];
      int skipped = 0;
      for (int run = 0; run < 2; ++run) {
        SpeedUps = run ? ~SpeedResampleSilence : ~uint64_t{0};
        FrameRun r(kNtsc, rate, ch);
        const ResampleStream& s = r.s;
        uint32_t noise = 7;
        for (int f = 0; f < 40; ++f) {
          int32_t native = 0, count = 0;
          r.Next(&native, &count);
          const int64_t from = ResampleEnd(s);
          std::vector<float> in(static_cast<size_t>(native) * ch, 0.0f);
          auto impulse = [&](int64_t at) {
            if (at >= from && at < from + native) in[(at - from) * ch + (ch - 1)] = 0.25f;
          };
          const uint64_t lastRem = s.Rem + static_cast<uint64_t>(count - 1) * s.StepNum;
          const uint64_t nextRem = s.Rem + static_cast<uint64_t>(count) * s.StepNum;
          if (f % 5 == 0 && f < 30) impulse(s.Whole + lastRem / s.StepDen + s.Taps / 2);
          if (f % 5 == 2 && f < 30) impulse(s.Whole + nextRem / s.StepDen - s.History);
          if (f >= 32 && f < 36) {
            for (int32_t i = f == 32 ? native / 3 : 0; i < (f == 35 ? native / 2 : native); ++i) {
              for (int32_t c = 0; c < ch; ++c) {
                noise = noise * 1664525u + 1013904223u;
                in[i * ch + c] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
              }
            }
          }
          ResampleAppend(r.s, in.data(), native);
          std::vector<float> out(static_cast<size_t>(count) * ch);
          ASSERT_EQ(ResampleTake(r.s, out.data(), count), count);
          skipped += run == 0 && s.Converter == nullptr;
          outs[run].push_back(out);
          kept[run].push_back(s.Buffer);
          position[run].push_back({s.Whole, static_cast<int64_t>(s.Rem), s.BufferStart});
        }
      }
      for (size_t f = 0; f < outs[0].size(); ++f) {
        ASSERT_EQ(outs[0][f], outs[1][f]) << "frame " << f;
        ASSERT_EQ(kept[0][f], kept[1][f]) << "frame " << f;
        ASSERT_EQ(position[0][f], position[1][f]) << "frame " << f;
      }
      EXPECT_GE(skipped, 8) << "silent takes were given at once";
    }
  }
  SpeedUps = saved;
}

// A saved position the kept samples do not reach back from, or a fraction out of range, is
// refused and leaves the stream as it was.
TEST(Resampler, RestoreRefusesWhatDoesNotFit) {
  FrameRun run(kNtsc, 44100, 2);
  const ResampleStream& s = run.s;
  const int64_t whole = s.Whole, start = s.BufferStart;
  const std::vector<float> kept = s.Buffer;
  EXPECT_FALSE(ResampleRestore(run.s, whole, s.StepDen, start, kept)) << "fraction";
  EXPECT_FALSE(ResampleRestore(run.s, whole, 0, whole - s.History + 1, kept)) << "reach";
  EXPECT_FALSE(ResampleRestore(run.s, whole, 0, start, std::vector<float>(3))) << "odd size";
  EXPECT_EQ(s.Whole, whole);
  EXPECT_EQ(s.BufferStart, start);
  EXPECT_EQ(s.Buffer, kept);
}

}  // namespace
