// The accurate loop's sound: the chips run by master cycle, the PSG's steps are laid into the
// FM's sample rate band-limited, and each frame's output is resampled from that one stream,
// coupled and clamped.
#include "sound/timed_mix.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/machine.h"
#include "core/speed_ups.h"
#include "core/state_buffer.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/mixer.h"
#include "sound/psg.h"
#include "sound/psg_chip.h"
#include "sound/resampler.h"
#include "sound/vgm_log.h"
#include "sound/ym2612.h"

TimedMixState TimedMix;
YmChip SoundYm;

namespace {

constexpr int32_t kChunk = 4096;
// The band-limited step: half its width in FM samples, its phases (a PSG tick falls on one of
// 21 places between two FM samples: 5 FM samples are 21 ticks), its corner and window.
constexpr int32_t kStepHalf = 16;
constexpr int32_t kStepWidth = 2 * kStepHalf;
constexpr int32_t kStepPhases = 21;
constexpr int32_t kMclkPerPhase = kFmMclkPerSample / kStepPhases;  // 48
constexpr double kStepCorner = 0.42;  // of the FM's sample rate: 22.4 kHz
constexpr double kStepKaiserBeta = 8.0;

// One PSG tick's sum in output units (full scale 1.0 = 32768): a channel at full volume swings
// from 0 to twice its coupled peak.
constexpr double kPsgGain =
    2.0 * kPsgToFmPeak * 8192.0 / static_cast<double>(kPsgFullLevel) / 32768.0;
// The YM2612's samples are its DAC's level summed over the sample's 24 cycles: one channel at
// full scale (9 bits, on the DAC for 4 of them, with the ladder's offset) peaks at 777, which is
// 8192 here.
constexpr double kYmChannelPeak = 777.0;
constexpr double kFmGain = 8192.0 / kYmChannelPeak / 32768.0;
constexpr int32_t kMclkPerYmCycle = 42;

// StepTable[p][i]: how far a unit step p / 21 of an FM sample before sample kStepHalf has risen
// at sample i (0 before the table, 1 after it): the running integral of a Kaiser-windowed sinc
// whose corner lies below the FM rate's Nyquist frequency, so the PSG's edges do not fold.
struct StepTable {
  float v[kStepPhases][kStepWidth];
  StepTable() {
    const int32_t fine = 8;  // integration points per phase step
    const int32_t points = kStepWidth * kStepPhases * fine;
    const double du = 1.0 / (kStepPhases * fine);
    std::vector<double> integral(static_cast<size_t>(points) + 1, 0.0);
    const double i0 = std::cyl_bessel_i(0.0, kStepKaiserBeta);
    for (int32_t k = 0; k < points; ++k) {
      const double u = -kStepHalf + (k + 0.5) * du;
      const double x = 2.0 * kStepCorner * u;
      const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      const double r = u / kStepHalf;
      const double window = std::cyl_bessel_i(0.0, kStepKaiserBeta * std::sqrt(1.0 - r * r)) / i0;
      integral[k + 1] = integral[k] + 2.0 * kStepCorner * sinc * window * du;
    }
    const double total = integral[points];
    for (int32_t p = 0; p < kStepPhases; ++p) {
      for (int32_t i = 0; i < kStepWidth; ++i) {
        // Time of sample i after the step, in FM samples: i - kStepHalf + p / 21.
        const int32_t k = (i * kStepPhases + p) * fine;
        v[p][i] = static_cast<float>(integral[k] / total);
      }
    }
  }
};
const StepTable& Steps() {
  static const StepTable t;
  return t;
}

struct Mix {
  bool active = false;
  uint32_t rate = 0;
  int32_t channels = 1;
  ResampleStream stream;
  double dcPole = 0.0, lowPassGain = 0.0;
  // The FM samples and the PSG's band-limited steps still open, from index PendStart of the
  // stream (FM sample n is index n + kStepHalf: both chips are delayed by half a step).
  // The first `open` of each are in use (fm: `open` per channel); the room past them is kept at
  // zero, so that reaching further needs no filling.
  int64_t pendStart = 0;
  size_t open = 0;
  std::vector<float> fm, psg, held;
  std::vector<int32_t> ticks = std::vector<int32_t>(kChunk);
  std::vector<PsgEdge> edges = std::vector<PsgEdge>(kChunk);
  std::vector<YmSample> fmSamples = std::vector<YmSample>(kChunk);
  std::vector<float> final, out;
  // The furthest chip cycle a status read or a write has reached, where the debugger's peek
  // shows the status (the chip itself may stop at the sample's start before it).
  uint64_t ymSeen = 0;
  // The cycles the YM2612 owes (SpeedYmWholeSamples): it stopped at owedFrom, a sample's start,
  // short of owedTo, the frame's end or a PSG write in that sample.
  bool owing = false;
  uint64_t owedFrom = 0, owedTo = 0;
  // An FM write queued with no chip run for it (SpeedYmQueuedWrites): the mix time both chips
  // would have been run up to (the YM2612 to the sample's start before it). Any run goes past it.
  bool deferred = false;
  int64_t deferredUntil = 0;
};
Mix M;

// An output sample: rounded to the nearest (ties to even, as the FPU rounds), clamped to 16 bits.
inline int16_t ToSample(double v) {
  const double clamped = std::clamp(v, -32768.0, 32767.0);
#if defined(__SSE2__)
  return static_cast<int16_t>(_mm_cvtsd_si32(_mm_set_sd(clamped)));
#else
  return static_cast<int16_t>(std::nearbyint(clamped));
#endif
}

#if defined(__SSE2__)
// The output filters of TimedMixFrame for both sides at once, a side to a lane: the same
// operations in the same order, so the same doubles; the clamp keeps std::clamp's order of
// comparisons (a NaN goes through as NaN), and each side's 32-bit rounding is cut to 16 bits
// as ToSample's cast does.
void CoupleStereo(TimedMixState& m, const float* x, int16_t* out, int32_t n, bool lowPass,
                  double pole, double gain) {
  const __m128d vPole = _mm_set1_pd(pole), vGain = _mm_set1_pd(gain);
  const __m128d scale = _mm_set1_pd(32768.0), lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
  __m128d dcIn = _mm_loadu_pd(m.DcIn), dcOut = _mm_loadu_pd(m.DcOut), low = _mm_loadu_pd(m.LowPass);
  for (int32_t i = 0; i < n; ++i) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + 2 * i)));
    const __m128d v = _mm_cvtps_pd(pair);
    // The output coupling: y = x - x[-1] + pole * y[-1].
    dcOut = _mm_add_pd(_mm_sub_pd(v, dcIn), _mm_mul_pd(vPole, dcOut));
    dcIn = v;
    __m128d y = dcOut;
    if (lowPass) {
      low = _mm_add_pd(low, _mm_mul_pd(vGain, _mm_sub_pd(y, low)));
      y = low;
    }
    if (out) {
      // max(lo, v) gives v unless lo > v, min(hi, v) v unless hi < v: std::clamp's tests.
      const __m128d c = _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(y, scale)));
      const __m128i k = _mm_shufflelo_epi16(_mm_cvtpd_epi32(c), _MM_SHUFFLE(3, 3, 2, 0));
      const int32_t two = _mm_cvtsi128_si32(k);
      std::memcpy(out + 2 * i, &two, sizeof two);
    }
  }
  _mm_storeu_pd(m.DcIn, dcIn);
  _mm_storeu_pd(m.DcOut, dcOut);
  _mm_storeu_pd(m.LowPass, low);
}
#endif

