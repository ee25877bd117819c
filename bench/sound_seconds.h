// Timing of a sound chip's render a second at a time: 44,100 Hz stereo samples added into a
// cleared buffer, with one speed-up on (the benchmark's argument 1) or off (0).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/speed_ups.h"

inline void RenderSecondsWith(benchmark::State& state, std::vector<int16_t>& buf, uint64_t bit,
                              void (*render)(int16_t* buffer, int count, int stereo)) {
  const uint64_t saved = SpeedUps;
  SpeedUps = state.range(0) ? saved | bit : saved & ~bit;
  for (auto _ : state) {
    std::fill(buf.begin(), buf.end(), 0);
    render(buf.data(), 44100, 1);
    benchmark::DoNotOptimize(buf.data());
  }
  SpeedUps = saved;
  state.SetItemsProcessed(state.iterations() * 44100);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
