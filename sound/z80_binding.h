// The Z80 in the console: its context record, its memory and port map (RAM, FM ports and
// status, bank register, PSG, the banked window into 68000 space), reset, slices, the
// vertical-blank interrupt and the "cpu_z80" save-state block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/z80/z80.h"

extern Z80Context Z80;

constexpr size_t kZ80StateBlockSize = 96;

int32_t Z80Setup();
int32_t Z80Reset();
// Runs the Z80 for a slice; returns the budget, so the scheduler's account of Z80 time
// advances by exactly what it asked for.
int32_t Z80Run(int32_t cycles);
void Z80RaiseIrq();
// The VDP releases the interrupt line; a Z80 that has not taken it by then misses it.
void Z80LowerIrq();
// The 96-byte block; Pack expects it zeroed.
int32_t Z80StatePack(uint8_t* block);
int32_t Z80StateUnpack(const uint8_t* block);

// What a Z80 context runs on: memory and port callbacks, and the host memory behind code and
// stack addresses (a pointer to the byte, or null for a page that goes through the callbacks).
struct Z80Wiring {
  uint8_t (*MemRead8)(uint16_t address);
  uint16_t (*MemRead16)(uint16_t address);
  void (*MemWrite8)(uint8_t value, uint16_t address);
  void (*MemWrite16)(uint16_t value, uint16_t address);
  uint8_t (*PortRead)(uint16_t port);
  void (*PortWrite)(uint16_t port, uint8_t value);
  uint8_t* (*ToHost)(uint16_t address);
};
// Puts the callbacks into the context and maps its direct code and stack pages from ToHost.
void Z80Attach(Z80Context& c, const Z80Wiring& w);

// The memory map as the Z80 sees it (the context's callbacks).
uint8_t Z80MemRead8(uint16_t address);
uint16_t Z80MemRead16(uint16_t address);
void Z80MemWrite8(uint8_t value, uint16_t address);
void Z80MemWrite16(uint16_t value, uint16_t address);