// Whether a frame's resampled samples and the output filters' state are all positive zeros:
// then every step of the filters gives +0 (+0 - +0 + pole * +0) and leaves them so.
bool SilentCoupling(const TimedMixState& m, const float* x, int32_t n) {
  uint64_t bits = 0;
  for (int c = 0; c < 2; ++c) {
    uint64_t b[3];
    std::memcpy(&b[0], &m.DcIn[c], 8);
    std::memcpy(&b[1], &m.DcOut[c], 8);
    std::memcpy(&b[2], &m.LowPass[c], 8);
    bits |= b[0] | b[1] | b[2];
  }
  if (bits != 0) return false;
  return SilentFloats(x, n);
}

// Makes room in the open buffers up to index `end`.
void Reach(int64_t end) {
  const size_t n = static_cast<size_t>(end - M.pendStart);
  if (n <= M.open) return;
  if (M.psg.size() < n) {
    const size_t room = std::max(n, 2 * M.psg.size());
    M.fm.resize(room * M.channels, 0.0f);
    M.psg.resize(room, 0.0f);
    M.held.resize(room, 0.0f);
  }
  M.open = n;
}

// Drops the first n open samples, keeping the room past the rest at zero.
void Consume(std::vector<float>& v, size_t n, size_t open) {
  std::memmove(v.data(), v.data() + n, (open - n) * sizeof(float));
  std::fill(v.data() + (open - n), v.data() + open, 0.0f);
}

