// Save-state speed: a save into a buffer and a checked load from one, a load from a file in the
// page cache, a whole atomic save (temporary file, sync, rename; bound by the disk), and the
// libretro core's retro_serialize_size with retro_serialize, and retro_unserialize, as a front
// end's rewind and run-ahead call them every frame; retro_run on the homebrew kit's two
// programs, accurate and fast. MORVEX_BENCH_CORE names another core to time (an older build's,
// for a comparison).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "libretro/retro_host.h"

namespace {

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

void BM_StateSave(benchmark::State& state) {
  Machine10 machine;
  std::vector<uint8_t> buffer(StateSize());
  for (auto _ : state) {
    benchmark::DoNotOptimize(StateSave(buffer));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_StateSave);

void BM_StateLoad(benchmark::State& state) {
  Machine10 machine;
  const std::vector<uint8_t> bytes = StateSaveBytes();
  for (auto _ : state) benchmark::DoNotOptimize(StateLoad(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_StateLoad);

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

std::string CorePath() {
  const char* other = std::getenv("MORVEX_BENCH_CORE");
  return other != nullptr ? other : std::string(MORVEX_BIN_DIR) + "/morvex_libretro.so";
}

// The core with the round-trip cartridge, ten frames run.
bool LoadCore(RetroHost& host, benchmark::State& state) {
  if (!host.ok() || !host.Load(std::string(MORVEX_CART_DIR) + "/state_trip.bin")) {
    state.SkipWithError("the libretro core did not load");
    return false;
  }
  host.keep = false;
  host.Run(10);
  return true;
}

void BM_RetroSerialize(benchmark::State& state) {
  RetroHost host(CorePath());
  if (!LoadCore(host, state)) return;
  std::vector<uint8_t> buffer(host.api().serializeSize());
  for (auto _ : state) {
    const size_t size = host.api().serializeSize();
    if (size > buffer.size() || !host.api().serialize(buffer.data(), size)) {
      state.SkipWithError("retro_serialize failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_RetroSerialize);

void BM_RetroUnserialize(benchmark::State& state) {
  RetroHost host(CorePath());
  if (!LoadCore(host, state)) return;
  std::vector<uint8_t> buffer(host.api().serializeSize());
  if (!host.api().serialize(buffer.data(), buffer.size())) std::abort();
  for (auto _ : state)
    benchmark::DoNotOptimize(host.api().unserialize(buffer.data(), buffer.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_RetroUnserialize);

// One retro_run (a frame) of a program of the homebrew kit most of today's cartridges are
// built with; argument 0 the program (starfield, wobble), argument 1 the renderer (0 accurate,
// 1 fast). The pictures and samples are only counted.
void BM_RetroRunKit(benchmark::State& state) {
  static const char* const kKit[] = {"sgdk-demo-starfield-donut.bin", "sgdk-fx-h-int-wobble.bin"};
  const std::string rom =
      std::string(MORVEX_SHARED_DIR) + "/testroms/kit/" + kKit[state.range(0)];
  if (access(rom.c_str(), R_OK) != 0) {
    state.SkipWithError("the homebrew kit's programs are not in the shared folder");
    return;
  }
  RetroHost host(CorePath());
  host.SetOption("morvex_renderer", state.range(1) ? "fast" : "accurate");
  host.SetOption("morvex_region", "ntsc");
  if (!host.ok() || !host.Load(rom)) {
    state.SkipWithError("the libretro core did not load the program");
    return;
  }
  host.keep = false;
  host.Run(60);
  for (auto _ : state) host.Run(1);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RetroRunKit)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
