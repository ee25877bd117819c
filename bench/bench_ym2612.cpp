// The cycle-model YM2612 at its own rate: one second of output (53,267 NTSC samples) with all
// six channels sounding (held notes, feedback, LFO tremolo and vibrato), as a multiple of real
// time on one core; then the same chip with every channel released to silence and with every
// channel keyed at full attenuation, each with all speed-ups on (argument 1) and off (0); and
// the released chip with a sample player's DAC levels, one every 6 samples (8.9 kHz), also with
// every speed-up but the idle chip's DAC (argument 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/speed_ups.h"
#include "sound/ym2612.h"

namespace {

constexpr uint64_t kSample = 24;
constexpr size_t kSecond = 53267;

void Reg(YmChip& chip, int part, uint32_t reg, uint32_t v) {
  const uint64_t at = chip.State.Cycle;
  YmWrite(chip, at, static_cast<uint32_t>(2 * part), static_cast<uint8_t>(reg));
  YmWrite(chip, at + 1, static_cast<uint32_t>(2 * part + 1), static_cast<uint8_t>(v));
  YmRun(chip, at + 2 * kSample, nullptr, 0);
}

void SetUpSixVoices(YmChip& chip) {
  chip = YmChip{};
  YmReset(chip);
  Reg(chip, 0, 0x22, 0x0D);  // LFO on
  for (int ch = 0; ch < 6; ++ch) {
    const int part = ch / 3;
    const uint32_t c = static_cast<uint32_t>(ch % 3);
    for (uint32_t o = 0; o < 16; o += 4) {
      Reg(chip, part, 0x30 + o + c, 0x01 + o / 4);
      Reg(chip, part, 0x40 + o + c, o == 12 ? 0 : 0x18);
      Reg(chip, part, 0x50 + o + c, 0x1F);
      Reg(chip, part, 0x60 + o + c, 0x85);  // tremolo on, slow decay
      Reg(chip, part, 0x70 + o + c, 0x00);  // then held
      Reg(chip, part, 0x80 + o + c, 0x27);
    }
    Reg(chip, part, 0xB0 + c, static_cast<uint32_t>(ch) << 3 | static_cast<uint32_t>(ch + 1) % 8);
    Reg(chip, part, 0xB4 + c, 0xC0 | 0x10 | 0x03);
    Reg(chip, part, 0xA4 + c, 0x22 + (static_cast<uint32_t>(ch) & 1) * 8);
    Reg(chip, part, 0xA0 + c, 0x40 + static_cast<uint32_t>(ch) * 17);
    Reg(chip, 0, 0x28, 0xF0 | (ch < 3 ? c : c + 4));
  }
}

void RunSeconds(benchmark::State& state, YmChip& chip) {
  const uint64_t saved = SpeedUps;
  if (state.range(0) == 0) SpeedUps = 0;
  std::vector<YmSample> buf(kSecond);
  for (auto _ : state) {
    const uint64_t end = chip.State.Cycle + kSecond * kSample;
    YmRun(chip, end, buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  SpeedUps = saved;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSecond));
  // Seconds of chip output per second of running.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ym2612SixChannelsOneSecond(benchmark::State& state) {
  YmChip chip;
  SetUpSixVoices(chip);
  RunSeconds(state, chip);
}
BENCHMARK(BM_Ym2612SixChannelsOneSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Ym2612ReleasedOneSecond(benchmark::State& state) {
  YmChip chip;
  SetUpSixVoices(chip);
  for (uint32_t ch : {0u, 1u, 2u, 4u, 5u, 6u}) Reg(chip, 0, 0x28, ch);
  YmRun(chip, chip.State.Cycle + kSecond * kSample, nullptr, 0);  // the releases run out
  RunSeconds(state, chip);
}
BENCHMARK(BM_Ym2612ReleasedOneSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Ym2612KeyedSilentOneSecond(benchmark::State& state) {
  YmChip chip;
  SetUpSixVoices(chip);
  for (int ch = 0; ch < 6; ++ch)
    for (uint32_t o = 0; o < 16; o += 4) Reg(chip, ch / 3, 0x40 + o + static_cast<uint32_t>(ch % 3), 0x7F);
  RunSeconds(state, chip);
}
BENCHMARK(BM_Ym2612KeyedSilentOneSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Ym2612DacOnReleasedOneSecond(benchmark::State& state) {
  YmChip chip;
  SetUpSixVoices(chip);
  for (uint32_t ch : {0u, 1u, 2u, 4u, 5u, 6u}) Reg(chip, 0, 0x28, ch);
  Reg(chip, 0, 0x2B, 0x80);
  YmRun(chip, chip.State.Cycle + kSecond * kSample, nullptr, 0);  // the releases run out
  const uint64_t saved = SpeedUps;
  SpeedUps = state.range(0) == 0 ? 0 : state.range(0) == 2 ? ~SpeedYmIdleDac : ~uint64_t{0};
  std::vector<YmSample> buf(kSecond);
  uint8_t level = 0;
  for (auto _ : state) {
    const uint64_t end = chip.State.Cycle + kSecond * kSample;
    size_t made = 0;
    while (chip.State.Cycle < end) {
      const uint64_t at = chip.State.Cycle + 7;
      YmWrite(chip, at, 0, 0x2A);
      YmWrite(chip, at + 1, 1, level += 29);
      made += YmRun(chip, std::min(end, at + 6 * kSample - 7), buf.data() + made, buf.size() - made);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  SpeedUps = saved;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSecond));
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ym2612DacOnReleasedOneSecond)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
