// Cost of the 68000 bus handlers, called through a function pointer as the 68000 core calls them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/bus.h"
#include "core/machine.h"

namespace {

// Times one bus access at a time through the handlers. Each benchmark builds a BenchMachine, which
// starts the core, lends it a 256 KiB image and maps 16 KiB of battery RAM above it, then detaches
// the image before shutdown. The read cases share one loop and differ in handler, base and mask,
// so the address range alone decides which branch of the handler is timed.
struct BenchMachine {
  // Two words more than RomSize covers, because a long read at 0x3FFFE also fetches the word at
  // 0x40000.
  std::vector<uint16_t> image = std::vector<uint16_t>(0x40000 / 2 + 2, 0x4E71);
  BenchMachine() {
    CoreInit();
    Machine.Rom = image.data();
    Machine.RomSize = 0x40000;
    BatteryRam.Start = 0x200000;
    BatteryRam.End = 0x203FFF;
    BatteryRam.Data = static_cast<uint8_t*>(std::calloc(0x4000, 1));
    // Bit 0 maps the battery RAM in; with it clear the handlers pass the range by, whatever Start
    // and End say.
    Machine.Misc.BatteryRamReg = 1;
  }
  ~BenchMachine() {
    Machine.Rom = nullptr;
    Machine.RomSize = 0;
    CoreExit();
  }
};

using ReadFn = uint32_t (*)(uint32_t);
using WriteFn = void (*)(uint32_t, uint32_t);

void RunReads(benchmark::State& state, ReadFn handler, uint32_t base, uint32_t mask) {
  BenchMachine m;
  // The volatile pointer is reloaded for each call, so the compiler can neither inline the handler
  // nor call it directly.
  ReadFn volatile fn = handler;
  uint32_t a = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(base + (a & mask)));
    a += 2;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WorkRamWordRead(benchmark::State& state) {
  RunReads(state, BusRead16, 0xFF0000, 0xFFFE);
}
void BM_WorkRamLongRead(benchmark::State& state) {
  // The mask drops bit 1, so each long is read twice running and the last is 0xFFFFFC, short of
  // the wrap case at 0xFFFE.
  RunReads(state, BusRead32, 0xFF0000, 0xFFFC);
}
void BM_ImageWordRead(benchmark::State& state) {
  RunReads(state, BusRead16, 0x000000, 0x3FFFE);
}
void BM_ImageByteRead(benchmark::State& state) {
  RunReads(state, BusRead8, 0x000000, 0x3FFFF);
}
void BM_BatteryRamByteRead(benchmark::State& state) {
  // Odd base plus even offset gives odd bytes only, from 0x200001 up to 0x203FFF, which is exactly
  // End.
  RunReads(state, BusRead8, 0x200001, 0x3FFE);
}

// Past the image, where nothing answers: the I/O handlers' fall-through.
void BM_UnmappedByteRead(benchmark::State& state) {
  RunReads(state, BusRead8, 0x300001, 0x3FFE);
}

void BM_WorkRamWordWrite(benchmark::State& state) {
  BenchMachine m;
  WriteFn volatile fn = BusWrite16;
  uint32_t a = 0;
  for (auto _ : state) {
    fn(0xFF0000 + (a & 0xFFFE), a);
    a += 2;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VdpDataPortWrite(benchmark::State& state) {
  BenchMachine m;
  WriteFn volatile fn = BusWrite16;
  // Register 15 gets 2, so the VDP address moves on one word per write; the next two words then
  // set up a VRAM write from address 0.
  fn(0xC00004, 0x8F02);
  fn(0xC00004, 0x4000);
  fn(0xC00004, 0x0000);
  uint32_t v = 0;
  for (auto _ : state) fn(0xC00000, v++);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WorkRamWordRead);
BENCHMARK(BM_WorkRamLongRead);
BENCHMARK(BM_ImageWordRead);
BENCHMARK(BM_ImageByteRead);
BENCHMARK(BM_BatteryRamByteRead);
BENCHMARK(BM_UnmappedByteRead);
BENCHMARK(BM_WorkRamWordWrite);
BENCHMARK(BM_VdpDataPortWrite);
