// The resampling stream over speexdsp: one converter that goes on from take to take, its step
// the exact ratio of integers, rebuilt at the saved position when a state is loaded.
#include "sound/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "core/speed_ups.h"

namespace {

// The quality levels: Kaiser-windowed sincs, the ratio widening them when converting down, their
// cutoff near 0.87 of the output's Nyquist frequency. At 32 kHz and above, level 1 (16 zero
// crossings at unity ratio): 0.2 dB down at 0.7 of the Nyquist frequency, 3 dB at 0.8, at least
// 60 dB down on anything from 1.1 of it up and at least 40 dB from 1.0 up, which folds back only
// into the band's top twentieth (above 20.9 kHz at 44.1 kHz). Below 32 kHz that top twentieth
// is audible, and level 2 (32 crossings) stops everything above the Nyquist frequency by at
// least 65 dB, flat to 0.3 dB up to 0.8 of it.
int QualityFor(uint32_t rate) {
  return rate >= 32000 ? 1 : 2;
}
// The most outputs a rebuild walks before the position (far more than any rate needs).
constexpr uint64_t kWalkLimit = 1u << 20;
constexpr uint64_t kU32Max = 0xFFFFFFFFu;

// The native rate in whole hertz: the converter keeps it for its callers alone.
uint32_t InRate(const ResampleStream& s) {
  return static_cast<uint32_t>(s.StepNum * s.Rate / s.StepDen);
}

SpeexResamplerState* Make(const ResampleStream& s, uint64_t num, uint64_t den) {
  int error = 0;
  return speex_resampler_init_frac(static_cast<uint32_t>(s.Channels), static_cast<uint32_t>(num),
                                   static_cast<uint32_t>(den), InRate(s), s.Rate,
                                   QualityFor(s.Rate), &error);
}

int32_t TapsOf(SpeexResamplerState* c) {
  return 2 * speex_resampler_get_input_latency(c);
}

// The step of one output in native samples, num / den in lowest terms.
void Step(uint32_t mclkHz, int32_t period, uint32_t rate, uint64_t* num, uint64_t* den) {
  const uint64_t n = mclkHz;
  const uint64_t d = static_cast<uint64_t>(rate) * static_cast<uint64_t>(period);
  const uint64_t g = std::gcd(n, d);
  *num = n / g;
  *den = d / g;
}

// The band of step numerators (over the stream's StepDen) whose filter has the stream's length:
// the converter's ratio may change within it without its kept samples moving. The filter's
// length grows with the ratio, so the band is one run of numerators around StepNum.
bool FindWalkBand(ResampleStream& s) {
  // The last band found, for the same step: a state loaded into a freshly made mix.
  static uint64_t lastNum = 0, lastDen = 0, lastLow = 0, lastHigh = 0;
  static uint32_t lastRate = 0;
  if (lastNum == s.StepNum && lastDen == s.StepDen && lastRate == s.Rate) {
    s.WalkLow = lastLow;
    s.WalkHigh = lastHigh;
    return true;
  }
  SpeexResamplerState* probe = Make(s, s.StepNum, s.StepDen);
  if (!probe) return false;
  const uint32_t inRate = InRate(s);
  auto taps = [&](uint64_t n) {
    if (speex_resampler_set_rate_frac(probe, static_cast<uint32_t>(n),
                                      static_cast<uint32_t>(s.StepDen), inRate, s.Rate) != 0)
      return INT32_MAX;
    return TapsOf(probe);
  };
  // Lowest: taps(lo) below or lo = 1; taps(hi) the stream's.
  uint64_t lo = 1, hi = s.StepNum;
  if (taps(lo) == s.Taps) {
    hi = lo;
  }
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (taps(mid) == s.Taps ? hi : lo) = mid;
  }
  s.WalkLow = hi;
  // Highest: taps(lo) the stream's, taps(hi) above.
  lo = s.StepNum;
  hi = std::min<uint64_t>(s.StepNum + 2 * s.StepDen, kU32Max);
  if (taps(hi) == s.Taps) lo = hi;
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (taps(mid) == s.Taps ? lo : hi) = mid;
  }
  s.WalkHigh = lo;
  speex_resampler_destroy(probe);
  if (s.WalkLow > s.StepNum || s.StepNum > s.WalkHigh) return false;
  lastNum = s.StepNum;
  lastDen = s.StepDen;
  lastRate = s.Rate;
  lastLow = s.WalkLow;
  lastHigh = s.WalkHigh;
  return true;
}