void RunPsg(int64_t ticks) {
  TimedMixState& m = TimedMix;
  const StepTable& table = Steps();
  const double psgGain = kPsgGain * SoundPsgGain / 256.0;
  while (ticks > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ticks, kChunk));
    // A PSG holding its last tick's level lays no step (SpeedPsgHeld).
    const bool held = (SpeedUps & SpeedPsgHeld) &&
                      ((CoreOptions & OptPsg) ? PsgClockedHolds(n, m.PsgLevel) : m.PsgLevel == 0);
    // The sum's changes: the chip's edges at once (SpeedPsgEdges), or found tick by tick.
    const bool edges = !held && (CoreOptions & OptPsg) && (SpeedUps & SpeedPsgEdges);
    int32_t last = m.PsgLevel, count = 0;
    if (held) {
      // The chip has run the ticks already.
    } else if (edges) {
      count = PsgClockedEdges(n, &last, M.edges.data());
    } else if (CoreOptions & OptPsg) {
      PsgClockedRun(M.ticks.data(), n);
    } else {
      std::fill(M.ticks.begin(), M.ticks.begin() + n, 0);
    }
    const int64_t lastTime = (m.PsgTick + n) * kPsgMclkPerTick;
    Reach((lastTime + kFmMclkPerSample - 1) / kFmMclkPerSample + kStepWidth + 1);
    // A step at the tick's start, laid down from the first FM sample at or after it.
    auto step = [&](int32_t k, int32_t level) {
      const float d = static_cast<float>((level - m.PsgLevel) * psgGain);
      m.PsgLevel = level;
      const int64_t time = (m.PsgTick + k) * kPsgMclkPerTick;
      const int64_t first = (time + kFmMclkPerSample - 1) / kFmMclkPerSample;
      const int32_t phase = static_cast<int32_t>(first * kFmMclkPerSample - time) / kMclkPerPhase;
      float* at = M.psg.data() + (first - M.pendStart);
      const float* row = table.v[phase];
      for (int32_t i = 0; i < kStepWidth; ++i) at[i] += d * row[i];
      M.held[first + kStepWidth - M.pendStart] += d;
    };
    if (edges) {
      for (int32_t e = 0; e < count; ++e) step(M.edges[e].Tick, M.edges[e].Level);
    } else {
      for (int32_t k = 0; k < n && !held; ++k) {
        if (M.ticks[k] != m.PsgLevel) step(k, M.ticks[k]);
      }
    }
    m.PsgTick += n;
    ticks -= n;
  }
}

// The YM2612's cycle for a mix time: the chip counts its own cycles from its last reset.
uint64_t YmCycleAt(int64_t mclk) {
  const int64_t c = mclk / kMclkPerYmCycle - TimedMix.YmBase;
  return c > 0 ? static_cast<uint64_t>(c) : 0;
}

// What a reset chip of this type puts out on each side with every channel silent: the DAC's
// ladder keeps an offset. The output coupling takes it away; it is taken off here as a coupling
// long settled would have, so that a console switched on is silent.
int32_t YmRestLevel(YmType type) {
  static int32_t levels[2] = {-1, -1};
  int32_t& level = levels[static_cast<int>(type) & 1];
  if (level < 0) {
    static YmChip chip;
    YmSetType(chip, type);
    YmReset(chip);
    YmSample s{};
    YmRun(chip, 24, &s, 1);
    level = s.L;
  }
  return level;
}

// Runs the YM2612 through every cycle before the mix time `until`, its samples into the stream.
void RunFm(int64_t until) {
  TimedMixState& m = TimedMix;
  const int32_t ch = M.channels;
  const uint64_t target = YmCycleAt(until);
  const double gain = kFmGain * SoundFmGain / 256.0;
  const int32_t rest = YmRestLevel(static_cast<YmType>(SoundYm.State.Type));
  while (SoundYm.State.Cycle < target) {
    const size_t n = YmRun(SoundYm, target, M.fmSamples.data(), M.fmSamples.size());
    const int64_t first = m.FmSample + kStepHalf;
    Reach(first + static_cast<int64_t>(n));
    float* at = M.fm.data() + (first - M.pendStart) * ch;
    const YmSample* y = M.fmSamples.data();
    // Each side's DAC sum less the rest level, scaled in double and rounded to float once.
    size_t i = 0;
#if defined(__SSE2__)
    // The same integer sums and double products, two to four samples a step.
    const __m128i vRest = _mm_set1_epi32(rest);
    const __m128d vGain = _mm_set1_pd(gain), half = _mm_set1_pd(0.5);
    if (ch == 2) {
      for (; i + 2 <= n; i += 2) {
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i));
        const __m128i w = _mm_sub_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16), vRest);
        const __m128d a = _mm_mul_pd(_mm_cvtepi32_pd(w), vGain);
        const __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), vGain);
        _mm_storeu_ps(at + 2 * i, _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)));
      }
    } else {
      const __m128i rest2 = _mm_set1_epi32(2 * rest);
      for (; i + 4 <= n; i += 4) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i w = _mm_sub_epi32(_mm_madd_epi16(raw, _mm_set1_epi16(1)), rest2);
        const __m128d a = _mm_mul_pd(_mm_mul_pd(_mm_cvtepi32_pd(w), half), vGain);
        const __m128d b = _mm_mul_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), half), vGain);
        _mm_storeu_ps(at + i, _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)));
      }
    }
