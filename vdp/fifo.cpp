// The ports on the chip's time: the 4-entry write FIFO drained at the external access slots of
// each line, reads that wait for the FIFO and a slot, the command and register writes with the
// chip's quirks, and DMA (68000 transfers through the FIFO while the 68000 is off its bus, fill
// and copy in the slots while it runs on).
#include <algorithm>
#include <array>
#include <climits>

#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "vdp/beam.h"
#include "vdp/ports.h"
#include "vdp/slice.h"
#include "vdp/timing.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace {

VdpClockState& C = VdpClock;

inline bool H40() {
  return (Machine.Video.Reg[12] & 0x01) != 0;
}

// External slots of a line: 16 or 18 on an active line, 167 or 205 on a blanking line or with
// the display off. A blanking line spreads its slots evenly, slot k of n at k * 3420 / n. An
// active line has them where the chip's fetches leave room: over the picture one every 32
// pixels, in the middle of each pair of columns (8 in 32 cells, 10 in 40), and the other 8
// spread over horizontal blank.
constexpr int32_t kSlotCounts[4] = {16, 18, 167, 205};
constexpr int32_t kSlotGuessShift = 5;
constexpr int32_t kSlotGuesses = (kMclkPerLine >> kSlotGuessShift) + 1;
struct SlotRow {
  int16_t At[206];              // one past the last: the next line's first slot
  uint8_t Guess[kSlotGuesses];  // the first slot at or after line cycle g << kSlotGuessShift
};
constexpr std::array<SlotRow, 4> MakeSlotRows() {
  std::array<SlotRow, 4> rows{};
  constexpr int32_t kBlankStart = 2560;  // 256 pixels of 10 cycles or 320 of 8
  for (int r = 0; r < 4; ++r) {
    const int32_t n = kSlotCounts[r];
    if (r >= 2) {
      for (int32_t k = 0; k <= n; ++k) rows[r].At[k] = static_cast<int16_t>(k * kMclkPerLine / n);
    } else {
      const int32_t picture = n - 8;
      const int32_t pixel = r == 0 ? 10 : 8;
      for (int32_t k = 0; k < picture; ++k)
        rows[r].At[k] = static_cast<int16_t>((16 + 32 * k) * pixel);
      for (int32_t k = 0; k < 8; ++k)
        rows[r].At[picture + k] =
            static_cast<int16_t>(kBlankStart + k * (kMclkPerLine - kBlankStart) / 8);
      rows[r].At[n] = static_cast<int16_t>(kMclkPerLine + rows[r].At[0]);
    }
    int32_t k = 0;
    for (int32_t g = 0; g < kSlotGuesses; ++g) {
      while (rows[r].At[k] < (g << kSlotGuessShift)) ++k;
      rows[r].Guess[g] = static_cast<uint8_t>(k);
    }
  }
  return rows;
}
constinit const std::array<SlotRow, 4> kSlotRows = MakeSlotRows();

