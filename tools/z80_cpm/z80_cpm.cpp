// Runs a CP/M program on the Z80 interpreter: the .com file at 0x100, BDOS functions 2 and 9
// answered by a trap reached through 0x0005, and a jump to 0x0000 ending the run. Prints the
// program's output, then the T-states it took.
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/common/cpm_machine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvex-z80-cpm FILE.com\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "morvex-z80-cpm: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> program(kCpmProgramMax);
  size_t size = std::fread(program.data(), 1, program.size(), f);
  std::fclose(f);
  if (size == 0) {
    std::fprintf(stderr, "morvex-z80-cpm: %s is empty\n", argv[1]);
    return 2;
  }
  CpmPutChar = std::putchar;
  CpmStart(program.data(), size);

  auto start = std::chrono::steady_clock::now();
  uint64_t tstates = CpmRun();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stdout);
  std::printf("\ntstates: %llu\n", static_cast<unsigned long long>(tstates));
  std::fprintf(stderr, "speed: %.1f million T-states per second\n",
               seconds > 0 ? static_cast<double>(tstates) / seconds / 1e6 : 0.0);
  if (!CpmWarmBooted()) {
    std::fprintf(stderr, "morvex-z80-cpm: halted at 0x%04X\n",
                 static_cast<unsigned>(CpmZ80.Core.pc - 1));
    return 1;
  }
  return 0;
}
