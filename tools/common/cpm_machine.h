// A CP/M machine for Z80 programs on the flat memory: the .com file at 0x100, BDOS functions
// 2 and 9 answered by a trap reached through 0x0005, and warm boot (a jump or RET to 0x0000,
// or BDOS function 0) halting the run there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/common/z80_flat_memory.h"

// The BDOS entry at 0x0005 jumps here, where an OUT to the trap port hands the call to the
// host, and a RET goes back to the program.
constexpr uint16_t kCpmBdos = 0xFE00;
constexpr uint8_t kCpmTrapPort = 0xFF;
// The largest program: from 0x100 up to the BDOS.
constexpr size_t kCpmProgramMax = kCpmBdos - 0x100;

inline Z80Context CpmZ80;
// Console output of BDOS functions 2 and 9; null discards it.
inline int (*CpmPutChar)(int) = nullptr;

inline uint8_t CpmPortIn(uint16_t) {
  return 0xFF;
}
inline void CpmPortOut(uint16_t port, uint8_t) {
  if ((port & 0xFF) != kCpmTrapPort) return;
  Z80Regs& r = CpmZ80.Core;
  switch (r.bc.b.l) {
    case 2:
      if (CpmPutChar) CpmPutChar(r.de.b.l);
      break;
    case 9:
      for (uint16_t a = r.de.w; Z80FlatMem[a] != '$'; a = static_cast<uint16_t>(a + 1)) {
        if (CpmPutChar) CpmPutChar(Z80FlatMem[a]);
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

// Clears memory and the processor, loads the program (at most kCpmProgramMax bytes) and sets
// up page zero, the BDOS trap and the stack.
inline void CpmStart(const uint8_t* program, size_t size) {
  std::memset(Z80FlatMem, 0, sizeof Z80FlatMem);
  std::memcpy(Z80FlatMem + 0x100, program, size < kCpmProgramMax ? size : kCpmProgramMax);
  // 0x0000: HALT, so that a jump to the warm-boot address stops the run.
  Z80FlatMem[0x0000] = 0x76;
  Z80FlatMem[0x0005] = 0xC3;  // JP kCpmBdos; the word at 0x0006 is also the top of memory
  Z80FlatMem[0x0006] = kCpmBdos & 0xFF;
  Z80FlatMem[0x0007] = kCpmBdos >> 8;
  const uint8_t trap[] = {0xD3, kCpmTrapPort, 0xC9};  // OUT (trap),A; RET
  std::memcpy(Z80FlatMem + kCpmBdos, trap, sizeof trap);

  std::memset(&CpmZ80, 0, sizeof CpmZ80);
  Z80FlatAttach(CpmZ80, CpmPortIn, CpmPortOut);
  Z80Regs& r = CpmZ80.Core;
  r.pc = 0x100;
  r.sp = kCpmBdos;
  Z80FlatMem[--r.sp] = 0x00;  // a RET from the program warm-boots as well
  Z80FlatMem[--r.sp] = 0x00;
}

// Runs until the processor halts; returns the T-states of the program's own work (the HALT
// at 0x0000 that ends the run is not counted).
inline uint64_t CpmRun() {
  while (!(CpmZ80.IntFlags & 4)) Z80Execute(CpmZ80, 1 << 28);
  return CpmZ80.Core.tstates - 4;
}

// Whether the run ended on the warm-boot HALT at 0x0000, not on one of the program's own.
inline bool CpmWarmBooted() {
  return CpmZ80.Core.pc == 0x0001;
}