// The fraction p / q with the least denominator (and so the least numerator) between lo =
// ln / ld and hi = hn / hd, each end in the interval or not as loIn and hiIn say, 0 <= lo < hi;
// hd = 0 stands for no upper end. The least integer there if there is one; otherwise the
// interval lies between two integers k and k + 1, and x = k + 1 / y with y between
// 1 / (hi - k) and 1 / (lo - k), the ends swapped (Euclid's steps, as a continued fraction).
void Simplest(uint64_t ln, uint64_t ld, bool loIn, uint64_t hn, uint64_t hd, bool hiIn,
              uint64_t* p, uint64_t* q) {
  const uint64_t k = ln / ld, r = ln % ld;
  const uint64_t i = r == 0 && loIn ? k : k + 1;
  if (hd == 0 || i * hd < hn || (i * hd == hn && hiIn)) {
    *p = i;
    *q = 1;
    return;
  }
  uint64_t yp = 0, yq = 1;
  Simplest(hd, hn - k * hd, hiIn, r == 0 ? 1 : ld, r, loIn, &yp, &yq);
  *p = k * yp + yq;
  *q = yp;
}

// Brings a fresh converter to the stream's position: its first output to Whole + Rem / StepDen
// with every tap on the kept samples.
//
// A fresh converter stands at phase 0 on its first input, and its phase (the fraction, in
// StepDen-ths) moves only by steps; a change of ratio carries the phase over scaled to the new
// denominator, exactly as long as the phase times that denominator fits 32 bits. So the walk
// goes: one step at a ratio m + p / q (within the band of the same filter length, p small) that
// leaves the phase at v = p * StepDen / q, the ratio back to the stream's, and t steps from there
// to Rem; the outputs on the way are thrown away, and the input is placed so that the walk ends
// on the filter's first tap, its history all of kept samples.
bool Rebuild(ResampleStream& s) {
  if (s.Converter) speex_resampler_destroy(s.Converter);
  s.Converter = nullptr;
  s.Ready = false;
  if (s.WalkHigh == 0 && !FindWalkBand(s)) return false;
  const uint64_t num = s.StepNum, den = s.StepDen;
  const uint64_t smallPhase = kU32Max / den;
  const int64_t need = s.Taps - 1;
  // Every tap of the first output must be among the samples given.
  if (ResampleEnd(s) < s.Whole - s.History + s.Taps) return false;
  for (uint64_t t = 0; t < kWalkLimit; ++t) {
    const uint64_t v = (s.Rem + den - (t * num) % den) % den;
    for (uint64_t m = s.WalkLow / den; m <= s.WalkHigh / den; ++m) {
      const uint64_t grid = m * den + v;
      if (grid < s.WalkLow || grid + 1 > s.WalkHigh) continue;
      const int64_t advance = static_cast<int64_t>(m + (v + t * num) / den);
      if (advance < need) continue;
      // p / q in [v / den, (v + 1) / den): the step leaves the phase at floor(p * den / q) = v.
      // The simplest such fraction has the least numerator there is.
      uint64_t p = 0, q = 1;
      Simplest(v, den, true, v + 1, den, false, &p, &q);
      if (p > smallPhase) continue;
      const uint64_t walkNum = m * q + p;
      if (walkNum == 0 || walkNum > kU32Max || q > kU32Max) continue;

      // A fresh converter's first output has its first tap Taps - 1 samples before its first
      // input, on its silent history; the walk moves `advance` samples on, to the first tap of
      // the output at the position. The input starts where that puts it.
      const int64_t first = s.Whole - s.History;
      const int64_t from = first - advance + need;
      const int64_t end = ResampleEnd(s);
      const int32_t ch = s.Channels;
      s.Scratch.assign(static_cast<size_t>(end - from) * ch, 0.0f);
      const int64_t copyFrom = std::max(from, s.BufferStart);
      std::copy(s.Buffer.begin() + (copyFrom - s.BufferStart) * ch, s.Buffer.end(),
                s.Scratch.begin() + (copyFrom - from) * ch);

      SpeexResamplerState* c = Make(s, walkNum, q);
      if (!c) return false;
      std::vector<float> thrown(static_cast<size_t>(1024) * ch);
      spx_uint32_t in = static_cast<spx_uint32_t>(end - from), out = 1;
      bool ok = TapsOf(c) == s.Taps &&
                speex_resampler_process_interleaved_float(c, s.Scratch.data(), &in, thrown.data(),
                                                          &out) == 0 &&
                out == 1;
      int64_t used = in;
      ok = ok && speex_resampler_set_rate_frac(c, static_cast<uint32_t>(num),
                                               static_cast<uint32_t>(den), InRate(s), s.Rate) == 0 &&
           TapsOf(c) == s.Taps;
      for (uint64_t left = t; ok && left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, 1024);
        in = static_cast<spx_uint32_t>(end - from - used);
        out = static_cast<spx_uint32_t>(n);
        ok = speex_resampler_process_interleaved_float(c, s.Scratch.data() + used * ch, &in,
                                                       thrown.data(), &out) == 0 &&
             out == n;
        used += in;
        left -= n;
      }
      if (!ok) {
        speex_resampler_destroy(c);
        return false;
      }
      s.Converter = c;
      s.Fed = from + used;
      s.Ready = true;
      return true;
    }
  }
  return false;
}

