// The 68000's memory map: work RAM, battery RAM, the cartridge with its bank registers, the Z80
// area, the I/O chip with the pads, and the VDP ports. Every data access of the 68000 (and of the
// Z80's window into 68000 space) comes through these handlers; addresses use their low 24 bits.
#pragma once

#include <cstdint>

uint32_t BusRead8(uint32_t address);
uint32_t BusRead16(uint32_t address);
uint32_t BusRead32(uint32_t address);
void BusWrite8(uint32_t address, uint32_t value);
void BusWrite16(uint32_t address, uint32_t value);
void BusWrite32(uint32_t address, uint32_t value);

// Selects the code region for a new program counter (value = current MemBase + new PC) and sets
// the 68000 context's MemBase and code bounds: the image, work RAM (any of its mirrors), or, for
// everything else, no host buffer at all, so the core fetches such code through the bus.
const uint8_t* BusRebasePc(uint32_t value);

// Fills the 68000 context's callback slots with the handlers above and builds its opcode table.
void BusBind();

// Everything outside work RAM, battery RAM and the image. Addresses are 24-bit; IoRead16 takes
// an even address.
uint8_t IoRead8(uint32_t address);
uint16_t IoRead16(uint32_t address);
void IoWrite8(uint32_t address, uint8_t value);
void IoWrite16(uint32_t address, uint16_t value);