#endif
    if (ch == 2) {
      for (; i < n; ++i) {
        at[2 * i] = static_cast<float>((y[i].L - rest) * gain);
        at[2 * i + 1] = static_cast<float>((y[i].R - rest) * gain);
      }
    } else {
      for (; i < n; ++i) at[i] = static_cast<float>((y[i].L + y[i].R - 2 * rest) * 0.5 * gain);
    }
    m.FmSample += static_cast<int64_t>(n);
  }
}

// The frame's end and the PSG's writes need no FM sample that is not whole, and none of the
// chip's state (SpeedYmWholeSamples): the chip stops at the sample's start before them, owing
// the cycles up to `cycle`. Any later run goes through them on its way; CatchUp runs them before
// anything looks at the chip as it stands (a saved state, the debugger, a change of type).
void Owe(uint64_t cycle) {
  const uint64_t at = SoundYm.State.Cycle;
  if (cycle <= at) return;
  M.owedTo = M.owing && M.owedFrom == at ? std::max(M.owedTo, cycle) : cycle;
  M.owedFrom = at;
  M.owing = true;
}

void RunTo(int64_t until, bool wholeFm);

void CatchUp() {
  // The writes' runs first, as they would have run.
  if (M.deferred) RunTo(M.deferredUntil, true);
  if (!M.owing) return;
  M.owing = false;
  // A chip that has run on since has gone through the owed cycles (they lie within the sample
  // it stopped at the start of).
  if (SoundYm.State.Cycle != M.owedFrom || M.owedTo <= M.owedFrom) return;
  // No sample ends in them: nothing is lost to the null output.
  YmRun(SoundYm, M.owedTo, nullptr, 0);
}

// Hands the samples no chip can change any more to the resampler: FM ones already made, and
// those before the first FM sample a later PSG step could reach.
void Settle() {
  TimedMixState& m = TimedMix;
  const int64_t psgOpen = (m.PsgTick * kPsgMclkPerTick + kFmMclkPerSample - 1) / kFmMclkPerSample;
  const int64_t end = std::min(m.FmSample + kStepHalf, psgOpen);
  const int32_t n = static_cast<int32_t>(end - M.pendStart);
  if (n <= 0) return;
  Reach(end);
  const int32_t ch = M.channels;
  M.final.resize(static_cast<size_t>(n) * ch);
  // The PSG's settled level runs on through the steps' ends; both sides take the same PSG.
  double held = m.PsgHeld;
  const float* fm = M.fm.data();
  const float* psg = M.psg.data();
  const float* ends = M.held.data();
  float* to = M.final.data();
  if (ch == 2) {
    for (int32_t i = 0; i < n; ++i) {
      held += ends[i];
      const float p = psg[i] + static_cast<float>(held);
      to[2 * i] = fm[2 * i] + p;
      to[2 * i + 1] = fm[2 * i + 1] + p;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      held += ends[i];
      to[i] = fm[i] + (psg[i] + static_cast<float>(held));
    }
  }
  m.PsgHeld = held;
  ResampleAppend(M.stream, M.final.data(), n);
  const size_t used = static_cast<size_t>(n);
  Consume(M.fm, used * ch, M.open * ch);
  Consume(M.psg, used, M.open);
  Consume(M.held, used, M.open);
  M.open -= used;
  M.pendStart = end;
}

}  // namespace

void TimedMixSetup(bool pal, uint32_t rate, bool stereo) {
  const uint32_t mclk = pal ? kMclkHzPal : kMclkHzNtsc;
  M.channels = stereo ? 2 : 1;
  M.rate = rate;
  // The filter's reach, in whole FM samples; the half step delays both chips alike.
  const int32_t reach = ResampleLookahead(mclk, kFmMclkPerSample, rate);
  const int32_t latency = (reach + kFmMclkPerSample - 1) / kFmMclkPerSample * kFmMclkPerSample;
  M.active = rate > 0 && ResampleSetup(M.stream, M.channels, mclk, kFmMclkPerSample, rate, latency);
  TimedMix = TimedMixState{};
  // Mix time 0 is now: the chip's cycle count goes on from where it stands.
  TimedMix.YmBase = -static_cast<int64_t>(SoundYm.State.Cycle);
  M.pendStart = 0;
  M.ymSeen = 0;
  // The callers have reset or replaced the chip, or it owes nothing (the mix was down).
  M.owing = false;
  M.deferred = false;
  M.open = 0;
  M.fm.clear();
  M.psg.clear();
  M.held.clear();
  const double fs = rate ? rate : 1;
  M.dcPole = std::exp(-2.0 * M_PI * kDcBlockHz / fs);
  M.lowPassGain = 1.0 - std::exp(-2.0 * M_PI * kModel1LowPassHz / fs);
}

bool TimedMixActive() {
  return M.active;
}

