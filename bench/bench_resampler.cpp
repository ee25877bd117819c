// The accurate loop's output resampling: one NTSC frame of the FM-rate stream (53,267 Hz,
// stereo) turned into a frame of output. The mix's stream (sound/resampler) a frame at a time,
// and the take after a state load, which rebuilds its converter; beside it, for the choice of
// converter, speexdsp's quality levels as one continuing conversion and, where their
// development packages are installed, libsamplerate's fastest sinc (continuing, and restarted
// every frame from kept samples and walked to the frame's first position, as the mix once used
// it) and libsoxr's recipes (neither steps by an exact ratio of integers, so neither can give a
// saved state's samples bit for bit). The first argument is the output rate (the silent
// frame's: the speed-up's bit).
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>
#if MORVEX_BENCH_SAMPLERATE
#include <samplerate.h>
#endif
#if MORVEX_BENCH_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/machine_clock.h"
#include "core/speed_ups.h"
#include "sound/resampler.h"

namespace {

constexpr int32_t kPeriod = 1008;          // master cycles per FM sample
constexpr int64_t kFrameMclk = 262 * 3420;  // one NTSC frame

// A chord with a little noise, as loud as a busy game: the values do not change the cost,
// but denormals or silence might.
struct Source {
  std::vector<float> samples;
  int64_t at = 0;
  explicit Source(int32_t frames) : samples(static_cast<size_t>(frames) * 2) {
    uint32_t noise = 1;
    for (int32_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
      const double t = i / 53267.0;
      samples[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) + 0.01 * n);
      samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 659 * t) - 0.01 * n);
    }
  }
};

// Frames of native samples and output samples in frame `f` (exact, no drift).
struct FrameCounts {
  uint32_t rate;
  int64_t mclkDone = 0;
  int64_t outDone = 0;
  int32_t nativeDone = 0;
  void Next(int32_t* native, int32_t* out) {
    mclkDone += kFrameMclk;
    const int64_t o = mclkDone * rate / kMclkHzNtsc;
    *out = static_cast<int32_t>(o - outDone);
    outDone = o;
    const int32_t n = static_cast<int32_t>(mclkDone / kPeriod);
    *native = n - nativeDone;
    nativeDone = n;
  }
};

constexpr int32_t kSourceFrames = 1 << 16;

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());  // frames
}

// Frame after frame of the source at `rate`: `convert(in, native, out, count)` turns each
// frame's native samples into its output samples (reaching `reach` samples past them).
template <class Convert>
void EachFrame(benchmark::State& state, uint32_t rate, int64_t reach, Convert convert) {
  static Source src(kSourceFrames);
  FrameCounts fc{rate};
  std::vector<float> out(8192);
  int64_t at = 0;
  for (auto _ : state) {
    int32_t native = 0, count = 0;
    fc.Next(&native, &count);
    if (at + reach + native > kSourceFrames) at = 0;
    convert(src.samples.data() + at * 2, native, out.data(), count);
    at += native;
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
}

void Fill(ResampleStream& s, uint32_t rate) {
  const int32_t ahead = ResampleLookahead(kMclkHzNtsc, kPeriod, rate);
  ResampleSetup(s, 2, kMclkHzNtsc, kPeriod, rate, (ahead + kPeriod - 1) / kPeriod * kPeriod);
}

// The mix's stream, a frame at a time; with `restore`, each frame's take comes right after a
// state load put the position back (the converter's rebuild and the frame).
void ResampleFrames(benchmark::State& state, bool restore) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  ResampleStream s;
  Fill(s, rate);
  EachFrame(state, rate, 0, [&](const float* in, int32_t native, float* out, int32_t count) {
    ResampleAppend(s, in, native);
    if (restore) ResampleRestore(s, s.Whole, s.Rem, s.BufferStart, s.Buffer);
    ResampleTake(s, out, count);
  });
  ResampleFree(s);
}

void BM_ResampleFrame(benchmark::State& state) { ResampleFrames(state, false); }

// The mix's stream through silence: every take's taps silent (SpeedResampleSilence on, 1, and
// off, 0), at 44.1 kHz.
void BM_ResampleSilentFrame(benchmark::State& state) {
  const uint64_t saved = SpeedUps;
  SpeedUps = state.range(0) ? saved | SpeedResampleSilence : saved & ~SpeedResampleSilence;
  ResampleStream s;
  Fill(s, 44100);
  FrameCounts fc{44100};
  std::vector<float> out(8192), silence(4096, 0.0f);
  for (auto _ : state) {
    int32_t native = 0, count = 0;
    fc.Next(&native, &count);
    ResampleAppend(s, silence.data(), native);
    ResampleTake(s, out.data(), count);
    benchmark::DoNotOptimize(out.data());
  }
  ResampleFree(s);
  SpeedUps = saved;
  Report(state);
}

void BM_ResampleFrameAfterLoad(benchmark::State& state) { ResampleFrames(state, true); }

