// The VDP's 68000 ports at 0xC00000-0xC0001F: data port, control port (register writes, access
// commands, status) and H/V counter, with DMA performed at once inside the write that starts it.
#pragma once

#include <array>
#include <cstdint>

// Byte writes arrive with the byte in both halves; byte reads take the half they need.
void VdpWrite(uint32_t address, uint16_t value);
uint16_t VdpRead(uint32_t address);

void VdpDataWrite(uint16_t value);
uint16_t VdpDataRead();
void VdpDma();

// H counter by position in the line: [0] 32-cell mode, [1] 40-cell mode, indexed by the 68000's
// remaining cycles modulo 488.
constexpr int32_t kHvTableSize = 488;
extern const std::array<std::array<uint8_t, kHvTableSize>, 2> HvTable;

// The H/V counter word for a given count of 68000 cycles left in the slice.
uint16_t VdpHvCounter(int32_t cyclesLeft);

// Access targets (CD3-CD0 of a command).
enum : uint8_t {
  VdpCodeVramRead = 0,
  VdpCodeVramWrite = 1,
  VdpCodeCramWrite = 3,
  VdpCodeVsramRead = 4,
  VdpCodeVsramWrite = 5,
  VdpCodeCramRead = 8,
};