void TimedMixShutdown() {
  CatchUp();
  ResampleFree(M.stream);
  M.active = false;
}

namespace {

// The YM2612's last sample start at or before `cycle` (the chip's own cycle if it is past it).
uint64_t YmSampleStartBefore(uint64_t cycle) {
  const YmState& y = SoundYm.State;
  if (cycle <= y.Cycle) return y.Cycle;
  const uint64_t start = y.Cycle - y.Slot;  // the sample under way's first cycle
  return cycle - (cycle - start) % 24;
}

// Both chips up to a mix time; with wholeFm the YM2612 only to the last start of a sample before
// it (status reads and writes: a sample the chip runs whole takes its quiet path).
void RunTo(int64_t until, bool wholeFm) {
  TimedMixState& m = TimedMix;
  M.deferred = false;  // until is at or past it
  const int64_t psgNext = m.PsgTick * kPsgMclkPerTick;
  if (psgNext < until) RunPsg((until - psgNext + kPsgMclkPerTick - 1) / kPsgMclkPerTick);
  if (CoreOptions & OptFm) {
    if (wholeFm) {
      const uint64_t start = YmSampleStartBefore(YmCycleAt(until));
      if (start > SoundYm.State.Cycle) RunFm((start + TimedMix.YmBase) * kMclkPerYmCycle);
    } else {
      RunFm(until);
    }
  } else if (m.FmSample * kFmMclkPerSample < until) {
    // No FM chip: its share of the stream is silence, sample for sample.
    const int64_t n =
        (until - m.FmSample * kFmMclkPerSample + kFmMclkPerSample - 1) / kFmMclkPerSample;
    Reach(m.FmSample + kStepHalf + n);
    m.FmSample += n;
  }
}

}  // namespace

void TimedMixRunTo(int32_t mclk) {
  if (!M.active) return;
  RunTo(TimedMix.FrameStart + mclk, false);
}

namespace {

// Both chips up to a frame-relative master cycle where only whole FM samples are needed.
void RunToWhole(int32_t mclk) {
  const int64_t until = TimedMix.FrameStart + mclk;
  const bool whole = (SpeedUps & SpeedYmWholeSamples) && (CoreOptions & OptFm);
  RunTo(until, whole);
  if (whole) Owe(YmCycleAt(until));
}

}  // namespace

void TimedMixFrame(int32_t frameMclk, int16_t* out, uint32_t count, bool lowPass) {
  if (!M.active) return;
  RunToWhole(frameMclk);
  TimedMixState& m = TimedMix;
  m.FrameStart += frameMclk;
  Settle();
  const int32_t ch = M.channels;
  const int32_t n = static_cast<int32_t>(count);
  M.out.resize(static_cast<size_t>(count) * ch);
  ResampleTake(M.stream, M.out.data(), n);
  if ((SpeedUps & SpeedCouplingSilence) && SilentCoupling(m, M.out.data(), n * ch)) {
    // Zeros into filters at rest: zeros out, and the filters stay as they are.
    if (out) std::fill(out, out + static_cast<size_t>(n) * ch, int16_t{0});
    return;
  }
  const double pole = M.dcPole, gain = M.lowPassGain;
#if defined(__SSE2__)
  if (ch == 2) {
    CoupleStereo(m, M.out.data(), out, n, lowPass, pole, gain);
    return;
  }
#endif
  for (int32_t c = 0; c < ch; ++c) {
    const float* x = M.out.data() + c;
    double dcIn = m.DcIn[c], dcOut = m.DcOut[c], low = m.LowPass[c];
    for (int32_t i = 0; i < n; ++i) {
      const double v = x[i * ch];
      // The output coupling: y = x - x[-1] + pole * y[-1].
      dcOut = v - dcIn + pole * dcOut;
      dcIn = v;
      double y = dcOut;
      if (lowPass) {
        low += gain * (y - low);
        y = low;
      }
      if (out) out[i * ch + c] = ToSample(y * 32768.0);
    }
    m.DcIn[c] = dcIn;
    m.DcOut[c] = dcOut;
    m.LowPass[c] = low;
  }
}

void SoundPsgWrite(int32_t mclk, uint8_t value) {
  VgmLogPsg(mclk, value);
  if (M.active) RunToWhole(mclk);
  PsgWrite(value);
  PsgClockedWrite(value);
}

