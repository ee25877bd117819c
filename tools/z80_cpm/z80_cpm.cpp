// Runs a CP/M program on the Z80 interpreter: the .com file at 0x100, BDOS functions 2 and 9
// answered by a trap reached through 0x0005, and a jump to 0x0000 ending the run. Prints the
// program's output, then the T-states it took.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/z80/z80.h"

namespace {

uint8_t gMem[0x10000];
Z80Context gCtx;

// The BDOS entry at 0x0005 jumps here, where an OUT to the trap port hands the call to the
// host, and a RET goes back to the program.
constexpr uint16_t kBdos = 0xFE00;
constexpr uint8_t kTrapPort = 0xFF;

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
void PortOut(uint16_t port, uint8_t) {
  if ((port & 0xFF) != kTrapPort) return;
  Z80Regs& r = gCtx.Core;
  switch (r.bc.b.l) {
    case 2:
      std::putchar(r.de.b.l);
      break;
    case 9:
      for (uint16_t a = r.de.w; gMem[a] != '$'; a = static_cast<uint16_t>(a + 1)) {
        std::putchar(gMem[a]);
        if (a == 0xFFFF) break;
      }
      break;
    case 0:  // warm boot: carry on at 0x0000 once the trap's OUT is done
      r.pc = 0x0000;
      break;
    default:
      break;
  }
}
uint8_t* Direct(uint16_t a) {
  return gMem + a;
}

}  // namespace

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
  size_t size = std::fread(gMem + 0x100, 1, kBdos - 0x100, f);
  std::fclose(f);
  if (size == 0) {
    std::fprintf(stderr, "morvex-z80-cpm: %s is empty\n", argv[1]);
    return 2;
  }
  // 0x0000: HALT, so that a jump to the warm-boot address stops the run.
  gMem[0x0000] = 0x76;
  gMem[0x0005] = 0xC3;  // JP kBdos; the word at 0x0006 is also the top of the program's memory
  gMem[0x0006] = kBdos & 0xFF;
  gMem[0x0007] = kBdos >> 8;
  const uint8_t trap[] = {0xD3, kTrapPort, 0xC9};  // OUT (trap),A; RET
  std::memcpy(gMem + kBdos, trap, sizeof trap);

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
  Z80Regs& r = gCtx.Core;
  r.pc = 0x100;
  r.sp = kBdos;
  gMem[--r.sp] = 0x00;  // a RET from the program warm-boots as well
  gMem[--r.sp] = 0x00;

  auto start = std::chrono::steady_clock::now();
  while (!(gCtx.IntFlags & 4)) Z80Execute(gCtx, 1 << 28);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stdout);
  bool stoppedAtZero = r.pc == 0x0001;
  // The HALT at 0x0000 is the run's end, not the program's work.
  uint64_t tstates = r.tstates - 4;
  std::printf("\ntstates: %llu\n", static_cast<unsigned long long>(tstates));
  std::fprintf(stderr, "speed: %.1f million T-states per second\n",
               seconds > 0 ? static_cast<double>(tstates) / seconds / 1e6 : 0.0);
  if (!stoppedAtZero) {
    std::fprintf(stderr, "morvex-z80-cpm: halted at 0x%04X\n", static_cast<unsigned>(r.pc - 1));
    return 1;
  }
  return 0;
}
