// 68000 interpreter speed: an assembled cartridge with a realistic instruction mix runs from a
// plain memory buffer. Reports emulated instructions and cycles per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu68k/m68k.h"

namespace {

// Runs the interpreter on a flat 16 MiB memory with minimal handlers, so little but the core
// itself is timed. LoadMix fills the memory, installs the handlers and resets the processor. The
// program keeps a pass counter at 0xFF0000; single-stepping gives the instructions per pass, and
// the passes made while timing turn that into a rate.
constexpr uint32_t kSize = 1u << 24;
std::vector<uint16_t> gMemory(kSize / 2);  // 68000 words in host order

uint8_t* Bytes() {
  return reinterpret_cast<uint8_t*>(gMemory.data());
}
uint32_t Read8(uint32_t a) {
  // On a little-endian host the high byte of a word sits at the odd offset: with 0x1234 at address
  // 0, Read8(0) takes host byte 1 and gets 0x12.
  return Bytes()[(a & 0xFFFFFF) ^ 1];
}
uint32_t Read16(uint32_t a) {
  return gMemory[(a & 0xFFFFFF) >> 1];
}
uint32_t Read32(uint32_t a) {
  // Each half is masked on its own, so a long at 0xFFFFFE takes its second word from address 0.
  return (Read16(a) << 16) | Read16(a + 2);
}
void Write8(uint32_t a, uint32_t v) {
  Bytes()[(a & 0xFFFFFF) ^ 1] = static_cast<uint8_t>(v);
}
void Write16(uint32_t a, uint32_t v) {
  gMemory[(a & 0xFFFFFF) >> 1] = static_cast<uint16_t>(v);
}
void Write32(uint32_t a, uint32_t v) {
  Write16(a, v >> 16);
  Write16(a + 2, v);
}
const uint8_t* Rebase(uint32_t value) {
  return M68kRebaseFlat(Bytes(), kSize, value);
}

bool LoadMix() {
  std::FILE* f = std::fopen(MORVEX_CART_DIR "/m68k_mix.bin", "rb");
  if (!f) return false;
  // The library may call the benchmark several times, so data left by the last run, the pass
  // counter included, has to go.
  std::memset(gMemory.data(), 0, kSize);
  uint8_t pair[2];
  uint32_t a = 0;
  while (std::fread(pair, 1, 2, f) == 2 && a < kSize) {
    // The file is big-endian; joining the bytes by value gives host-order words. An odd last byte
    // would be dropped.
    gMemory[a / 2] = static_cast<uint16_t>((pair[0] << 8) | pair[1]);
    a += 2;
  }
  std::fclose(f);
  M68kClear();
  M68k.Read8 = M68k.Fetch8 = Read8;
  M68k.Read16 = M68k.Fetch16 = Read16;
  M68k.Read32 = M68k.Fetch32 = Read32;
  M68k.Write8 = Write8;
  M68k.Write16 = Write16;
  M68k.Write32 = Write32;
  M68k.RebasePc = Rebase;
  M68kInit();
  // A 68000 reset loads the stack pointer and start address from the first eight bytes of memory,
  // so the image and handlers must be in place by now.
  M68kReset();
  return true;
}

// Instructions in one pass of the outer loop, counted by single-stepping one whole pass.
uint64_t InstructionsPerPass() {
  const uint32_t first = Read32(0xFF0000);
  while (Read32(0xFF0000) == first) M68kRun(0);  // reach a pass boundary
  // Counting starts just as the counter changes and stops at its next change, which makes exactly
  // one pass.
  const uint32_t start = Read32(0xFF0000);
  uint64_t n = 0;
  while (Read32(0xFF0000) == start) {
    M68kRun(0);
    ++n;
  }
  return n;
}

void BM_M68kInstructionMix(benchmark::State& state) {
  if (!LoadMix()) {
    state.SkipWithError("m68k_mix.bin not built");
    return;
  }
  const uint64_t perPass = InstructionsPerPass();
  const uint32_t passesBefore = Read32(0xFF0000);
  int64_t cycles = 0;
  for (auto _ : state) cycles += M68kRun(488 * 262);  // about one frame's worth
  // Timing began on a pass boundary, so only the unfinished pass at the end goes uncounted.
  const uint64_t passes = Read32(0xFF0000) - passesBefore;
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(passes * perPass), benchmark::Counter::kIsRate);
  state.counters["cycles/s"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["instructions/pass"] = static_cast<double>(perPass);
}
BENCHMARK(BM_M68kInstructionMix)->Unit(benchmark::kMicrosecond);

}  // namespace