void SoundFmWrite(int32_t mclk, uint32_t port, uint8_t value) {
  VgmLogFm(mclk, port, value);
  // The byte is queued for its cycle; the chip itself need not be there yet (SpeedYmStatusAhead)
  // unless its queue is nearly full. Owed cycles would have presented their bytes: a queue that
  // seems nearly full with them still in it is emptied of them first.
  // Bytes that queued writes left in it likewise (SpeedYmQueuedWrites).
  if ((M.owing || M.deferred) && SoundYm.State.QueueCount + 1u >= kYmQueueSize) CatchUp();
  const bool ahead = (SpeedUps & SpeedYmStatusAhead) && (CoreOptions & OptFm) &&
                     SoundYm.State.QueueCount + 1u < kYmQueueSize;
  if (M.active && ahead && (SpeedUps & SpeedYmQueuedWrites)) {
    // Nothing but the queue needs the chips here: the next run (a status read, a PSG write, the
    // frame's end) or a look at them goes through this time on its way.
    M.deferred = true;
    M.deferredUntil = TimedMix.FrameStart + mclk;
  } else if (M.active) {
    RunTo(TimedMix.FrameStart + mclk, ahead);
  }
  FmWrite(port, value);
  if (!M.active) return;
  // The chip takes one byte from its bus a cycle: a byte presented in the cycle of the one
  // before it (the two halves of a 68000 word write, say) follows it a cycle later.
  const YmState& y = SoundYm.State;
  uint64_t cycle = std::max(y.Cycle, YmCycleAt(TimedMix.FrameStart + mclk));
  M.ymSeen = std::max(M.ymSeen, cycle);
  if (y.QueueCount > 0 && y.Queue[y.QueueCount - 1].Cycle >= cycle)
    cycle = y.Queue[y.QueueCount - 1].Cycle + 1;
  YmWrite(SoundYm, cycle, port & 3, value);
}

uint8_t SoundFmStatus(int32_t mclk, uint32_t port) {
  if (!M.active) return FmReadStatus();
  const int64_t until = TimedMix.FrameStart + mclk;
  if (SpeedUps & SpeedYmStatusAhead) {
    // Whole samples up to the read, then busy and the timers alone over the rest of the way.
    RunTo(until, true);
    const uint64_t cycle = YmCycleAt(until);
    M.ymSeen = std::max(M.ymSeen, cycle);
    uint8_t status = 0;
    if (YmStatusAhead(SoundYm, cycle, port & 3, &status)) return status;
  }
  RunTo(until, false);
  return YmReadStatus(SoundYm, port & 3);
}

uint8_t SoundFmPeek() {
  if (!M.active) return FmReadStatus();
  CatchUp();
  // As the last read or write left it, however far the chip itself has run.
  uint8_t status = 0;
  if (M.ymSeen > SoundYm.State.Cycle && YmStatusAhead(SoundYm, M.ymSeen, 0, &status)) return status;
  if (M.ymSeen > SoundYm.State.Cycle) RunFm((M.ymSeen + TimedMix.YmBase) * kMclkPerYmCycle);
  return YmReadStatus(SoundYm, 0);
}

void SoundFmReset(int32_t mclk) {
  TimedMixRunTo(mclk);
  FmReset();
  YmReset(SoundYm);
  M.ymSeen = 0;
  M.owing = false;
  M.deferred = false;
  // The chip counts its cycles from 0 again from here.
  if (M.active) TimedMix.YmBase = (TimedMix.FrameStart + mclk) / kMclkPerYmCycle;
}

namespace {

constexpr uint32_t kSoundStateVersion = 1;

constexpr uint32_t kPendRoom = kSoundPendRoom;
constexpr uint32_t kKeptRoom = kSoundKeptRoom;

void SaveFloats(StateWriter& out, const float* v, size_t count, uint32_t room) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, room));
  out.WriteLe32(n);
  out.Write(v, n * sizeof(float));
  static const float kZeros[kKeptRoom * 2] = {};
  out.Write(kZeros, (room - n) * sizeof(float));
}
bool LoadFloats(StateReader& in, std::vector<float>& v, uint32_t room) {
  uint32_t n = 0;
  if (!in.ReadLe32(&n) || n > room) return false;
  v.resize(n);
  return in.Read(v.data(), n * sizeof(float)) && in.Skip((room - n) * sizeof(float));
}

}  // namespace

