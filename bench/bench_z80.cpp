// Z80 T-states per second: the CP/M self-check program on flat memory, and console slices of
// 228 T-states through the sound binding's memory map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "platform/z80/z80.h"
#include "sound/z80_binding.h"

namespace {

uint8_t gMem[0x10000];
uint8_t gProgram[0x10000];
size_t gProgramSize;
Z80Context gCtx;

uint8_t Read8(uint16_t a) {
  return gMem[a];
}
uint16_t Read16(uint16_t a) {
  return static_cast<uint16_t>(gMem[a] | (gMem[static_cast<uint16_t>(a + 1)] << 8));
}
void Write8(uint8_t v, uint16_t a) {
  gMem[a] = v;
}
void Write16(uint16_t v, uint16_t a) {
  gMem[a] = static_cast<uint8_t>(v);
  gMem[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(v >> 8);
}
uint8_t PortIn(uint16_t) {
  return 0xFF;
}
void PortOut(uint16_t, uint8_t) {}  // the program's BDOS output is not wanted here
uint8_t* Direct(uint16_t a) {
  return gMem + a;
}

bool LoadProgram() {
  if (gProgramSize) return true;
  std::string path = std::string(MORVEX_CART_DIR) + "/../z80_cpm/crc_check.com";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  gProgramSize = std::fread(gProgram, 1, 0xFE00 - 0x100, f);
  std::fclose(f);
  return gProgramSize > 0;
}

void BM_Z80CpmCrcCheck(benchmark::State& state) {
  if (!LoadProgram()) {
    state.SkipWithError("crc_check.com not built");
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    std::memset(gMem, 0, sizeof gMem);
    std::memcpy(gMem + 0x100, gProgram, gProgramSize);
    gMem[0x0000] = 0x76;  // warm boot halts
    const uint8_t bdos[] = {0xC3, 0x00, 0xFE};
    std::memcpy(gMem + 5, bdos, sizeof bdos);
    gMem[0xFE00] = 0xC9;  // BDOS: RET
    std::memset(&gCtx, 0, sizeof gCtx);
    gCtx.MemRead8 = Read8;
    gCtx.MemRead16 = Read16;
    gCtx.MemWrite8 = Write8;
    gCtx.MemWrite16 = Write16;
    gCtx.PortRead = PortIn;
    gCtx.PortWrite = PortOut;
    gCtx.PcToHost = Direct;
    gCtx.SpToHost = Direct;
    Z80CoreMap(gCtx);
    Z80CoreLoad(gCtx);
    gCtx.Core.pc = 0x100;
    gCtx.Core.sp = 0xFDFE;
    while (!(gCtx.IntFlags & 4)) Z80Execute(gCtx, 1 << 28);
    total += gCtx.Core.tstates;
  }
  state.counters["tstates_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80CpmCrcCheck)->Unit(benchmark::kMillisecond);

void BM_Z80ConsoleSlices(benchmark::State& state) {
  static uint16_t rom[0x8000];
  CoreInit();
  Machine.Rom = rom;
  Machine.RomSize = sizeof rom;
  SampleRate = 44100;
  CoreOptions = OptFm | OptPsg | OptZ80;
  CoreReset(1);
  // A driver-like loop: poll the FM status, write a register pair, read a sample byte
  // through the bank window, count in RAM.
  const uint8_t program[] = {
      0x21, 0x00, 0x80,  // LD HL,0x8000
      0x3A, 0x00, 0x40,  // loop: LD A,(0x4000)
      0x3E, 0x2A,        // LD A,0x2A
      0x32, 0x00, 0x40,  // LD (0x4000),A
      0x7E,              // LD A,(HL)
      0x32, 0x01, 0x40,  // LD (0x4001),A
      0x23,              // INC HL
      0xCB, 0xFC,        // SET 7,H
      0x3A, 0x00, 0x10,  // LD A,(0x1000)
      0x3C,              // INC A
      0x32, 0x00, 0x10,  // LD (0x1000),A
      0x18, 0xE6,        // JR loop
  };
  std::memcpy(Machine.Zram, program, sizeof program);
  int64_t total = 0;
  for (auto _ : state) {
    for (int line = 0; line < 262; ++line) total += Z80Run(228);
  }
  state.counters["tstates_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  Machine.Rom = nullptr;
  Machine.RomSize = 0;
  CoreExit();
}
BENCHMARK(BM_Z80ConsoleSlices);

}  // namespace
