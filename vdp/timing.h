// The VDP on its own clock, as the accurate frame loop runs it: time in master cycles (taken from
// the machine clock, core/machine_clock.h), the interrupt lines, the counters and status, the
// FIFO and access slots and DMA on the chip's time. Of it the fast loop keeps only the chip's
// state in VdpClockState (code register, FIFO words, DMA kind, counter latch), never its times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/machine.h"
#include "core/machine_clock.h"

constexpr int32_t kMclkPerLine = 3420;
constexpr int32_t kFifoSize = 4;

// Line-local time counts from the start of the active area (H counter 0). The V counter steps
// and the horizontal interrupt comes where the H counter reads 0x85 (32-cell) or 0xA5 (40-cell).
constexpr int32_t kLineStepMclk[2] = {266 * 10, 330 * 8};
// The vertical interrupt a little after the start of the first blanking line's active area.
constexpr int32_t kVIntMclk[2] = {2 * 10, 2 * 8};

struct VdpQueuedWrite {
  uint16_t Value;
  uint16_t Addr;
  uint8_t Code;  // CD3-CD0 of the command the word was written under
  uint8_t Half;  // VRAM bytes already written (a VRAM word takes two slots)
  uint8_t Reserved[2];
};
static_assert(sizeof(VdpQueuedWrite) == 8);

enum : uint8_t {
  VdpDmaNone = 0,
  VdpDma68k = 1,       // 68000 memory to VRAM, CRAM or VSRAM; the 68000 is off its bus
  VdpDmaFill = 2,      // VRAM fill, running
  VdpDmaCopy = 3,      // VRAM copy
  VdpDmaFillWait = 4,  // fill command given, waiting for its data word
};

// The read-ahead buffer: a read command, and each data-port read, has the chip fetch the next
// word at a slot of its own, once the FIFO's writes are done.
enum : uint8_t {
  VdpReadIdle = 0,   // nothing to fetch (a write command, or no command yet)
  VdpReadFetch = 1,  // a word to fetch from Addr at the next free slot
  VdpReadFull = 2,   // ReadBuffer holds the word the next read returns
};

// Saved whole as the "vdp_clock" block; all zero is an idle chip at the start of a frame.
struct VdpClockState {
  uint8_t Tag[4];    // "VDC1" in a state that carries the block
  int32_t Mclk68k;   // the 68000's time from the start of the frame (its overshoot between frames)
  int32_t SlotMclk;  // the access slots have run up to this time
  uint16_t FillValue;   // the data word of a fill
  uint16_t ReadBuffer;  // the word read ahead for the data port
  uint8_t DmaKind;      // VdpDma*
  uint8_t DmaHalf;      // slots a copy or CRAM/VSRAM fill step has used so far
  uint16_t CopyByte;    // the byte a copy is moving
  uint8_t HIntCounter;  // the line counter, reloaded from register 10
  uint8_t Pending;      // bit 0 horizontal interrupt pending, bit 1 vertical, bit 2 external
  uint8_t HvLatched;    // 1 while register 0 bit 1 holds the counter
  uint8_t FifoCount;
  uint16_t HvLatch;
  uint16_t FifoLast;  // the last word through the FIFO: what reads do not drive
  uint8_t FifoHead;
  uint8_t Z80IntLeft;  // 1 while the Z80's interrupt line is held
  uint8_t Code;        // CD5-CD0 of the command, as the chip's code register holds it
  uint8_t ReadAhead;   // VdpRead*: where the read-ahead buffer stands
  VdpQueuedWrite Fifo[kFifoSize];
};
static_assert(sizeof(VdpClockState) == 64);
static_assert(std::is_standard_layout_v<VdpClockState>);
constexpr size_t kVdpClockStateSize = sizeof(VdpClockState);
extern VdpClockState VdpClock;
inline constexpr uint8_t kVdpClockTag[4] = {'V', 'D', 'C', '1'};

// Interrupts: pending flags to the 68000's level; the acknowledge of a taken level.
void VdpUpdateIrq();
void VdpInterruptAck(int32_t level);
// The HL input asserted (a controller port's TH, from a light gun): the counter is latched at
// hv if register 0 bit 1 is set, and the level-2 interrupt raised if register 11 bit 3 is.
void VdpHlInput(uint16_t hv);

// Lines of the field the registers and region give, and of the frame the accurate loop runs
// (fixed at its start: interlace switched on mid-frame takes effect from the next). In
// interlace (register 12 bit 1) the fields alternate 262 and 263 lines (312 and 313 on PAL),
// the odd one (status bit 4) the longer; the first blanking line for the current registers.
inline int32_t VdpFieldLines() {
  const bool interlace = (Machine.Video.Reg[12] & 0x02) != 0;
  const bool odd = (Machine.Video.Status & 0x10) != 0;
  if (Machine.Misc.Pal) return interlace && !odd ? 312 : 313;
  return interlace && odd ? 263 : 262;
}
// True while the accurate frame loop runs the machine: the ports then work on the chip's time.
extern bool VdpTimed;
extern int32_t VdpFrameLines;
inline int32_t VdpLines() {
  return VdpTimed ? VdpFrameLines : VdpFieldLines();
}
inline int32_t VdpBlankStart() {
  return (Machine.Video.Reg[1] & 0x08) ? 240 : 224;
}
// Counter and status reads on the chip's time.
uint16_t VdpTimedHvCounter();
uint16_t VdpTimedStatus();
// The 68000's poll of the status or the H/V counter (M68kPollFn): how many of the next `count`
// iterations of its loop read what the last one read in the bits `tested`, and those reads'
// effects.
int32_t VdpPollSkip(uint32_t address, int32_t size, uint32_t tested, int32_t lead, int32_t period,
                    int32_t count);
// The internal 9-bit V counter on a line of the frame (counted from the first line of the
// picture); the value read is its low 8 bits outside interlace.
uint32_t VdpVCounterOf(int32_t vline);
// The H counter value read at master cycle t of a line.
uint8_t VdpHCounterAt(int32_t t, bool h40);

// Runs the access slots (FIFO, fill, copy, 68000 transfers) up to master cycle `until`.
void VdpRunSlots(int32_t until);
// A register 1 write through the timed ports, at the present, over the value `before`: the
// lines whose V counter step has passed keep their access slots (vdp/fifo.cpp).
void VdpSlotsRegister1Written(uint8_t before);
// Runs the slots of a 68000-to-VDP transfer up to master cycle `until`, stopping at the slot
// that ends it: the FIFO's last words are written at later slots, with the 68000 running.
void VdpRunDma68k(int32_t until);
// Port work on the chip's time.
void VdpTimedWrite(uint32_t address, uint16_t value);
uint16_t VdpTimedRead(uint32_t address);
// A 68000-to-VDP transfer holds the 68000's bus.
inline bool VdpDma68kActive() {
  return VdpClock.DmaKind == VdpDma68k;
}
// A new frame starts: times move back by one frame length.
void VdpClockNewFrame(int32_t frameMclk);
// Everything idle (reset, or a state without the block).
void VdpClockReset();
// Whether a block read from a file is one this chip could have produced.
bool VdpClockValid(const VdpClockState& c);