// Whether every native sample the next `count` outputs reach is a positive zero: then each of
// them is a sum of products of zero, +0 as the converter makes it.
bool Silent(const ResampleStream& s, int32_t count) {
  const uint64_t rem = s.Rem + static_cast<uint64_t>(count - 1) * s.StepNum;
  const int64_t first = s.Whole - s.History;
  const int64_t last = s.Whole + static_cast<int64_t>(rem / s.StepDen) + s.Taps / 2;
  if (first < s.BufferStart || last >= ResampleEnd(s)) return false;
  const size_t from = static_cast<size_t>(first - s.BufferStart) * s.Channels;
  const size_t to = static_cast<size_t>(last + 1 - s.BufferStart) * s.Channels;
  return SilentFloats(s.Buffer.data() + from, to - from);
}

}  // namespace

bool SilentFloats(const float* x, size_t n) {
  constexpr size_t kBlock = 64;
  for (size_t at = 0; at < n; at += kBlock) {
    const size_t end = std::min(n, at + kBlock);
    uint32_t bits = 0;
    for (size_t i = at; i < end; ++i) {
      uint32_t b;
      std::memcpy(&b, &x[i], sizeof(b));
      bits |= b;
    }
    if (bits != 0) return false;
  }
  return true;
}

int32_t ResampleLookahead(uint32_t mclkHz, int32_t period, uint32_t rate) {
  ResampleStream s;
  Step(mclkHz, period, rate, &s.StepNum, &s.StepDen);
  s.Channels = 1;
  s.Rate = rate;
  SpeexResamplerState* c = Make(s, s.StepNum, s.StepDen);
  if (!c) return 0;
  const int32_t taps = TapsOf(c);
  speex_resampler_destroy(c);
  // The last tap lies Taps / 2 after a position; one more for the fraction.
  return (taps / 2 + 2) * period;
}

