// VDP data and control ports, the status word and the H/V counter as the fast loop has them:
// writes land at once, DMA runs to its end inside the write that starts it, status bits
// alternate. In the accurate loop they hand over to the timed ports.
#include "vdp/ports.h"

#include <array>

#include "core/machine.h"
#include "core/machine_clock.h"
#include "vdp/dma.h"
#include "vdp/fifo.h"
#include "vdp/registers.h"
#include "vdp/timing.h"

namespace {

using HvRow = std::array<uint8_t, kHvTableSize>;

// Entry i = floor(i * N / 487.5); past the visible range the counter jumps ahead so that it runs
// 0x00-0x93 then 0xE9-0xFF in 32-cell mode, 0x00-0xB6 then 0xE4-0xFF in 40-cell mode.
constexpr void FillHvRow(HvRow& row, uint32_t n, uint32_t jumpFrom, uint32_t jumpBy) {
  for (uint32_t i = 0; i < kHvTableSize; ++i) {
    uint32_t c = i * n * 2 / 975;
    if (c >= jumpFrom) c += jumpBy;
    row[i] = static_cast<uint8_t>(c);
  }
}

constexpr std::array<HvRow, 2> MakeHvTable() {
  std::array<HvRow, 2> t{};
  FillHvRow(t[0], 171, 0x94, 0x55);
  FillHvRow(t[1], 211, 0xB7, 0x2D);
  return t;
}

// The counter word at a line and a count of 68000 cycles left in the slice. An instruction may
// overrun its slice and leave the count negative; the position wraps the same way as counts
// above one line do, so the index always stays inside the table.
uint16_t HvWord(int32_t line, int32_t cyclesLeft) {
  int32_t c = cyclesLeft % kHvTableSize;
  if (c < 0) c += kHvTableSize;
  const uint8_t h = HvTable[Machine.Video.Reg[12] & 1][static_cast<uint32_t>(c)];
  return static_cast<uint16_t>(((line & 0xFF) << 8) | h);
}

// The counter as it reads now, for register 0's latch, without moving the fast loop's V counter.
uint16_t HvNow() {
  const MiscState& m = Machine.Misc;
  return HvWord(m.ScanLine <= -100 ? m.ToggleCounter : m.ScanLine, ClockChunkLeft68k());
}

void DataWrite(uint16_t value) {
  VdpDropPending();
  VdpWriteQueueAtOnce(value);
  VdpStepAddr();
  if (VdpClock.DmaKind == VdpDmaFillWait) {
    VdpDmaFillData(value);
    VdpDmaAtOnce();
  }
}

uint16_t DataRead() {
  VdpDropPending();
  const uint16_t value =
      VdpMemoryRead(VdpClock.Code, Machine.Video.Addr, VdpWriteQueueNextValue());
  VdpStepAddr();
  return value;
}

void ControlWrite(uint16_t value) {
  if (VdpControlWord(value, HvNow).StartsDma) {
    VdpDmaStart();
    VdpDmaAtOnce();
  }
}

// The fast loop's status: FIFO empty/full alternate every 4 reads and horizontal blank every
// 2, so that programs polling them move on; the rest comes from the kept status bits. The read
// clears the sprite flags and a pending first word, as on the chip.
uint16_t Status() {
  MiscState& m = Machine.Misc;
  VdpState& v = Machine.Video;
  uint32_t s = v.Status | 0x3420u;
  s |= (m.ToggleCounter & 4) ? 0x0100u : 0x0200u;
  if (m.ToggleCounter & 2) s |= 0x0004u;
  m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
  v.Status &= ~0x60u;
  VdpDropPending();
  return static_cast<uint16_t>(s);
}

}  // namespace

constinit const std::array<HvRow, 2> HvTable = MakeHvTable();
static_assert(MakeHvTable()[0][2] == 0 && MakeHvTable()[0][kHvTableSize - 1] == 0xFF);
static_assert(MakeHvTable()[1][2] == 0 && MakeHvTable()[1][kHvTableSize - 1] == 0xFF);

void VdpWrite(uint32_t address, uint16_t value) {
  if (VdpTimed) {
    VdpTimedWrite(address, value);
    return;
  }
  switch ((address >> 2) & 7) {
    case 0:
      DataWrite(value);
      break;
    case 1:
      ControlWrite(value);
      break;
    default:  // the H/V counter and the rest of the range ignore writes
      break;
  }
}

uint16_t VdpHvCounter(int32_t cyclesLeft) {
  if (VdpClock.HvLatched) return VdpClock.HvLatch;
  MiscState& m = Machine.Misc;
  int32_t line = m.ScanLine;
  if (line <= -100) {
    // The fast frame loop has no line position; the V counter just keeps moving.
    line = m.ToggleCounter;
    m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
  }
  return HvWord(line, cyclesLeft);
}

uint16_t VdpRead(uint32_t address) {
  if (VdpTimed) return VdpTimedRead(address);
  switch ((address >> 2) & 7) {
    case 0:
      return DataRead();
    case 1:
      return Status();
    case 2:
      return VdpHvCounter(ClockChunkLeft68k());
    default:
      return 0;
  }
}

int32_t VdpFastPollSkip(uint32_t address, int32_t, uint32_t, int32_t, int32_t, int32_t count) {
  if (VdpTimed || ((address >> 2) & 7) != 1) return 0;
  // Each read moves the toggle on; the sprite flags and a pending first word, which a read
  // clears, went with the reads that came before.
  MiscState& m = Machine.Misc;
  m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + count);
  return count;
}
