// Renderer speed: one busy 40-cell line, one busy fast frame, and a whole accurate frame; and the
// busy line and frame drawn with each instruction set's kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"
#include "video/palette.h"
#include "video/pattern_row.h"

namespace {

int32_t DiscardLine(int32_t, const DevicePixel*) {
  return 0;
}

// With repetitions, the fastest one besides the mean and median: on a shared machine it is the
// one least disturbed by others.
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Both planes full of random tiles (a quarter of them high priority), a right window over the
// last 8 cells, and 20 sprites of 2 x 2 cells on every line band.
void BusyScene() {
  std::memset(&Machine, 0, sizeof(Machine));
  std::mt19937 rng(7);
  uint8_t* r = Machine.Video.Reg;
  r[1] = 0x44, r[2] = 0x30, r[3] = 0x2C, r[4] = 0x07, r[5] = 0x54, r[12] = 0x81, r[13] = 0x2B;
  r[16] = 0x01, r[17] = 0x90;
  for (int i = 0; i < 64; ++i) Machine.HighPal[i] = CramToPixel(uint16_t(rng()));
  for (int i = 16; i < 16 * 256; ++i) Machine.Vram[i] = uint16_t(rng());
  for (uint32_t i = 0; i < 2048; ++i) {
    Machine.Vram[0x6000 + i] =
        uint16_t((1 + rng() % 255) | (rng() & 0x7800) | (rng() % 4 == 0) << 15);
    Machine.Vram[0x7000 + i] =
        uint16_t((1 + rng() % 255) | (rng() & 0x7800) | (rng() % 4 == 0) << 15);
    Machine.Vram[0x5800 + i] = uint16_t((1 + rng() % 255) | (rng() & 0x7800));
  }
  Machine.Vram[0x5600] = 3;  // hscroll of both planes
  Machine.Vram[0x5601] = 5;
  for (uint32_t n = 0; n < 80; ++n) {
    uint16_t* e = &Machine.Vram[0x5400 + 4 * n];
    e[0] = uint16_t(128 + (n / 20) * 56 + (n % 4));
    e[1] = uint16_t(0x0500 | (n + 1 < 80 ? n + 1 : 0));
    e[2] = uint16_t((1 + n * 4) | (n % 3 == 0) << 15 | (n & 3) << 13);
    e[3] = uint16_t(128 + 16 * (n % 20));
  }
}

// Lines 3-15 of a scene, which cross all 20 sprites of the busy scene's first band.
void RenderLines(benchmark::State& state) {
  LineOutputHook = DiscardLine;
  SkipLines = 0;
  int32_t line = 3;
  for (auto _ : state) {
    RenderLine(line);
    line = line == 15 ? 3 : line + 1;
    benchmark::ClobberMemory();
  }
  LineOutputHook = nullptr;
  CoreOptions = 0;
}

void BM_RenderLineBusy(benchmark::State& state) {
  BusyScene();
  RenderLines(state);
}
BENCHMARK(BM_RenderLineBusy)->ComputeStatistics("min", Fastest);

// The busy scene in shadow/highlight mode: a quarter of the sprites use palette line 3, whose
// colours 14 and 15 are operators.
void BM_RenderLineShadow(benchmark::State& state) {
  BusyScene();
  CoreOptions = OptShadow;
  Machine.Video.Reg[12] = 0x89;
  RenderLines(state);
}
BENCHMARK(BM_RenderLineShadow)->ComputeStatistics("min", Fastest);

// A left window over half the line, each line scrolled on its own.
void LeftWindowLineScroll() {
  Machine.Video.Reg[11] = 3;
  Machine.Video.Reg[17] = 0x0A;
  for (uint32_t y = 0; y < 224; ++y) {
    Machine.Vram[0x5600 + 2 * y] = uint16_t(3 * y);
    Machine.Vram[0x5600 + 2 * y + 1] = uint16_t(5 * y);
  }
}

// Every 2-cell column of both planes scrolled vertically on its own.
void ColumnScroll() {
  Machine.Video.Reg[11] = 4;
  for (uint16_t i = 0; i < 40; ++i) Machine.Vsram[i] = uint16_t(7 * i);
}

// A left window over half the line, each line scrolled on its own.
void BM_RenderLineWindow(benchmark::State& state) {
  BusyScene();
  LeftWindowLineScroll();
  RenderLines(state);
}
BENCHMARK(BM_RenderLineWindow)->ComputeStatistics("min", Fastest);

// Every 2-cell column of both planes scrolled vertically on its own.
void BM_RenderLineColumnScroll(benchmark::State& state) {
  BusyScene();
  ColumnScroll();
  RenderLines(state);
}
BENCHMARK(BM_RenderLineColumnScroll)->ComputeStatistics("min", Fastest);

// --- the accurate renderer's key path: the line kinds of the benchmark cartridges -----------

// Each line scrolled on its own with a left window over half the line, in shadow/highlight mode
// (the busy scene's operator sprites included): the per-line scroll cartridge's kind of line.
void BM_RenderLineShadowWindow(benchmark::State& state) {
  BusyScene();
  CoreOptions = OptShadow;
  Machine.Video.Reg[12] = 0x89;
  LeftWindowLineScroll();
  RenderLines(state);
}
BENCHMARK(BM_RenderLineShadowWindow)->ComputeStatistics("min", Fastest);

// Column scroll in shadow/highlight mode: the planes' rows fetched column by column.
void BM_RenderLineShadowColumnScroll(benchmark::State& state) {
  BusyScene();
  CoreOptions = OptShadow;
  Machine.Video.Reg[12] = 0x89;
  ColumnScroll();
  RenderLines(state);
}
BENCHMARK(BM_RenderLineShadowColumnScroll)->ComputeStatistics("min", Fastest);

// --- frames ---------------------------------------------------------------------------------

void BM_RenderFrameFastBusy(benchmark::State& state) {
  BusyScene();
  for (auto _ : state) {
    RenderFrameFast();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameFastBusy)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// --- each instruction set -------------------------------------------------------------------
// The argument is the widest set allowed (a VectorSet); the label names the one run, which is
// narrower where the processor lacks it.

void UseKernels(benchmark::State& state) {
  static const char* const kNames[] = {"plain", "ssse3", "avx2", "avx512"};
  VideoKernelsSelect(VectorSet(state.range(0)));
  state.SetLabel(kNames[VideoKernels.Set]);
}

void BM_RenderLineBusyEachSet(benchmark::State& state) {
  UseKernels(state);
  BusyScene();
  RenderLines(state);
  VideoKernelsSelect(kVectorAvx512);
}
BENCHMARK(BM_RenderLineBusyEachSet)
    ->DenseRange(kVectorPlain, kVectorAvx512)
    ->ComputeStatistics("min", Fastest);

void BM_RenderLineShadowEachSet(benchmark::State& state) {
  UseKernels(state);
  BusyScene();
  CoreOptions = OptShadow;
  Machine.Video.Reg[12] = 0x89;
  RenderLines(state);
  VideoKernelsSelect(kVectorAvx512);
}
BENCHMARK(BM_RenderLineShadowEachSet)
    ->DenseRange(kVectorPlain, kVectorAvx512)
    ->ComputeStatistics("min", Fastest);

void BM_RenderFrameFastBusyEachSet(benchmark::State& state) {
  UseKernels(state);
  BusyScene();
  for (auto _ : state) {
    RenderFrameFast();
    benchmark::ClobberMemory();
  }
  VideoKernelsSelect(kVectorAvx512);
}
BENCHMARK(BM_RenderFrameFastBusyEachSet)
    ->DenseRange(kVectorPlain, kVectorAvx512)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// A whole frame of a cartridge with a busy picture that waits for each vertical blank, the
// Z80 stopped and the sound chips off.
void RunCartridgeFrames(benchmark::State& state, uint32_t options) {
  CoreInit();
  CoreOptions = options;
  SampleRate = 22050;
  uint16_t* image = nullptr;
  int32_t size = 0;
  const std::string path = std::string(MORVEX_CART_DIR) + "/sched_vwait.bin";
  if (CartLoad(path.c_str(), &image, &size) != 0) {
    state.SkipWithError("cannot load sched_vwait.bin");
    return;
  }
  CoreSetCartridge(image, size);
  LineOutputHook = DiscardLine;
  for (int i = 0; i < 3; ++i) CoreFrame();  // the picture is set up
  for (auto _ : state) CoreFrame();
  LineOutputHook = nullptr;
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
}

void BM_AccurateFrameWaitingForVblank(benchmark::State& state) {
  RunCartridgeFrames(state, 0);
}
BENCHMARK(BM_AccurateFrameWaitingForVblank)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_FastFrameWaitingForVblank(benchmark::State& state) {
  RunCartridgeFrames(state, OptFastRender);
}
BENCHMARK(BM_FastFrameWaitingForVblank)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace
