// FM render speed: one second of 44,100 Hz stereo with all six channels keyed and the LFO
// driving tremolo and vibrato (rendered on and on, so that after the first seconds the
// sustained notes have decayed to silence); the same second from the key-ons, in frames of
// 735 samples as the console renders them, so that every channel sounds; one second after every
// channel has been released, with the silent-channel speed-up on (argument 1) and off (0); and one
// second with every channel keyed but turned down to full attenuation, with the quiet-run speed-up
// on (1) and off (0).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/sound_seconds.h"
#include "core/speed_ups.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"

namespace {

void Reg(int part, uint32_t reg, uint32_t v) {
  FmWrite(part ? 2 : 0, reg);
  FmWrite(part ? 3 : 1, v);
}

void SetUpSixVoices() {
  FmInit(kFmClockNtsc, 44100);
  Reg(0, 0x22, 0x0D);  // LFO on
  for (int ch = 0; ch < 6; ++ch) {
    const int part = ch / 3;
    const uint32_t c = static_cast<uint32_t>(ch % 3);
    for (uint32_t o = 0; o < 16; o += 4) {
      Reg(part, 0x30 + o + c, 0x01 + o / 4);
      Reg(part, 0x40 + o + c, o == 12 ? 0 : 0x18);
      Reg(part, 0x50 + o + c, 0x1F);
      Reg(part, 0x60 + o + c, 0x85);  // tremolo on, slow decay
      Reg(part, 0x70 + o + c, 0x02);
      Reg(part, 0x80 + o + c, 0x27);
    }
    Reg(part, 0xB0 + c, static_cast<uint32_t>(ch) << 3 | static_cast<uint32_t>(ch + 1));
    Reg(part, 0xB4 + c, 0xC0 | 0x10 | 0x03);
    Reg(part, 0xA4 + c, 0x22 + (static_cast<uint32_t>(ch) & 1) * 8);
    Reg(part, 0xA0 + c, 0x40 + static_cast<uint32_t>(ch) * 17);
    Reg(0, 0x28, 0xF0 | (ch < 3 ? c : c + 4));
  }
}

void BM_FmRenderOneSecond(benchmark::State& state) {
  SetUpSixVoices();
  std::vector<int16_t> buf(2 * 44100);
  for (auto _ : state) {
    std::fill(buf.begin(), buf.end(), 0);
    FmRender(buf.data(), 44100, 1);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
  // Seconds of audio per second of rendering.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FmRenderOneSecond)->Unit(benchmark::kMillisecond);

void BM_FmRenderSoundingFrames(benchmark::State& state) {
  std::vector<int16_t> buf(2 * 735);
  for (auto _ : state) {
    state.PauseTiming();
    SetUpSixVoices();
    state.ResumeTiming();
    for (int frame = 0; frame < 60; ++frame) {
      std::fill(buf.begin(), buf.end(), 0);
      FmRender(buf.data(), 735, 1);
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 44100);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FmRenderSoundingFrames)->Unit(benchmark::kMillisecond);

void BM_FmRenderReleased(benchmark::State& state) {
  SetUpSixVoices();
  for (int ch = 0; ch < 6; ++ch) Reg(0, 0x28, static_cast<uint32_t>(ch < 3 ? ch : ch + 1));
  std::vector<int16_t> buf(2 * 44100);
  FmRender(buf.data(), 44100, 1);  // the releases run out
  RenderSecondsWith(state, buf, SpeedFmSilentChannels, FmRender);
}
BENCHMARK(BM_FmRenderReleased)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FmRenderKeyedSilent(benchmark::State& state) {
  SetUpSixVoices();
  for (int ch = 0; ch < 6; ++ch) {
    for (uint32_t o = 0; o < 16; o += 4)
      Reg(ch / 3, 0x40 + o + static_cast<uint32_t>(ch % 3), 0x7F);
  }
  std::vector<int16_t> buf(2 * 44100);
  RenderSecondsWith(state, buf, SpeedFmQuietRuns, FmRender);
}
BENCHMARK(BM_FmRenderKeyedSilent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