#if MORVEX_BENCH_SAMPLERATE
// libsamplerate restarted every frame from its kept samples and walked to the frame's first
// position: History + 1 outputs at a ratio just above 1 bring a fresh converter there.
void BM_SrcRestartWalk(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  int error = 0;
  SRC_STATE* c = src_new(SRC_SINC_FASTEST, 2, &error);
  const double ratio = static_cast<double>(rate) * kPeriod / kMclkHzNtsc;
  const int32_t history = static_cast<int32_t>(std::ceil(20.0 / std::min(ratio, 1.0))) + 2;
  std::vector<float> walked(static_cast<size_t>(history + 1) * 2);
  double position = history + 0.37;  // the frame's first output, from the kept samples' start
  EachFrame(state, rate, 2 * history,
            [&](const float* in, int32_t native, float* out, int32_t count) {
              const double fraction = position - std::floor(position);
              const int32_t walk = history + 1;
              const double walkRatio = walk / (history + fraction);
              src_reset(c);
              SRC_DATA d{};
              d.data_in = in;
              d.input_frames = 2 * history + native;
              d.data_out = walked.data();
              d.output_frames = walk;
              d.src_ratio = walkRatio;
              src_set_ratio(c, walkRatio);
              src_process(c, &d);
              d.data_in += d.input_frames_used * 2;
              d.input_frames -= d.input_frames_used;
              d.data_out = out;
              d.output_frames = count;
              d.src_ratio = ratio;
              src_set_ratio(c, ratio);
              src_process(c, &d);
              position += count / ratio - native;
            });
  src_delete(c);
}

// libsamplerate as one continuing conversion (not exactly saveable: its position is a double).
void BM_SrcContinuing(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const int converter = static_cast<int>(state.range(1));
  int error = 0;
  SRC_STATE* c = src_new(converter, 2, &error);
  const double ratio = static_cast<double>(rate) * kPeriod / kMclkHzNtsc;
  EachFrame(state, rate, 0, [&](const float* in, int32_t native, float* out, int32_t count) {
    SRC_DATA d{};
    d.data_in = in;
    d.input_frames = native;
    d.data_out = out;
    d.output_frames = count;
    d.src_ratio = ratio;
    src_process(c, &d);
  });
  src_delete(c);
}

#endif  // MORVEX_BENCH_SAMPLERATE

// speexdsp at a quality level, one continuing conversion at the exact ratio.
void BM_SpeexContinuing(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  int error = 0;
  SpeexResamplerState* c = speex_resampler_init_frac(2, kMclkHzNtsc, rate * kPeriod,
                                                     kMclkHzNtsc / kPeriod, rate, quality, &error);
  EachFrame(state, rate, 0, [&](const float* in, int32_t native, float* out, int32_t count) {
    spx_uint32_t used = static_cast<spx_uint32_t>(native), made = static_cast<spx_uint32_t>(count);
    speex_resampler_process_interleaved_float(c, in, &used, out, &made);
  });
  speex_resampler_destroy(c);
}

#if MORVEX_BENCH_SOXR
// libsoxr at a quality recipe, one continuing conversion (its ratio is a double).
void BM_SoxrContinuing(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const unsigned long recipe = static_cast<unsigned long>(state.range(1));
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  soxr_t c = soxr_create(static_cast<double>(kMclkHzNtsc) / kPeriod, rate, 2, &error, &io, &q,
                         nullptr);
  EachFrame(state, rate, 0, [&](const float* in, int32_t native, float* out, int32_t count) {
    size_t used = 0, made = 0;
    soxr_process(c, in, static_cast<size_t>(native), &used, out, static_cast<size_t>(count),
                 &made);
  });
  soxr_delete(c);
}

#endif  // MORVEX_BENCH_SOXR

void Rates(benchmark::internal::Benchmark* b) {
  for (int64_t rate : {44100, 48000, 32000, 22050}) b->Arg(rate);
}
void RatesBy(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> kinds) {
  for (int64_t kind : kinds)
    for (int64_t rate : {44100, 48000, 32000, 22050}) b->Args({rate, kind});
}

BENCHMARK(BM_ResampleFrame)->Apply(Rates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleFrameAfterLoad)->Apply(Rates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleSilentFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexContinuing)
    ->Apply([](benchmark::internal::Benchmark* b) { RatesBy(b, {0, 1, 2, 3}); })
    ->Unit(benchmark::kMicrosecond);
#if MORVEX_BENCH_SAMPLERATE
BENCHMARK(BM_SrcRestartWalk)->Apply(Rates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SrcContinuing)
    ->Apply([](benchmark::internal::Benchmark* b) { RatesBy(b, {SRC_SINC_FASTEST}); })
    ->Unit(benchmark::kMicrosecond);
#endif
#if MORVEX_BENCH_SOXR
BENCHMARK(BM_SoxrContinuing)
    ->Apply([](benchmark::internal::Benchmark* b) { RatesBy(b, {SOXR_LQ, SOXR_MQ, SOXR_HQ}); })
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