namespace {

// The fast loop's engine, saved whole: its detune rows are pointers into its own table, saved as
// the table's row numbers.
void SaveEngine(StateWriter& out) {
  static FmChipState copy;
  copy = FmChip;
  uint8_t rows[24];
  for (int c = 0; c < 6; ++c) {
    for (int o = 0; o < 4; ++o) {
      FmOperator& op = copy.Channels[c].Operators[o];
      const ptrdiff_t row = op.DetuneRow ? (op.DetuneRow - &FmChip.DetuneTable[0][0]) / 32 : 0;
      rows[4 * c + o] = static_cast<uint8_t>(row >= 0 && row < 8 ? row : 0);
      op.DetuneRow = nullptr;
    }
  }
  out.Write(&copy, sizeof(copy));
  out.Write(rows, sizeof(rows));
  out.WriteLe32(static_cast<uint32_t>(LfoAmLevel));
  out.WriteLe32(static_cast<uint32_t>(LfoPmIndex));
  for (int32_t v : ChannelOut) out.WriteLe32(static_cast<uint32_t>(v));
  out.WriteLe32(SampleRate);
}

// Applies the saved engine if it was made for this output rate and clock (its tables and steps
// are the rate's); otherwise the register image the FM block replayed stands.
bool LoadEngine(StateReader& in) {
  static FmChipState copy;
  uint8_t rows[24];
  uint32_t am = 0, pm = 0, outs[6] = {}, rate = 0;
  if (!in.Read(&copy, sizeof(copy)) || !in.Read(rows, sizeof(rows)) || !in.ReadLe32(&am) ||
      !in.ReadLe32(&pm))
    return false;
  for (uint32_t& v : outs)
    if (!in.ReadLe32(&v)) return false;
  if (!in.ReadLe32(&rate)) return false;
  if (rate != SampleRate || copy.Rate != FmChip.Rate || copy.Clock != FmChip.Clock) return true;
  // What the block's register image says must agree with the record (a damaged block would
  // put the engine out of step with its registers).
  if (std::memcmp(copy.FmRegs, FmChip.FmRegs, sizeof(copy.FmRegs)) != 0) return false;
  for (uint8_t r : rows)
    if (r > 7) return false;
  for (int c = 0; c < 6; ++c) {
    FmChannel& ch = copy.Channels[c];
    if (ch.Algorithm > 7) return false;
    for (int o = 0; o < 4; ++o) ch.Operators[o].DetuneRow = FmChip.DetuneTable[rows[4 * c + o]];
  }
  FmChip = copy;
  LfoAmLevel = static_cast<int32_t>(am);
  LfoPmIndex = static_cast<int32_t>(pm);
  for (int i = 0; i < 6; ++i) ChannelOut[i] = static_cast<int32_t>(outs[i]);
  return true;
}

}  // namespace

uint32_t SoundStateSize() {
  return kSoundStateSize;
}

void SoundStateSave(StateWriter& out) {
  // The chip as it stands at the last access or the frame's end, as the block has always held it.
  CatchUp();
  out.WriteLe32(kSoundStateVersion);
  out.Write(&SampleCarry, sizeof(SampleCarry));
  out.Write(&PsgClocked, sizeof(PsgClocked));
  uint8_t ym[kYmStateSize];
  YmPack(SoundYm, ym);
  out.Write(ym, sizeof(ym));
  // The fast loop's engine's address latch, which its own block leaves out: a state taken
  // between an address byte and its data byte goes on to the same register.
  const uint8_t latch[4] = {FmChip.Address, static_cast<uint8_t>(FmChip.FmPart & 1), 0, 0};
  out.Write(latch, sizeof(latch));
  SaveEngine(out);
  out.WriteLe32(M.active ? 1 : 0);
  out.WriteLe32(M.rate);
  out.WriteLe32(static_cast<uint32_t>(M.channels));
  // Without a mix the rest is zeros of the same length.
  const TimedMixState none{};
  const ResampleStream& r = M.stream;
  const int64_t zero = 0;
  const uint64_t zeroRem = 0;
  out.Write(M.active ? &TimedMix : &none, sizeof(TimedMix));
  out.Write(M.active ? &M.pendStart : &zero, sizeof(M.pendStart));
  const size_t open = M.active ? M.open : 0;
  SaveFloats(out, M.fm.data(), open * M.channels, kPendRoom * 2);
  SaveFloats(out, M.psg.data(), open, kPendRoom);
  SaveFloats(out, M.held.data(), open, kPendRoom);
  out.Write(M.active ? &r.Whole : &zero, sizeof(r.Whole));
  out.Write(M.active ? &r.Rem : &zeroRem, sizeof(r.Rem));
  out.Write(M.active ? &r.BufferStart : &zero, sizeof(r.BufferStart));
  SaveFloats(out, r.Buffer.data(), M.active ? r.Buffer.size() : 0, kKeptRoom * 2);
}