inline int32_t FloorDiv(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

inline const SlotRow& RowOfLine(int32_t y) {
  const int32_t r = (VdpLineBlank(y < 0 ? y + VdpLines() : y) ? 2 : 0) + (H40() ? 1 : 0);
  return kSlotRows[static_cast<size_t>(r)];
}

// Walks the slots in order from a given time without recomputing each line's row: the rows
// depend only on registers the slots themselves never write.
struct SlotCursor {
  int32_t Line;
  int32_t LineStart;
  const SlotRow* Row;
  int32_t K;
  explicit SlotCursor(int32_t mclk) {
    Line = FloorDiv(mclk, kMclkPerLine);
    LineStart = Line * kMclkPerLine;
    const int32_t t = mclk - LineStart;
    Row = &RowOfLine(Line);
    K = Row->Guess[t >> kSlotGuessShift];
    while (Row->At[K] < t) ++K;
    if (Row->At[K] >= kMclkPerLine) NextLine();
  }
  int32_t At() const { return LineStart + Row->At[K]; }
  void Advance() {
    if (Row->At[++K] >= kMclkPerLine) NextLine();
  }
  void NextLine() {
    ++Line;
    LineStart += kMclkPerLine;
    Row = &RowOfLine(Line);
    K = 0;
  }
};

uint8_t* VramBytes() {
  return reinterpret_cast<uint8_t*>(Machine.Vram);
}

// VDP byte address b is host byte b ^ 1 of the word array.
void PokeVram(uint32_t vdpByte, uint8_t value) {
  VramBytes()[(vdpByte ^ 1) & 0xFFFF] = value;
}

uint8_t PeekVram(uint32_t vdpByte) {
  return VramBytes()[(vdpByte ^ 1) & 0xFFFF];
}

void StepAddr() {
  VdpState& v = Machine.Video;
  v.Addr = static_cast<uint16_t>(v.Addr + v.Reg[15]);
}

// The FIFO's and DMA's CRAM writes, at their slot: while the beam draws a line's active part the
// colour changes from the pixel it has reached, which shows the written colour.
void WriteCram(uint32_t addr, uint16_t value) {
  const uint32_t i = (addr >> 1) & 0x3F;
  const VdpBeam beam = VdpBeamAtWrite();
  RenderCramWriteAt(beam.Line, beam.Pixel, i);
  Machine.Cram[i] = value;
  Machine.HighPal[i] = PixelConvertHook(value);
}

constexpr uint8_t kCramFillSlots = 3;

// VSRAM holds 40 words; writes past them are lost and reads past them see the first.
constexpr uint32_t kVsramWords = 40;

void WriteVsram(uint32_t addr, uint16_t value) {
  const uint32_t i = (addr >> 1) & 0x3F;
  if (i < kVsramWords) Machine.Vsram[i] = value;
}

uint16_t ReadVsram(uint32_t addr) {
  const uint32_t i = (addr >> 1) & 0x3F;
  return Machine.Vsram[i < kVsramWords ? i : 0];
}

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

void EndDma() {
  C.DmaKind = VdpDmaNone;
  C.Code &= ~0x20u;
  Machine.Video.Command &= ~0x80u;
}

void Enqueue(uint16_t value, uint16_t addr, uint8_t code) {
  VdpQueuedWrite& e = C.Fifo[(C.FifoHead + C.FifoCount) % kFifoSize];
  e = VdpQueuedWrite{value, addr, code, 0, {0, 0}};
  ++C.FifoCount;
}

// The 68000 transfer keeps the FIFO filled; it reads the 68000's bus, which it holds.
void FeedFifoFromDma() {
  const uint8_t* reg = Machine.Video.Reg;
  VdpState& v = Machine.Video;
  while (C.DmaKind == VdpDma68k && C.FifoCount < kFifoSize) {
    const uint32_t source =
        ((reg[23] & 0x7Fu) << 17) | (static_cast<uint32_t>(reg[22]) << 9) | (reg[21] << 1);
    // Only the cartridge area and work RAM drive the bus for the VDP.
    const uint16_t word =
        (source < 0x800000 || source >= 0xE00000) ? static_cast<uint16_t>(M68k.Read16(source)) : 0;
    Enqueue(word, v.Addr, v.Code);
    StepAddr();
    AdvanceSource();
    if (CountDown()) EndDma();
  }
}

// One FIFO entry's work for one slot: VRAM words take two slots (one byte each; a word written
// at an odd address lands byte-swapped), CRAM and VSRAM words one, other targets one slot with
// no effect.
void DrainOne() {
  VdpQueuedWrite& e = C.Fifo[C.FifoHead];
  bool done = true;
  if (e.Code == VdpCodeVramWrite) {
    const uint32_t even = e.Addr & ~1u;
    const bool swap = (e.Addr & 1) != 0;
    const uint8_t hi = static_cast<uint8_t>(e.Value >> 8), lo = static_cast<uint8_t>(e.Value);
    if (e.Half == 0) {
      PokeVram(even, swap ? lo : hi);
      e.Half = 1;
      done = false;
    } else {
      PokeVram(even | 1, swap ? hi : lo);
    }
  } else if (e.Code == VdpCodeCramWrite) {
    WriteCram(e.Addr, e.Value);
  } else if (e.Code == VdpCodeVsramWrite) {
    WriteVsram(e.Addr, e.Value);
  }
  if (done) {
    C.FifoLast = e.Value;
    C.FifoHead = static_cast<uint8_t>((C.FifoHead + 1) % kFifoSize);
    --C.FifoCount;
  }
}

void FillStep() {
  VdpState& v = Machine.Video;
  const uint8_t hi = static_cast<uint8_t>(C.FillValue >> 8);
  // CRAM and VSRAM take a whole word per step, and the chip hands them the FIFO entry after
  // the data word's: what was written there before, not the data word.
  const uint16_t stale = C.Fifo[(C.FifoHead + C.FifoCount) % kFifoSize].Value;
  // A word step to CRAM or VSRAM takes three slots (the port test cartridge's data writes
  // during such fills need at least that many, the chip's figure is not documented).
  if (v.Code == VdpCodeCramWrite || v.Code == VdpCodeVsramWrite) {
    if (++C.DmaHalf < kCramFillSlots) return;
    C.DmaHalf = 0;
  }
  switch (v.Code) {
    case VdpCodeCramWrite:
      WriteCram(v.Addr, stale);
      break;
    case VdpCodeVsramWrite:
      WriteVsram(v.Addr, stale);
      break;
    default:
      PokeVram(v.Addr ^ 1u, hi);
      break;
  }
  StepAddr();
  AdvanceSource();
  if (CountDown()) EndDma();
}

// A copy reads a byte at one slot and writes it at the next: source registers 21-22 as a VRAM
// byte address stepping by one, destination Addr stepping by the auto-increment. Both reach
// the byte of the other half of the word (address bit 0 inverted), as the fill does.
void CopyStep() {
  VdpState& v = Machine.Video;
  if (C.DmaHalf == 0) {
    C.CopyByte = PeekVram((Machine.Video.Reg[21] | (Machine.Video.Reg[22] << 8)) ^ 1u);
    C.DmaHalf = 1;
    return;
  }
  C.DmaHalf = 0;
  PokeVram(v.Addr ^ 1u, static_cast<uint8_t>(C.CopyByte));
  StepAddr();
  AdvanceSource();
  if (CountDown()) EndDma();
}

inline bool SlotWork() {
  return C.FifoCount != 0 || C.ReadAhead == VdpReadFetch ||
         (C.DmaKind != VdpDmaNone && C.DmaKind != VdpDmaFillWait);
}

void DoSlotWork(int32_t slot);
void ReadAheadStep();

// One external slot's work; `slot` is its master cycle. A fill gets one slot a line fewer
// than the FIFO (15/166 bytes a line in 32 cells, 17/204 in 40): it leaves each line's first.
void DoSlot(int32_t slot) {
  VdpSlotAt = slot;
  DoSlotWork(slot);
  VdpSlotAt = kNoSlot;
}

void DoSlotWork(int32_t slot) {
  if (C.DmaKind == VdpDma68k) FeedFifoFromDma();
  if (C.FifoCount != 0) {
    DrainOne();
    if (C.DmaKind == VdpDma68k) FeedFifoFromDma();
    return;
  }
  if (C.ReadAhead == VdpReadFetch) {
    ReadAheadStep();
    return;
  }
  if (C.DmaKind == VdpDmaFill) {
    const int32_t y = FloorDiv(slot, kMclkPerLine);
    if (slot - y * kMclkPerLine != RowOfLine(y).At[0]) FillStep();
  } else if (C.DmaKind == VdpDmaCopy) {
    CopyStep();
  }
}

// Runs slots until `done` holds; returns the master cycle just after the last slot used.
template <typename Done>
int32_t RunSlotsUntil(Done done) {
  if (done()) return C.SlotMclk;
  SlotCursor slot(C.SlotMclk);
  do {
    const int32_t s = slot.At();
    DoSlot(s);
    C.SlotMclk = s + 1;
    slot.Advance();
  } while (!done());
  return C.SlotMclk;
}

void StartDma() {
  const uint8_t* reg = Machine.Video.Reg;
  switch (reg[23] >> 6) {
    case 0:
    case 1:
      C.DmaKind = VdpDma68k;
      VdpEndSlice();  // the 68000 leaves its bus at the end of this instruction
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

void DataWrite(uint16_t value) {
  VdpState& v = Machine.Video;
  v.CommandPending = 0;
  if (C.FifoCount >= kFifoSize) {
    // The 68000's bus cycle waits for a slot to take the oldest entry.
    VdpStall68k(RunSlotsUntil([] { return C.FifoCount < kFifoSize; }));
  }
  Enqueue(value, v.Addr, v.Code);
  StepAddr();
  // A data word written while a fill runs lands as a write and gives the fill its byte.
  if (C.DmaKind == VdpDmaFill) C.FillValue = value;
  if (C.DmaKind == VdpDmaFillWait) {
    // The word is written as it is, then its high byte repeats from the next address on.
    C.FillValue = value;
    C.DmaKind = VdpDmaFill;
  }
}

// The read-ahead: the word at Addr, as the next data-port read returns it. It is read into the
// FIFO entry the next write would take: the bits the memory does not drive keep what that entry
// last held.
void ReadAheadStep() {
  const VdpState& v = Machine.Video;
  const uint16_t fifo = C.Fifo[(C.FifoHead + C.FifoCount) % kFifoSize].Value;
  uint16_t value;
  switch (C.Code & 0x0F) {
    case VdpCodeVramRead:
      value = Machine.Vram[(v.Addr >> 1) & 0x7FFF];
      break;
    case VdpCodeVsramRead:
      value = static_cast<uint16_t>((ReadVsram(v.Addr) & 0x07FF) | (fifo & 0xF800));
      break;
    case VdpCodeCramRead:
      value =
          static_cast<uint16_t>((Machine.Cram[(v.Addr >> 1) & 0x3F] & 0x0EEE) | (fifo & ~0x0EEE));
      break;
    case 0x0C:  // one VRAM byte; the rest is what the FIFO last held
      value = static_cast<uint16_t>((fifo & 0xFF00) | PeekVram(v.Addr ^ 1u));
      break;
    default:
      value = fifo;
      break;
  }
  C.ReadBuffer = value;
  C.ReadAhead = VdpReadFull;
}

uint16_t DataRead() {
  VdpState& v = Machine.Video;
  v.CommandPending = 0;
  if (C.ReadAhead != VdpReadFull) {
    // The word is not there yet: the read waits for the writes before it and for the slot
    // that fetches it (a read under a write command takes a slot all the same).
    C.ReadAhead = VdpReadFetch;
    VdpStall68k(RunSlotsUntil([] { return C.ReadAhead == VdpReadFull; }));
  }
  const uint16_t value = C.ReadBuffer;
  StepAddr();
  C.ReadAhead = VdpReadFetch;  // the next word is fetched at the next free slot
  return value;
}

void RegisterWrite(uint16_t value) {
  VdpState& v = Machine.Video;
  const uint32_t r = (value >> 8) & 0x1F;
  // In mode 4 only registers 0-10 answer; past 23 there are no registers.
  if (!(v.Reg[1] & 0x04) && r > 10) return;
  if (r > 23) return;
  const uint8_t old = v.Reg[r];
  v.Reg[r] = static_cast<uint8_t>(value);
  if (r == 0) {
    if ((value & 0x02) && !(old & 0x02)) {
      C.HvLatch = VdpTimedHvCounter();
      C.HvLatched = 1;
    } else if (!(value & 0x02)) {
      C.HvLatched = 0;
    }
  }
  if (r <= 1) VdpUpdateIrq();
  if (r == 1 || r == 12) VdpEndSlice();  // the slots and blanking may have moved
}

void ControlWrite(uint16_t value) {
  VdpState& v = Machine.Video;
  if (v.CommandPending) {
    v.Command = (v.Command & 0xFFFF0000u) | value;
    v.CommandPending = 0;
    C.Code = static_cast<uint8_t>((C.Code & 0x03) | ((value >> 2) & 0x3C));
    v.Addr = static_cast<uint16_t>((v.Addr & 0x3FFF) | ((value & 3) << 14));
    v.Code = C.Code & 0x0F;
    // A read command has the chip read its first word ahead.
    C.ReadAhead = (C.Code & 0x21) ? VdpReadIdle : VdpReadFetch;
    if ((C.Code & 0x20) && (v.Reg[1] & 0x10)) StartDma();
    return;
  }
  if ((value & 0xC000) == 0x8000) {
    RegisterWrite(value);
    // The chip takes the word as a first command word too: its code and address bits land
    // in the code and address registers, with no second word pending.
    C.Code = static_cast<uint8_t>((C.Code & 0x3C) | (value >> 14));
    v.Addr = static_cast<uint16_t>((v.Addr & 0xC000) | (value & 0x3FFF));
    v.Code = C.Code & 0x0F;
    return;
  }
  // The first word takes effect at once: its code and address bits replace theirs.
  v.Command = (v.Command & 0x0000FFFFu) | (static_cast<uint32_t>(value) << 16);
  v.CommandPending = 1;
  C.Code = static_cast<uint8_t>((C.Code & 0x3C) | (value >> 14));
  v.Addr = static_cast<uint16_t>((v.Addr & 0xC000) | (value & 0x3FFF));
  v.Code = C.Code & 0x0F;
}

// Works the access slots from SlotMclk on while `busy()` holds; true when it stopped because the
// next slot lies past `until`.
template <typename Busy>
bool WorkSlots(int32_t until, Busy busy) {
  SlotCursor slot(C.SlotMclk);
  do {
    const int32_t s = slot.At();
    if (s > until) return true;
    DoSlot(s);
    C.SlotMclk = s + 1;
    slot.Advance();
  } while (busy());
  return false;
}

}  // namespace

void VdpRunSlots(int32_t until) {
  if (SlotWork() && WorkSlots(until, SlotWork)) return;
  C.SlotMclk = std::max(C.SlotMclk, until);
}

void VdpRunDma68k(int32_t until) {
  if (C.DmaKind == VdpDma68k) WorkSlots(until, [] { return C.DmaKind == VdpDma68k; });
}

namespace {

// A transfer started by an earlier bus cycle of the same instruction (a long write whose first
// word completed the command) has the 68000's bus: its later cycles wait for the transfer's end.
void WaitForTransfer() {
  if (C.DmaKind != VdpDma68k) return;
  VdpRunDma68k(INT32_MAX);
  VdpStall68k(C.SlotMclk);
}

}  // namespace

void VdpTimedWrite(uint32_t address, uint16_t value) {
  WaitForTransfer();
  VdpRunSlots(VdpNow());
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
      VdpRunSlots(VdpNow());
      return DataRead();
    case 1:
      return VdpTimedStatus();
    case 2:
      return VdpTimedHvCounter();
    default:
      return 0;
  }
}
