// Battery-RAM writes as the run loop sees them: the frame on which a background write starts
// (the copy of the bytes and the writer's thread started; the disk is not waited for), against
// the same file written on the run loop's own thread (temporary file, sync, rename), which is
// what the background write spares the frame. Battery RAM of 16 KiB and of 64 KiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "frontend/battery_ram_saver.h"

namespace {

std::string TempSrm() {
  return "/tmp/morvex-bench-srm-" + std::to_string(getpid()) + ".srm";
}

// A cartridge whose header declares battery RAM of the given size at 0x200000.
struct BatteryCart {
  std::vector<uint16_t> image;
  explicit BatteryCart(uint32_t bytes) : image(0x10000 / 2, 0) {
    CoreInit();
    image[0] = 0x00FF;
    image[1] = 0xFE00;
    image[3] = 0x0200;
    image[0x100] = 0x60FE;  // bra.s *
    // "RA", 0xF8 0x20, start and end: 16-bit battery RAM.
    image[0x1B0 / 2] = 0x5241;
    image[0x1B2 / 2] = 0xF820;
    image[0x1B4 / 2] = 0x0020;
    image[0x1B6 / 2] = 0x0000;
    const uint32_t end = 0x200000 + bytes - 1;
    image[0x1B8 / 2] = static_cast<uint16_t>(end >> 16);
    image[0x1BA / 2] = static_cast<uint16_t>(end);
    CoreSetCartridge(image.data(), static_cast<int32_t>(image.size() * 2));
    if (BatteryRam.Data == nullptr || BatteryRam.End - BatteryRam.Start + 1 != bytes) std::abort();
  }
  ~BatteryCart() {
    CoreSetCartridge(nullptr, 0);
    CoreExit();
  }
};

void BM_BatteryRamBackgroundWriteFrame(benchmark::State& state) {
  BatteryCart cart(static_cast<uint32_t>(state.range(0)));
  const std::string path = TempSrm();
  BatteryRamSaverStart(path);
  const uint32_t started = BatteryRamSaverCounted().Started;
  for (auto _ : state) {
    state.PauseTiming();
    BatteryRamSaverWait();
    ++BatteryRam.Data[0];
    ++BatteryRam.Changes;
    // The frame that sees the change, and the quiet second but its last frame.
    for (uint32_t i = 0; i < 60 * kBatteryRamQuietSeconds; ++i) BatteryRamSaverFrame();
    state.ResumeTiming();
    BatteryRamSaverFrame();  // the write starts here
  }
  BatteryRamSaverStop();
  if (BatteryRamSaverCounted().Started - started != state.iterations()) std::abort();
  unlink(path.c_str());
}
BENCHMARK(BM_BatteryRamBackgroundWriteFrame)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_BatteryRamWriteOnTheRunLoop(benchmark::State& state) {
  BatteryCart cart(static_cast<uint32_t>(state.range(0)));
  const std::string path = TempSrm();
  const size_t size = BatteryRam.End - BatteryRam.Start + 1;
  for (auto _ : state) {
    ++BatteryRam.Data[0];
    if (!WriteFileAtomically(path, BatteryRam.Data, size)) std::abort();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_BatteryRamWriteOnTheRunLoop)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