bool SoundStateLoad(StateReader& in) {
  uint32_t version = 0, active = 0, rate = 0, channels = 0;
  uint64_t carry = 0;
  PsgClockedState psg{};
  static uint8_t ym[kYmStateSize];
  uint8_t latch[4] = {};
  if (!in.ReadLe32(&version) || version != kSoundStateVersion || !in.Read(&carry, sizeof(carry)) ||
      !in.Read(&psg, sizeof(psg)) || !in.Read(ym, sizeof(ym)) || !in.Read(latch, sizeof(latch)) ||
      !LoadEngine(in) || !in.ReadLe32(&active) || !in.ReadLe32(&rate) || !in.ReadLe32(&channels))
    return false;
  YmChip chip = SoundYm;
  if (!YmUnpack(chip, ym)) return false;
  // The packed chip names its type, but the user's choice of chip wins: the state goes on with
  // the chip in use (the same samples, bit for bit, when it is the one the state was saved with).
  YmSetType(chip, static_cast<YmType>(SoundYm.State.Type));
  const bool pal = Machine.Misc.Pal != 0;
  if (carry >= static_cast<uint64_t>(pal ? kMclkHzPal : kMclkHzNtsc)) return false;
  SampleCarry = carry;
  PsgClocked = psg;
  SoundYm = chip;
  M.ymSeen = 0;
  M.owing = false;
  M.deferred = false;
  FmChip.Address = latch[0];
  FmChip.FmPart = latch[1] & 1;
  // A mix made for another rate or channel count, or none: this one starts afresh.
  if (!M.active) return true;
  if (!active || rate != M.rate || channels != static_cast<uint32_t>(M.channels)) {
    TimedMixSetup(pal, M.rate, M.channels == 2);
    return true;
  }
  TimedMixState mix{};
  int64_t pendStart = 0, whole = 0, bufferStart = 0;
  uint64_t rem = 0;
  std::vector<float> fm, psgSteps, held, buffer;
  const bool ok = in.Read(&mix, sizeof(mix)) && in.Read(&pendStart, sizeof(pendStart)) &&
                  LoadFloats(in, fm, kPendRoom * 2) && LoadFloats(in, psgSteps, kPendRoom) &&
                  LoadFloats(in, held, kPendRoom) && in.Read(&whole, sizeof(whole)) &&
                  in.Read(&rem, sizeof(rem)) && in.Read(&bufferStart, sizeof(bufferStart)) &&
                  LoadFloats(in, buffer, kKeptRoom * 2);
  // The open buffers run side by side, and the resampler's samples must reach its position
  // (the converter is rebuilt there at the next frame).
  if (!ok || fm.size() != psgSteps.size() * M.channels || held.size() != psgSteps.size() ||
      !ResampleRestore(M.stream, whole, rem, bufferStart, std::move(buffer))) {
    TimedMixSetup(pal, M.rate, M.channels == 2);
    return false;
  }
  TimedMix = mix;
  M.pendStart = pendStart;
  M.open = psgSteps.size();
  M.fm = std::move(fm);
  M.psg = std::move(psgSteps);
  M.held = std::move(held);
  return true;
}

void YmTakeImage() {
  // The FM block's image through the chip's ports, each byte given the cycles its slot takes
  // to come round (a byte written sooner would replace the one still held).
  CatchUp();
  YmReset(SoundYm);
  M.owing = false;
  for (uint32_t part = 0; part < 2; ++part) {
    for (uint32_t r = 0x21; r < 0xB8; ++r) {
      if (part == 1 && r < 0x30) continue;
      if (r == 0x28) continue;  // no keys: the notes stay silent until keyed again
      // A frequency's high byte waits in a latch for its low byte: it goes first.
      const bool high = (r >= 0xA4 && r <= 0xA6) || (r >= 0xAC && r <= 0xAE);
      if (high) continue;
      const bool low = (r >= 0xA0 && r <= 0xA2) || (r >= 0xA8 && r <= 0xAA);
      for (uint32_t reg : {low ? r + 4 : 0u, r}) {
        if (reg == 0) continue;
        const uint8_t v = FmChip.FmRegs[part * 0x100 + reg];
        const uint64_t c = SoundYm.State.Cycle;
        YmWrite(SoundYm, c, 2 * part, static_cast<uint8_t>(reg));
        YmWrite(SoundYm, c + 1, 2 * part + 1, v);
        YmRun(SoundYm, c + 48, nullptr, 0);
      }
    }
  }
}

void SoundStateMissing() {
  // The older PSG block holds the same registers: tone periods, attenuations, noise control.
  PsgClockedReset();
  PsgClockedState& p = PsgClocked;
  for (int i = 0; i < 3; ++i) p.Tone[i] = static_cast<uint16_t>(PsgChip.Regs[2 * i] & 0x3FF);
  for (int i = 0; i < 4; ++i) p.Attenuation[i] = static_cast<uint8_t>(PsgChip.Regs[2 * i + 1] & 15);
  p.Noise = static_cast<uint8_t>(PsgChip.Regs[6] & 7);
  p.Latch = static_cast<uint8_t>(PsgChip.LastReg & 7);
  YmTakeImage();
  SampleCarry = 0;
  if (M.active) TimedMixSetup(Machine.Misc.Pal != 0, M.rate, M.channels == 2);
}

void SoundYmReset() {
  YmReset(SoundYm);
  M.owing = false;
  M.deferred = false;
}

void SoundYmSetType(YmType type) {
  if (SoundYm.State.Type == static_cast<uint8_t>(type)) return;
  // The owed cycles are the old chip's.
  CatchUp();
  YmSetType(SoundYm, type);
}
