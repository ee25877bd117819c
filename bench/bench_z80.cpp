// Z80 T-states per second: the CP/M self-check program on flat memory (its output discarded), and
// console lines of 228 T-states through the sound binding's memory map, as each frame loop runs
// them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "cpuz80/z80.h"
#include "core/z80_bus.h"
#include "tools/common/cpm_machine.h"

namespace {

uint8_t gProgram[kCpmProgramMax];
size_t gProgramSize;

bool LoadProgram() {
  if (gProgramSize) return true;
  std::string path = std::string(MORVEX_CART_DIR) + "/../z80_cpm/crc_check.com";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  gProgramSize = std::fread(gProgram, 1, sizeof gProgram, f);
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
    CpmStart(gProgram, gProgramSize);
    total += CpmRun();
  }
  state.counters["tstates_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80CpmCrcCheck)->Unit(benchmark::kMillisecond);

// A console with the Z80 running a driver-like loop: poll the FM status, write a register pair,
// read a sample byte through the bank window, count in RAM.
void StartConsole() {
  static uint16_t rom[0x8000];
  CoreInit();
  Machine.Rom = rom;
  Machine.RomSize = sizeof rom;
  SampleRate = 44100;
  CoreOptions = OptFm | OptPsg | OptZ80;
  CoreReset(1);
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
}

void StopConsole() {
  Machine.Rom = nullptr;
  Machine.RomSize = 0;
  CoreExit();
}

// The fast loop's slices.
void BM_Z80ConsoleSlices(benchmark::State& state) {
  StartConsole();
  int64_t total = 0;
  for (auto _ : state) {
    for (int line = 0; line < 262; ++line) total += Z80Run(228);
  }
  state.counters["tstates_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  StopConsole();
}
BENCHMARK(BM_Z80ConsoleSlices);

// The accurate loop's: the Z80 brought up to each line's end, its own time kept (overshoot and
// the bank window's waits included), reset released and bus given.
void BM_Z80AccurateLines(benchmark::State& state) {
  StartConsole();
  Machine.Misc.Z80Running = 1;
  Machine.Misc.Z80ResetHeld = 0;
  int64_t total = 0;
  for (auto _ : state) {
    CyclesDoneZ80 = 0;
    for (int line = 1; line <= 262; ++line) Z80RunUntil(228 * line);
    total += CyclesDoneZ80;
  }
  state.counters["tstates_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  StopConsole();
}
BENCHMARK(BM_Z80AccurateLines);

}  // namespace
