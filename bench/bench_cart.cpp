// Cartridge loading speed: a 4 MiB image read and decoded from each kind of file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"

namespace {

// Times CartLoad on the same 4 MiB image stored as plain bytes, as an interleaved dump and as a
// zip. Each benchmark builds its file before the timed loop; Load then starts the core, loads and
// frees the image once per iteration, and deletes the file at the end.
constexpr size_t kImageSize = 4 * 1024 * 1024;

std::vector<uint8_t> Image() {
  std::vector<uint8_t> v(kImageSize);
  // A fixed seed gives the same bytes on every run, so timings can be compared. It must not be
  // zero, since the shifts and XORs below would then yield zero for ever.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < v.size(); ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v[i] = static_cast<uint8_t>(i < v.size() / 2 ? x : x & 0x0F);  // half noise, half sparse
  }
  return v;
}

std::string TempPath(const char* name) {
  // The process id keeps two benchmark runs at the same time from overwriting each other's files.
  return (std::filesystem::temp_directory_path() /
          ("morvex-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Load(benchmark::State& state, const std::string& path) {
  CoreInit();
  for (auto _ : state) {
    uint16_t* image = nullptr;
    int32_t size = 0;
    if (CartLoad(path.c_str(), &image, &size) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image);
    // The caller owns the buffer CartLoad hands back, so each iteration must release its own 4
    // MiB.
    std::free(image);
  }
  CoreExit();
  // Counts decoded bytes, not file bytes, so the zip's rate compares directly with the plain
  // file's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
  std::remove(path.c_str());
}

void BM_LoadPlain(benchmark::State& state) {
  const std::string path = TempPath("plain.bin");
  WriteFile(path, Image());
  Load(state, path);
}
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond);

void BM_LoadSmd(benchmark::State& state) {
  const std::vector<uint8_t> plain = Image();
  // A 512-byte header, then 16 KiB blocks, each with its 8192 odd bytes before its even ones:
  // image byte 1 lands at file offset 512 and byte 0 at 8704.
  std::vector<uint8_t> smd(512, 0);
  for (size_t k = 0; k < plain.size(); k += 16384) {
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i + 1]);
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i]);
  }
  const std::string path = TempPath("game.smd");
  WriteFile(path, smd);
  Load(state, path);
}
BENCHMARK(BM_LoadSmd)->Unit(benchmark::kMillisecond);

void BM_LoadZip(benchmark::State& state) {
  const std::vector<uint8_t> plain = Image();
  const std::string path = TempPath("game.zip");
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  zip_fileinfo info = {};
  zipOpenNewFileInZip64(zf, "game.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
  zipWriteInFileInZip(zf, plain.data(), static_cast<unsigned>(plain.size()));
  zipCloseFileInZip(zf);
  // Closing writes the zip's central directory, without which the archive cannot be opened, so it
  // must come before Load.
  zipClose(zf, nullptr);
  Load(state, path);
}
BENCHMARK(BM_LoadZip)->Unit(benchmark::kMillisecond);

}  // namespace
