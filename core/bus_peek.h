// The 68000's address space as a debugger sees it: reads that change nothing (no FIFO or
// read-ahead step, no status flag cleared, no Z80 caught up, no poll counter moved) and the
// writes a debugger may make to memory.
#pragma once

#include <cstdint>

// The byte at a 24-bit address as the bus would answer it, without the read's side effects.
// The VDP's data port reads 0 (a real read moves its address) and its control port the kept
// status bits; Z80 RAM reads as it is, bus granted or not.
uint8_t BusPeek8(uint32_t address);

// Stores a byte in memory behind the bus: work RAM, battery RAM, the cartridge image (kept
// until the image is unloaded) and Z80 RAM. False, nothing changed, for chip registers and
// unmapped space.
bool BusPoke8(uint32_t address, uint8_t value);
