// DMA: the transfer from 68000 memory, the VRAM fill and the VRAM copy. Each unit moves the same
// way whether an access slot or the fast ports' at-once run asks for it; only when it moves
// differs.
#include "vdp/dma.h"

#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "vdp/fifo.h"
#include "vdp/registers.h"
#include "vdp/timing.h"

namespace {

VdpClockState& C = VdpClock;

uint32_t DmaLength() {
  return Machine.Video.Reg[19] | (Machine.Video.Reg[20] << 8);
}

// The length counts down to 0 in the registers; a DMA started with 0 moves 0x10000 units.
// Returns true when the count has run out.
bool CountDown() {
  uint8_t* reg = Machine.Video.Reg;
  const uint32_t n = (DmaLength() - 1) & 0xFFFF;
  reg[19] = static_cast<uint8_t>(n);
  reg[20] = static_cast<uint8_t>(n >> 8);
  return n == 0;
}

// Only the source's low 16 bits advance: register 23 stays, so a transfer wraps in 128 KiB.
void AdvanceSource() {
  uint8_t* reg = Machine.Video.Reg;
  const uint32_t s = ((reg[21] | (reg[22] << 8)) + 1) & 0xFFFF;
  reg[21] = static_cast<uint8_t>(s);
  reg[22] = static_cast<uint8_t>(s >> 8);
}

// The end of a DMA clears CD5: later data words are plain writes.
void EndDma() {
  C.DmaKind = VdpDmaNone;
  C.Code &= ~0x20u;
  Machine.Video.Command &= ~0x80u;
}

// After each unit: the address and source step, and the count may end the DMA.
void NextUnit() {
  VdpStepAddr();
  AdvanceSource();
  if (CountDown()) EndDma();
}

// The transfer reads the 68000's bus, which it holds; only the cartridge area and work RAM drive
// it for the VDP.
uint16_t SourceWord() {
  const uint8_t* reg = Machine.Video.Reg;
  const uint32_t source =
      ((reg[23] & 0x7Fu) << 17) | (static_cast<uint32_t>(reg[22]) << 9) | (reg[21] << 1);
  return (source < 0x800000 || source >= 0xE00000) ? static_cast<uint16_t>(M68k.Read16(source)) : 0;
}

// One fill unit: the data word's high byte to VRAM at Addr ^ 1; CRAM and VSRAM take a whole
// word, and the chip hands them the FIFO entry after the data word's: what was written there
// before, not the data word.
void FillUnit() {
  const VdpState& v = Machine.Video;
  switch (v.Code) {
    case VdpCodeCramWrite:
      VdpCramWrite(v.Addr, VdpWriteQueueNextValue());
      break;
    case VdpCodeVsramWrite:
      VdpVsramWrite(v.Addr, VdpWriteQueueNextValue());
      break;
    default:
      VdpVramPoke(v.Addr ^ 1u, static_cast<uint8_t>(C.FillValue >> 8));
      break;
  }
  NextUnit();
}

// A copy's source is registers 21-22 as a VRAM byte address stepping by one, its destination
// Addr stepping by the auto-increment; both reach the byte of the other half of the word
// (address bit 0 inverted), as the fill does.
uint8_t CopyRead() {
  const uint8_t* reg = Machine.Video.Reg;
  return VdpVramPeek((reg[21] | (reg[22] << 8)) ^ 1u);
}

void CopyWrite(uint8_t value) {
  VdpVramPoke(Machine.Video.Addr ^ 1u, value);
  NextUnit();
}

// A word step to CRAM or VSRAM takes three slots (the port test cartridge's data writes during
// such fills need at least that many, the chip's figure is not documented).
constexpr uint8_t kCramFillSlots = 3;

}  // namespace

void VdpDmaStart() {
  switch (Machine.Video.Reg[23] >> 6) {
    case 0:
    case 1:
      C.DmaKind = VdpDma68k;
      ClockEnd68kSlice();  // the 68000 leaves its bus at the end of this instruction
      break;
    case 2:
      C.DmaKind = VdpDmaFillWait;
      C.DmaHalf = 0;
      break;
    default:
      C.DmaKind = VdpDmaCopy;
      C.DmaHalf = 0;
      break;
  }
}

void VdpDmaFillData(uint16_t value) {
  // A data word written while a fill runs gives the fill its byte too.
  if (C.DmaKind == VdpDmaFill) C.FillValue = value;
  if (C.DmaKind == VdpDmaFillWait) {
    C.FillValue = value;
    C.DmaKind = VdpDmaFill;
  }
}

void VdpDmaAtOnce() {
  switch (C.DmaKind) {
    case VdpDma68k:
      while (C.DmaKind == VdpDma68k) {
        VdpWriteQueueAtOnce(SourceWord());
        NextUnit();
      }
      break;
    case VdpDmaFill:
      while (C.DmaKind == VdpDmaFill) FillUnit();
      break;
    case VdpDmaCopy:
      while (C.DmaKind == VdpDmaCopy) CopyWrite(CopyRead());
      break;
    default:  // a fill waits for its data word
      break;
  }
}

void VdpDmaFeedFifo() {
  while (C.DmaKind == VdpDma68k && C.FifoCount < kFifoSize) {
    VdpWriteQueuePush(SourceWord());
    NextUnit();
  }
}

void VdpDmaFillSlot() {
  const uint8_t code = Machine.Video.Code;
  if (code == VdpCodeCramWrite || code == VdpCodeVsramWrite) {
    if (++C.DmaHalf < kCramFillSlots) return;
    C.DmaHalf = 0;
  }
  FillUnit();
}

void VdpDmaCopySlot() {
  if (C.DmaHalf == 0) {
    C.CopyByte = CopyRead();
    C.DmaHalf = 1;
    return;
  }
  C.DmaHalf = 0;
  CopyWrite(static_cast<uint8_t>(C.CopyByte));
}
