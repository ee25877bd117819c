// The data and control ports on the chip's time, as the accurate loop has them: writes queue in
// the FIFO and wait for room, reads wait for the read-ahead word, a register write moves the
// interrupt lines and the slots, and DMA runs in the access slots.
#include <climits>

#include "core/machine.h"
#include "vdp/dma.h"
#include "vdp/fifo.h"
#include "vdp/registers.h"
#include "vdp/timing.h"

namespace {

VdpClockState& C = VdpClock;

void DataWrite(uint16_t value) {
  VdpDropPending();
  // The 68000's bus cycle waits for a slot to take the oldest entry.
  if (C.FifoCount >= kFifoSize) ClockStall(VdpRunSlotsUntilRoom());
  VdpWriteQueuePush(value);
  VdpStepAddr();
  // The word is written as it is, then a waiting fill repeats its high byte from the next
  // address on.
  VdpDmaFillData(value);
}

uint16_t DataRead() {
  VdpDropPending();
  if (C.ReadAhead != VdpReadFull) {
    // The word is not there yet: the read waits for the writes before it and for the slot
    // that fetches it (a read under a write command takes a slot all the same).
    C.ReadAhead = VdpReadFetch;
    ClockStall(VdpRunSlotsUntilRead());
  }
  const uint16_t value = C.ReadBuffer;
  VdpStepAddr();
  C.ReadAhead = VdpReadFetch;  // the next word is fetched at the next free slot
  return value;
}

void ControlWrite(uint16_t value) {
  const uint8_t reg1 = Machine.Video.Reg[1];
  const VdpControlResult r = VdpControlWord(value, VdpTimedHvCounter);
  if (r.Kind == VdpControlKind::Command) {
    // A read command has the chip read its first word ahead.
    C.ReadAhead = (C.Code & 0x21) ? VdpReadIdle : VdpReadFetch;
    if (r.StartsDma) VdpDmaStart();
  } else if (r.Kind == VdpControlKind::Register) {
    if (r.Reg == 1) VdpSlotsRegister1Written(reg1);
    if (r.Reg <= 1) VdpUpdateIrq();
    if (r.Reg == 1 || r.Reg == 12) ClockEnd68kSlice();  // the slots and blanking may have moved
  }
}

// A transfer started by an earlier bus cycle of the same instruction (a long write whose first
// word completed the command) has the 68000's bus: its later cycles wait for the transfer's end.
void WaitForTransfer() {
  if (C.DmaKind != VdpDma68k) return;
  VdpRunDma68k(INT32_MAX);
  ClockStall(C.SlotMclk);
}

}  // namespace

void VdpTimedWrite(uint32_t address, uint16_t value) {
  WaitForTransfer();
  VdpRunSlots(ClockNow());
  switch ((address >> 2) & 7) {
    case 0:
      DataWrite(value);
      break;
    case 1:
      ControlWrite(value);
      break;
    default:
      break;
  }
}

uint16_t VdpTimedRead(uint32_t address) {
  WaitForTransfer();
  switch ((address >> 2) & 7) {
    case 0:
      VdpRunSlots(ClockNow());
      return DataRead();
    case 1:
      return VdpTimedStatus();
    case 2:
      return VdpTimedHvCounter();
    default:
      return 0;
  }
}
