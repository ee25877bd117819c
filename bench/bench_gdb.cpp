// The debugger's costs on the demo (accurate loop, 44,100 Hz, every chip on): a frame with no
// client, a frame with a client attached and no breakpoint (the step hook on every
// instruction, the history recorded), and a reverse step from the vertical interrupt's entry
// (a snapshot loaded and up to 4 frames replayed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "frontend/gdb_target.h"

namespace {

struct Demo {
  uint16_t* image = nullptr;
  int32_t size = 0;
  std::vector<int16_t> sound;
  Demo() {
    CoreInit();
    CoreOptions = OptFm | OptPsg | OptZ80 | OptStereo;
    SampleRate = 44100;
    if (CartLoad(MORVEX_DEMO_ROM, &image, &size) != 0) std::abort();
    CoreSetCartridge(image, size);
    sound.resize(SamplesPerFrame * 2 + 16);
    SoundBuffer = sound.data();
    for (int i = 0; i < 60; ++i) CoreFrame();  // past the title's set-up
  }
  ~Demo() {
    SoundBuffer = nullptr;
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    CoreExit();
  }
};

GdbResume AlwaysContinue(const GdbStop&) {
  return GdbResume::Continue;
}

void BM_DemoFrameWithoutClient(benchmark::State& state) {
  Demo demo;
  for (auto _ : state) CoreFrame();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoFrameWithoutClient)->Unit(benchmark::kMicrosecond);

void BM_DemoFrameClientAttached(benchmark::State& state) {
  Demo demo;
  GdbTargetAttach(AlwaysContinue, nullptr);
  for (auto _ : state) GdbTargetFrame();
  GdbTargetDetach();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoFrameClientAttached)->Unit(benchmark::kMicrosecond);

// Each iteration runs to the next vertical-interrupt entry (a breakpoint) and times one
// reverse step from there.
std::chrono::steady_clock::time_point gStepStart;
double gStepSeconds;
bool gSteppedBack;  // the breakpoint comes again at once: it is passed the second time

GdbResume StepBackAtTheBreakpoint(const GdbStop& stop) {
  if (stop.Kind == GdbStopKind::Breakpoint && !gSteppedBack) {
    gStepStart = std::chrono::steady_clock::now();
    return GdbResume::ReverseStep;
  }
  gSteppedBack = stop.Kind == GdbStopKind::Step;
  if (gSteppedBack) {
    gStepSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gStepStart).count();
  }
  return GdbResume::Continue;
}

void BM_ReverseStep(benchmark::State& state) {
  Demo demo;
  uint32_t vblank = 0;
  for (uint32_t a = 0x78; a < 0x7C; ++a) {
    uint8_t b = 0;
    GdbMemRead(a, &b);
    vblank = (vblank << 8) | b;
  }
  GdbTargetAttach(StepBackAtTheBreakpoint, nullptr);
  GdbBreakInsert(vblank);
  for (int i = 0; i < 8; ++i) GdbTargetFrame();  // a few snapshots of history
  for (auto _ : state) {
    gStepSeconds = 0;
    GdbTargetFrame();
    state.SetIterationTime(gStepSeconds);
  }
  GdbTargetDetach();
}
BENCHMARK(BM_ReverseStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