bool ResampleSetup(ResampleStream& s, int32_t channels, uint32_t mclkHz, int32_t period,
                   uint32_t rate, int32_t latency) {
  ResampleFree(s);
  s.Channels = channels;
  s.Rate = rate;
  Step(mclkHz, period, rate, &s.StepNum, &s.StepDen);
  SpeexResamplerState* c = Make(s, s.StepNum, s.StepDen);
  if (!c) return false;
  // The filter's taps for a position x lie from x - (Taps / 2 - 1) on.
  s.Taps = TapsOf(c);
  speex_resampler_destroy(c);
  s.History = s.Taps / 2 - 1;
  s.WalkLow = s.WalkHigh = 0;
  // Output 0 at -latency master cycles: a position of -latency / period native samples.
  const int64_t back = (static_cast<int64_t>(latency) * static_cast<int64_t>(s.StepDen) +
                        static_cast<int64_t>(period) - 1) /
                       period;
  // -back / StepDen as Whole + Rem / StepDen with 0 <= Rem < StepDen.
  const int64_t den64 = static_cast<int64_t>(s.StepDen);
  s.Whole = -((back + den64 - 1) / den64);
  s.Rem = static_cast<uint64_t>(s.Whole * -den64 - back);
  // Silence before native sample 0, as far back as the first take reaches.
  s.BufferStart = s.Whole - s.History;
  s.Buffer.assign(static_cast<size_t>(-s.BufferStart) * channels, 0.0f);
  s.Ready = false;
  return true;
}

void ResampleFree(ResampleStream& s) {
  if (s.Converter) speex_resampler_destroy(s.Converter);
  s.Converter = nullptr;
  s.Ready = false;
  s.Buffer.clear();
  s.Channels = 0;
}

bool ResampleRestore(ResampleStream& s, int64_t whole, uint64_t rem, int64_t bufferStart,
                     std::vector<float> buffer) {
  if (s.Channels == 0 || rem >= s.StepDen || buffer.size() % s.Channels != 0 ||
      bufferStart > whole - s.History)
    return false;
  s.Whole = whole;
  s.Rem = rem;
  s.BufferStart = bufferStart;
  s.Buffer = std::move(buffer);
  s.Ready = false;
  return true;
}

void ResampleAppend(ResampleStream& s, const float* samples, int32_t frames) {
  s.Buffer.insert(s.Buffer.end(), samples, samples + static_cast<size_t>(frames) * s.Channels);
}

int32_t ResampleTake(ResampleStream& s, float* out, int32_t count) {
  if (s.Channels == 0 || count <= 0) return 0;
  const int32_t ch = s.Channels;
  int32_t made = 0;
  if ((SpeedUps & SpeedResampleSilence) && Silent(s, count)) {
    // Silence: the converter is left behind, and the first take with sound rebuilds it at the
    // position, where it gives what it would have given going on.
    std::fill(out, out + static_cast<size_t>(count) * ch, 0.0f);
    made = count;
    if (s.Converter) speex_resampler_destroy(s.Converter);
    s.Converter = nullptr;
    s.Ready = false;
  } else if (s.Ready || Rebuild(s)) {
    spx_uint32_t in = static_cast<spx_uint32_t>(ResampleEnd(s) - s.Fed);
    spx_uint32_t got = static_cast<spx_uint32_t>(count);
    if (speex_resampler_process_interleaved_float(
            s.Converter, s.Buffer.data() + (s.Fed - s.BufferStart) * ch, &in, out, &got) == 0) {
      made = static_cast<int32_t>(got);
      s.Fed += in;
    }
  }
  // Whatever the native samples could not give yet repeats the last value (never in a frame
  // loop, whose latency covers the filter's reach); the converter is then behind the position
  // and the next take rebuilds it there.
  if (made < count) s.Ready = false;
  for (int32_t i = made; i < count; ++i) {
    for (int32_t c = 0; c < ch; ++c) {
      out[i * ch + c] = made > 0 ? out[(made - 1) * ch + c] : 0.0f;
    }
  }

  // The position moves on by count outputs; samples neither the converter nor a rebuild at the
  // position needs are dropped.
  const uint64_t rem = s.Rem + static_cast<uint64_t>(count) * s.StepNum;
  s.Whole += static_cast<int64_t>(rem / s.StepDen);
  s.Rem = rem % s.StepDen;
  const int64_t keep = s.Ready ? std::min(s.Whole - s.History, s.Fed) : s.Whole - s.History;
  if (keep > s.BufferStart) {
    const int64_t drop =
        std::min<int64_t>(keep - s.BufferStart, static_cast<int64_t>(s.Buffer.size()) / ch);
    s.Buffer.erase(s.Buffer.begin(), s.Buffer.begin() + drop * ch);
    s.BufferStart += drop;
  }
  return made;
}
