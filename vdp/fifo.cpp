// The 4-entry write FIFO drained at the external access slots of each line, the read-ahead
// buffer filled at a slot of its own, and the slots' order of work (FIFO, read-ahead, fill or
// copy, with a 68000 transfer feeding the FIFO).
#include "vdp/fifo.h"

#include <algorithm>
#include <array>

#include "core/machine.h"
#include "vdp/dma.h"
#include "vdp/registers.h"
#include "vdp/slice.h"
#include "vdp/timing.h"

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
// On a blanking line a CRAM or VSRAM word loses two slots to each refresh where a VRAM byte
// loses one: of the 205 (167) slots it takes 198 (161), the 7 (6) others spread evenly.
constexpr int32_t kWordSlotsLost[4] = {0, 0, 167 - 161, 205 - 198};
struct SlotRow {
  int16_t At[206];              // one past the last: the next line's first slot
  uint8_t Guess[kSlotGuesses];  // the first slot at or after line cycle g << kSlotGuessShift
  bool NoWord[206];             // a CRAM or VSRAM word cannot be written at this slot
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
    const int32_t lost = kWordSlotsLost[r];
    for (int32_t k = 0; k < n; ++k) rows[r].NoWord[k] = (k * lost) % n < lost;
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

// Register 1 as line y's slots have it: the chip sets a line's access slots up as its V counter
// steps to it, in the line before, from the display and V30 bits as they stand then. A write
// after that point leaves the line's slots as they were (VdpSlotsRegister1Written keeps what
// the lines under way took); `live` is register 1 for the lines still to come.
inline uint8_t SlotReg1(int32_t y, uint8_t live) {
  const VdpState& v = Machine.Video;
  if (v.SlotLatched) {
    if (y == v.SlotLatchLine) return v.SlotLatchReg1[0];
    if (y == v.SlotLatchLine + 1) return v.SlotLatchReg1[1];
  }
  return live;
}

// Whether line y (of the frame loop's numbering, from the line before the frame to a frame past
// its end) gets blanking-rate access slots: in the vertical blank, and with the display off.
inline bool LineBlank(int32_t y) {
  const int32_t lines = VdpLines();
  const uint8_t reg1 = SlotReg1(y, Machine.Video.Reg[1]);
  if (y < 0) y += lines;
  if (y >= lines) y -= lines;
  return y >= ((reg1 & 0x08) ? 240 : 224) || !(reg1 & 0x40);
}

inline const SlotRow& RowOfLine(int32_t y) {
  const int32_t r = (LineBlank(y) ? 2 : 0) + (H40() ? 1 : 0);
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

// One FIFO entry's work for one slot: VRAM words take two slots (one byte each; a word written
// at an odd address lands byte-swapped), CRAM and VSRAM words one, other targets one slot with
// no effect.
void DrainOne() {
  VdpQueuedWrite& e = C.Fifo[C.FifoHead];
  if (e.Code == VdpCodeVramWrite) {
    const uint32_t even = e.Addr & ~1u;
    const bool swap = (e.Addr & 1) != 0;
    const uint8_t hi = static_cast<uint8_t>(e.Value >> 8), lo = static_cast<uint8_t>(e.Value);
    if (e.Half == 0) {
      VdpVramPoke(even, swap ? lo : hi);
      e.Half = 1;
      return;
    }
    VdpVramPoke(even | 1, swap ? hi : lo);
  } else {
    VdpMemoryWrite(e.Code, e.Addr, e.Value);
  }
  C.FifoLast = e.Value;
  C.FifoHead = static_cast<uint8_t>((C.FifoHead + 1) % kFifoSize);
  --C.FifoCount;
}

// The read-ahead: the word at Addr, as the next data-port read returns it. It is read into the
// FIFO entry the next write would take: the bits the memory does not drive keep what that entry
// last held.
void ReadAheadStep() {
  C.ReadBuffer = VdpMemoryRead(C.Code, Machine.Video.Addr, VdpWriteQueueNextValue());
  C.ReadAhead = VdpReadFull;
}

inline bool SlotWork() {
  return C.FifoCount != 0 || C.ReadAhead == VdpReadFetch ||
         (C.DmaKind != VdpDmaNone && C.DmaKind != VdpDmaFillWait);
}

void DoSlotWork(int32_t slot, bool noWord);

// One external slot's work; the cursor stands at it. A fill gets one slot a line fewer than
// the FIFO (15/166 bytes a line in 32 cells, 17/204 in 40): it leaves each line's first.
void DoSlot(const SlotCursor& at) {
  const int32_t slot = at.At();
  VdpSlotAt = slot;
  DoSlotWork(slot, at.Row->NoWord[at.K]);
  VdpSlotAt = kNoSlot;
}

inline bool IsWordTarget(uint8_t code) {
  return code == VdpCodeCramWrite || code == VdpCodeVsramWrite;
}

void DoSlotWork(int32_t slot, bool noWord) {
  if (C.DmaKind == VdpDma68k) VdpDmaFeedFifo();
  if (C.FifoCount != 0) {
    if (noWord && IsWordTarget(C.Fifo[C.FifoHead].Code)) return;  // a refresh's second slot
    DrainOne();
    if (C.DmaKind == VdpDma68k) VdpDmaFeedFifo();
    return;
  }
  if (C.ReadAhead == VdpReadFetch) {
    ReadAheadStep();
    return;
  }
  if (C.DmaKind == VdpDmaFill) {
    const int32_t y = FloorDiv(slot, kMclkPerLine);
    if (slot - y * kMclkPerLine != RowOfLine(y).At[0]) VdpDmaFillSlot();
  } else if (C.DmaKind == VdpDmaCopy) {
    VdpDmaCopySlot();
  }
}

// Runs slots until `done` holds; returns the master cycle just after the last slot used.
template <typename Done>
int32_t RunSlotsUntil(Done done) {
  if (done()) return C.SlotMclk;
  SlotCursor slot(C.SlotMclk);
  do {
    const int32_t s = slot.At();
    DoSlot(slot);
    C.SlotMclk = s + 1;
    slot.Advance();
  } while (!done());
  return C.SlotMclk;
}

// Works the access slots from SlotMclk on while `busy()` holds; true when it stopped because the
// next slot lies past `until`.
template <typename Busy>
bool WorkSlots(int32_t until, Busy busy) {
  SlotCursor slot(C.SlotMclk);
  do {
    const int32_t s = slot.At();
    if (s > until) return true;
    DoSlot(slot);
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

void VdpSlotsRegister1Written(uint8_t before) {
  VdpState& v = Machine.Video;
  const int32_t now = ClockNow();
  const int32_t y = FloorDiv(now, kMclkPerLine);
  // Past the line step the next line has its slots too.
  const bool stepped = now - y * kMclkPerLine >= kLineStepMclk[H40() ? 1 : 0];
  const uint8_t current = SlotReg1(y, before);
  const uint8_t next = stepped ? SlotReg1(y + 1, before) : v.Reg[1];
  v.SlotLatchLine = y;
  v.SlotLatchReg1[0] = current;
  v.SlotLatchReg1[1] = next;
  v.SlotLatched = 1;
}

void VdpWriteQueuePush(uint16_t value) {
  const VdpState& v = Machine.Video;
  C.Fifo[(C.FifoHead + C.FifoCount) % kFifoSize] = VdpQueuedWrite{value, v.Addr, v.Code, 0, {0, 0}};
  ++C.FifoCount;
}

void VdpWriteQueueAtOnce(uint16_t value) {
  const VdpState& v = Machine.Video;
  VdpMemoryWrite(v.Code, v.Addr, value);
  // Words still queued by the accurate loop keep their places.
  if (C.FifoCount != 0) return;
  C.Fifo[C.FifoHead] = VdpQueuedWrite{value, v.Addr, v.Code, 0, {0, 0}};
  C.FifoHead = static_cast<uint8_t>((C.FifoHead + 1) % kFifoSize);
  C.FifoLast = value;
}

uint16_t VdpWriteQueueNextValue() {
  return C.Fifo[(C.FifoHead + C.FifoCount) % kFifoSize].Value;
}

int32_t VdpRunSlotsUntilRoom() {
  return RunSlotsUntil([] { return C.FifoCount < kFifoSize; });
}

int32_t VdpRunSlotsUntilRead() {
  return RunSlotsUntil([] { return C.ReadAhead == VdpReadFull; });
}
