// The YM2612's programming interface: the four byte ports, register decoding, key on/off,
// the DAC registers, the two timers with their status flags, and the chip's life cycle.
#pragma once

#include <cstdint>

// Chip clocks by region.
constexpr uint32_t kFmClockNtsc = 7670442;
constexpr uint32_t kFmClockPal = 7600489;

void FmInit(uint32_t clock, uint32_t rate);
void FmReset();
// One byte to port address & 3: 0/2 select a register of part 0/1, 1/3 write its data.
void FmWrite(uint32_t address, uint32_t value);
// Timer flags in bits 0 (A) and 1 (B); the chip never reports itself busy. The status changes
// only as the timers advance (FmTimerAdvance, FmTimerLine) and on a write to the mode register
// (0x27), so between two timer steps it reads the same as long as nothing writes the chip.
uint8_t FmReadStatus();
// Advances both running timers by `mclk` master cycles: a flag rises if its timer's period
// (1024 - N FM samples of 1008 master cycles for A, 16 x (256 - N) for B) runs out in them.
void FmTimerAdvance(uint32_t mclk);
// The same over one scan line, 3420 master cycles.
void FmTimerLine();
// Master cycles (1 or more) until the next overflow of a timer that counts and may flag, whether
// its flag is up or not; UINT32_MAX if none does. Advancing by less leaves the status as it is.
uint32_t FmTimerNextFlag();
// Rebuilds the chip from FmRegs and FmPart after a state load.
void FmRestoreState();
// Per-operator and per-channel registers 0x000-0x1FF (part 1 as 0x100 + address).
void FmWriteChannelReg(uint32_t reg, uint32_t value);
