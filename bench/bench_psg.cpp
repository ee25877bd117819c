// PSG render speed: one second of 44,100 Hz stereo with three tones and periodic noise
// playing, with the block render on (argument 1) and off (0).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/sound_seconds.h"
#include "core/speed_ups.h"
#include "sound/psg.h"

namespace {

void BM_PsgRenderOneSecond(benchmark::State& state) {
  PsgInit(kPsgClockNtsc, 44100);
  const uint32_t periods[3] = {0x0FE, 0x17C, 0x2A0};  // a chord around 440 Hz
  for (uint32_t ch = 0; ch < 3; ++ch) {
    PsgWrite(0x80 | ch << 5 | (periods[ch] & 0x0F));
    PsgWrite(periods[ch] >> 4);
    PsgWrite(0x90 | ch << 5 | (2 + ch));
  }
  PsgWrite(0xE1);  // periodic noise, the middle rate
  PsgWrite(0xF4);
  std::vector<int16_t> buf(2 * 44100);
  RenderSecondsWith(state, buf, SpeedPsgBlocks, PsgRender);
}
BENCHMARK(BM_PsgRenderOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
