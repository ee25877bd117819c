// The VDP's 68000 ports at 0xC00000-0xC0001F: data port, control port (register writes, access
// commands, status) and H/V counter. The fast loop's ports live here; the accurate loop's are
// the timed ports of vdp/timing.h.
#pragma once

#include <array>
#include <cstdint>

#include "vdp/registers.h"

// Byte writes arrive with the byte in both halves; byte reads take the half they need.
void VdpWrite(uint32_t address, uint16_t value);
uint16_t VdpRead(uint32_t address);

// H counter by position in the line: [0] 32-cell mode, [1] 40-cell mode, indexed by the 68000's
// remaining cycles modulo 488.
constexpr int32_t kHvTableSize = 488;
extern const std::array<std::array<uint8_t, kHvTableSize>, 2> HvTable;

// The H/V counter word for a given count of 68000 cycles left in the slice (or the word register
// 0 latched).
uint16_t VdpHvCounter(int32_t cyclesLeft);

// The fast loop's status word comes round every 8 reads (the FIFO bits turn every 4, the
// horizontal blank bit every 2, the rest holds within a run of the 68000).
constexpr int32_t kVdpFastStatusRepeat = 8;
// The 68000's poll short cut in the fast loop (M68kPollFn, with M68kPollRepeat at
// kVdpFastStatusRepeat): a loop reading the status word is advanced by `count` reads, which
// give the values of the reads before them in turn; the H/V counter, whose V part moves at
// every read, is left to the interpreter.
int32_t VdpFastPollSkip(uint32_t address, int32_t size, uint32_t tested, int32_t lead,
                        int32_t period, int32_t count);
