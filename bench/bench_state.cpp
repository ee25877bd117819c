// Save-state speed: the block walk into memory, a checked load from a file in the page cache,
// and a whole atomic save (temporary file, sync, rename; bound by the disk).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"

namespace {

// Times three ways of moving one machine's state: a scan that copies its blocks into this buffer,
// a load from a file and a save to one. Machine10 prepares the same running cartridge for each.
// The scan reaches the buffer through StateBlockHook, with MemoryHook and BufferPos packing the
// blocks end to end.
std::vector<uint8_t> Buffer(kStateMaxSize);
// Offset of the next block in Buffer; it must return to 0 before each scan.
size_t BufferPos;

int32_t MemoryHook(const StateBlock& block) {
  // The block lengths of one scan must add up to no more than kStateMaxSize, the size of Buffer.
  std::memcpy(Buffer.data() + BufferPos, block.Data, block.Length);
  BufferPos += block.Length;
  return 0;
}

// The round-trip cartridge attached, ten frames run, every sound option on.
struct Machine10 {
  uint16_t* image = nullptr;
  int32_t size = 0;
  Machine10() {
    CoreInit();
    CoreOptions = OptFm | OptPsg | OptZ80;
    SampleRate = 44100;
    const std::string cart = std::string(MORVEX_CART_DIR) + "/state_trip.bin";
    // A constructor has no benchmark state to report an error through, so a cartridge that fails
    // to load ends the program.
    if (CartLoad(cart.c_str(), &image, &size) != 0) std::abort();
    CoreSetCartridge(image, size);
    for (int i = 0; i < 10; ++i) CoreFrame();
  }
  ~Machine10() {
    // The core has to let go of the image before it is freed, and the image is freed here because
    // CartLoad gave it to this struct.
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    CoreExit();
  }
};

std::string TempState() {
  return "/tmp/morvex-bench-state-" + std::to_string(getpid()) + ".mds";
}

void BM_StateScanToMemory(benchmark::State& state) {
  Machine10 machine;
  for (auto _ : state) {
    BufferPos = 0;
    StateBlockHook = MemoryHook;
    CoreStateScan(StateWrite | StateScan, kStateVersion);
    // Unhooked after every scan, so later state work in the same process does not land in Buffer.
    StateBlockHook = nullptr;
    benchmark::DoNotOptimize(Buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kStateMaxSize - 32));
}
BENCHMARK(BM_StateScanToMemory);

void BM_StateLoadFile(benchmark::State& state) {
  Machine10 machine;
  const std::string path = TempState();
  // Saved once outside the loop, so the timing covers loads alone, each restoring the same state.
  if (StateSaveFile(path) != StateOk) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(StateLoadFile(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStateMaxSize);
  std::remove(path.c_str());
}
BENCHMARK(BM_StateLoadFile);

void BM_StateSaveFile(benchmark::State& state) {
  Machine10 machine;
  const std::string path = TempState();
  // Every iteration after the first replaces an existing file, and the path stays the same so that
  // one removal tidies up.
  for (auto _ : state) benchmark::DoNotOptimize(StateSaveFile(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStateMaxSize);
  std::remove(path.c_str());
}
BENCHMARK(BM_StateSaveFile)->Unit(benchmark::kMillisecond);

}  // namespace
