// Line writers: one whole frame (224 lines) into the simulated display, per writer and device.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "core/machine.h"
#include "frontend/device.h"
#include "frontend/line_writers.h"
#include "frontend/settings.h"
#include "platform/device_profile.h"

namespace {

// Setup stays outside the timed loop, so the rate covers only the fn calls; the display geometry
// comes from the selected profile, which must be chosen first.
void Frame(benchmark::State& state, LineOutputFn fn, const char* profile, bool h40) {
  DeviceProfileSelect(profile);
  const DeviceProfile& p = CurrentDeviceProfile();
  DisplayGeometry = {p.Width, p.Height, p.XPitch, p.YPitch, 16, 0};
  DisplayPointer = DeviceDisplayOrigin();
  SettingsSetDefaults();
  CoreOptions = 0;
  Machine.Video.Reg[12] = h40 ? 0x81 : 0;
  std::array<DevicePixel, 320> line;
  // The factor is odd, so the 320 pixels still all differ after the cast wraps them to 16 bits.
  for (int i = 0; i < 320; ++i) line[i] = static_cast<DevicePixel>(i * 0x0843);
  for (auto _ : state) {
    for (int32_t l = 0; l < 224; ++l) fn(l, line.data());
    // Makes the compiler treat the pixel stores as read, so none is dropped as dead.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 224);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The profile is both pasted into the benchmark's name and turned into a string, as in
// Frame/WritePortrait240_pocketpc_true, so it must be a bare identifier.
#define WRITER_BENCH(fn, profile, h40) \
  BENCHMARK_CAPTURE(Frame, fn##_##profile##_##h40, fn, #profile, h40)

WRITER_BENCH(WritePortrait240, pocketpc, true);
WRITER_BENCH(WritePortrait240, pocketpc, false);
WRITER_BENCH(WritePortraitFull240, pocketpc, true);
WRITER_BENCH(WriteLandscapeLeft240, pocketpc, true);
WRITER_BENCH(WriteLandscapeLeft240, rotated, true);
WRITER_BENCH(WritePortrait240, rotated, true);
WRITER_BENCH(WritePortraitFull480, vga, true);
WRITER_BENCH(WriteLandscapeLeft480, vga, true);
WRITER_BENCH(WriteLandscapeRight480, vga, false);
WRITER_BENCH(WritePortrait176, smartphone, true);
WRITER_BENCH(WritePortraitFullSmooth176, smartphone, true);
WRITER_BENCH(WriteLandscapeLeft176, smartphone, true);
WRITER_BENCH(WriteLandscapeLeftSmooth176, smartphone, true);
WRITER_BENCH(WriteLandscapeRightSmooth176, smartphone, false);
WRITER_BENCH(WriteDesktop320, desktop, true);

// The default display's writer at each vector width its 240-pixel row can take (a width the
// processor lacks falls back to the next narrower one).
void Portrait240Width(benchmark::State& state) {
  RowVectorBits = static_cast<int32_t>(state.range(0));
  Frame(state, WritePortrait240, "pocketpc", state.range(1) != 0);
  // The width is a global shared by the whole process; left at 128, it would carry over into later
  // benchmarks.
  RowVectorBits = 512;
}
// Six runs, three widths by two modes: 256/1 is 256 bits with 40 cells.
BENCHMARK(Portrait240Width)->ArgsProduct({{512, 256, 128}, {1, 0}});

}  // namespace
