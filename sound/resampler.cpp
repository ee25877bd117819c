// The resampling stream over libsamplerate: a converter restarted at every take from the kept
// native samples and walked to the exact position of its first output sample.
#include "sound/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The sinc converter with 80 dB of stop band over 80 % of the output band: the chips' images
// lie far above the passband, and it is the cheapest of the band-limited kinds.
constexpr int kConverter = SRC_SINC_FASTEST;
// Zero crossings of that filter on each side of its centre, at unity ratio, rounded up.
constexpr double kZeroCrossings = 20.0;

// The native samples the filter reaches on each side of a position when converting down by
// `ratio`: the sinc widens by its inverse. Two more cover the converter's own margin.
int32_t Reach(double ratio) {
  return static_cast<int32_t>(std::ceil(kZeroCrossings / std::min(ratio, 1.0))) + 2;
}

}  // namespace

int32_t ResampleLookahead(uint32_t mclkHz, int32_t period, uint32_t rate) {
  const double ratio = static_cast<double>(rate) * period / mclkHz;
  return (Reach(ratio) + 2) * period;
}

bool ResampleSetup(ResampleStream& s, int32_t channels, uint32_t mclkHz, int32_t period,
                   uint32_t rate, int32_t latency) {
  ResampleFree(s);
  int error = 0;
  s.Converter = src_new(kConverter, channels, &error);
  if (!s.Converter) return false;
  s.Channels = channels;
  // One output sample is mclkHz / rate master cycles: mclkHz / (rate * period) native samples.
  const uint64_t num = mclkHz;
  const uint64_t den = static_cast<uint64_t>(rate) * static_cast<uint64_t>(period);
  const uint64_t g = std::gcd(num, den);
  s.StepNum = num / g;
  s.StepDen = den / g;
  s.Ratio = static_cast<double>(den) / static_cast<double>(num);
  s.History = Reach(s.Ratio);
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
  return true;
}

void ResampleFree(ResampleStream& s) {
  if (s.Converter) src_delete(s.Converter);
  s.Converter = nullptr;
  s.Buffer.clear();
  s.Channels = 0;
}

void ResampleAppend(ResampleStream& s, const float* samples, int32_t frames) {
  s.Buffer.insert(s.Buffer.end(), samples, samples + static_cast<size_t>(frames) * s.Channels);
}

int32_t ResampleTake(ResampleStream& s, float* out, int32_t count) {
  if (!s.Converter || count <= 0) return 0;
  const int64_t start = s.Whole - s.History;
  const int64_t skip = std::max<int64_t>(start - s.BufferStart, 0);
  const float* in = s.Buffer.data() + skip * s.Channels;
  long frames = static_cast<long>(static_cast<int64_t>(s.Buffer.size()) / s.Channels - skip);

  // A fresh converter places its first output on the first native sample given. History + 1
  // outputs at a ratio just above 1 walk it to History + fraction, the first wanted position;
  // at that ratio its filter reaches no further than at the real one.
  const double fraction = static_cast<double>(s.Rem) / static_cast<double>(s.StepDen);
  const int32_t walk = s.History + 1;
  const double walkRatio = walk / (s.History + fraction);
  src_reset(s.Converter);
  s.Scratch.resize(static_cast<size_t>(walk) * s.Channels);
  SRC_DATA d{};
  d.data_in = in;
  d.input_frames = frames;
  d.data_out = s.Scratch.data();
  d.output_frames = walk;
  d.src_ratio = walkRatio;
  src_set_ratio(s.Converter, walkRatio);
  int32_t made = 0;
  if (src_process(s.Converter, &d) == 0 && d.output_frames_gen == walk) {
    d.data_in = in + d.input_frames_used * s.Channels;
    d.input_frames = frames - d.input_frames_used;
    d.data_out = out;
    d.output_frames = count;
    d.src_ratio = s.Ratio;
    src_set_ratio(s.Converter, s.Ratio);
    if (src_process(s.Converter, &d) == 0) made = static_cast<int32_t>(d.output_frames_gen);
  }
  // Whatever the native samples could not give yet repeats the last value (never in a frame
  // loop, whose latency covers the filter's reach).
  for (int32_t i = made; i < count; ++i) {
    for (int32_t c = 0; c < s.Channels; ++c) {
      out[i * s.Channels + c] = made > 0 ? out[(made - 1) * s.Channels + c] : 0.0f;
    }
  }

  // The position moves on by count outputs; samples the next take cannot reach are dropped.
  const uint64_t rem = s.Rem + static_cast<uint64_t>(count) * s.StepNum;
  s.Whole += static_cast<int64_t>(rem / s.StepDen);
  s.Rem = rem % s.StepDen;
  const int64_t keep = s.Whole - s.History;
  if (keep > s.BufferStart) {
    const int64_t drop =
        std::min<int64_t>(keep - s.BufferStart, static_cast<int64_t>(s.Buffer.size()) / s.Channels);
    s.Buffer.erase(s.Buffer.begin(), s.Buffer.begin() + drop * s.Channels);
    s.BufferStart += drop;
  }
  return made;
}
