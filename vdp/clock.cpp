// The chip's time as the accurate loop keeps it: the 68000's position in master cycles inside
// a slice, the frame's geometry, the counters, the status word and the interrupt lines.
#include <algorithm>
#include <array>

#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "vdp/beam.h"
#include "vdp/slice.h"
#include "vdp/timing.h"

VdpClockState VdpClock;
bool VdpTimed;
int32_t VdpFrameLines = 262;
int32_t VdpSlotAt = kNoSlot;

namespace {

constexpr uint32_t kStatusVInt = 0x80;

// H counter by pixel of the line, from the start of the active area: 342 pixels of 10 master
// cycles in 32-cell mode; in 40-cell mode 420 pixels, the 30 of horizontal sync 10 cycles long
// and the others 8. Each readable value lasts two pixels.
struct HRow {
  std::array<uint8_t, kMclkPerLine> Value;
};

constexpr HRow MakeHRow(bool h40) {
  HRow row{};
  const int32_t pixels = h40 ? 420 : 342;
  const int32_t visible = h40 ? 365 : 296;  // 9-bit values before the jump
  const int32_t jumpTo = h40 ? 0x1C9 : 0x1D2;
  int32_t t = 0;
  for (int32_t p = 0; p < pixels; ++p) {
    const int32_t counter = p < visible ? p : p - visible + jumpTo;
    // The long pixels of the 40-cell line fall in the sync, after the counter's jump.
    const int32_t length = (!h40 || p < 372 || p >= 402) ? (h40 ? 8 : 10) : 10;
    for (int32_t i = 0; i < length && t < kMclkPerLine; ++i) row.Value[t++] = uint8_t(counter >> 1);
  }
  return row;
}

constinit const HRow kHRows[2] = {MakeHRow(false), MakeHRow(true)};
static_assert(MakeHRow(true).Value[kMclkPerLine - 1] == 0xFF);
static_assert(MakeHRow(false).Value[kMclkPerLine - 1] == 0xFF);

inline bool H40() {
  return (Machine.Video.Reg[12] & 0x01) != 0;
}

inline bool V30() {
  return (Machine.Video.Reg[1] & 0x08) != 0;
}

}  // namespace

// The internal 9-bit counter by line of the frame. NTSC 262 lines: V28 0x000-0x0EA then
// 0x1E5-0x1FF. NTSC V30 has no room for a vertical blank: it counts 0x000-0x105 with no jump.
// PAL 313 lines: V28 0x000-0x102 then 0x1CA-0x1FF; V30 0x000-0x10A then 0x1D2-0x1FF. A field
// a line longer (NTSC interlace, odd field) jumps to one less, a line shorter (PAL interlace,
// even field) to one more, so the counter always ends the field at 0x1FF.
uint32_t VdpVCounterOf(int32_t vline) {
  const uint32_t line = static_cast<uint32_t>(vline);
  const int32_t lines = VdpLines();
  if (!Machine.Misc.Pal) {
    if (V30()) return line;
    const uint32_t jumpTo = static_cast<uint32_t>(0x1E5 - (lines - 262));
    return line <= 0xEA ? line : line - 0xEB + jumpTo;
  }
  const uint32_t wrapEnd = V30() ? 0x10A : 0x102;
  const uint32_t jumpTo = static_cast<uint32_t>((V30() ? 0x1D2 : 0x1CA) + (313 - lines));
  return line <= wrapEnd ? line : line - wrapEnd - 1 + jumpTo;
}

uint8_t VdpHCounterAt(int32_t t, bool h40) {
  return kHRows[h40 ? 1 : 0].Value[static_cast<uint32_t>(t)];
}

namespace {

// The line of the frame and the master cycle within it, as VdpBeamAt has them.
struct LineTime {
  int32_t Line;
  int32_t Mclk;
};
inline LineTime LineTimeAt(int32_t mclk, int32_t lines) {
  int32_t line = mclk / kMclkPerLine;
  int32_t t = mclk - line * kMclkPerLine;
  if (t < 0) t += kMclkPerLine, --line;
  if (line >= lines) line -= lines;
  if (line < 0) line += lines;
  return {line, t};
}

}  // namespace

VdpBeam VdpBeamAt(int32_t mclk) {
  const LineTime lt = LineTimeAt(mclk, VdpLines());
  const int32_t line = lt.Line, t = lt.Mclk;
  int32_t pixel;
  if (!H40()) {
    pixel = t / 10;
  } else {
    // 372 short pixels, 30 long ones, then the rest short.
    constexpr int32_t kLongStart = 372 * 8, kLongEnd = kLongStart + 30 * 10;
    pixel = t < kLongStart ? t / 8
            : t < kLongEnd ? 372 + (t - kLongStart) / 10
                           : 402 + (t - kLongEnd) / 8;
  }
  return {line, pixel, t};
}

VdpBeam VdpBeamNow() {
  return VdpBeamAt(ClockNow());
}

VdpBeam VdpBeamAtWrite() {
  return VdpBeamAt(VdpSlotAt != kNoSlot ? VdpSlotAt : ClockNow());
}

namespace {

// The last status or counter read the 68000 made, for the loops that poll one: its time, the
// word read and the port (1 status, 2 H/V counter).
struct PortRead {
  int32_t Mclk;
  uint16_t Value;
  uint8_t Port;
};
PortRead gLastRead;

uint16_t HvCounterAt(int32_t mclk) {
  if (VdpClock.HvLatched) return VdpClock.HvLatch;
  const int32_t lines = VdpLines();
  const LineTime b = LineTimeAt(mclk, lines);
  const bool h40 = H40();
  int32_t vline = b.Line + (b.Mclk >= kLineStepMclk[h40 ? 1 : 0] ? 1 : 0);
  if (vline >= lines) vline -= lines;
  const uint32_t counter = VdpVCounterOf(vline);
  uint32_t v = counter & 0xFF;
  const uint8_t lsm = Machine.Video.Reg[12] & 0x06;
  if (lsm == 0x06) {
    // Double resolution counts lines twice over with the field as the new low bit; bit 0 of
    // the value read is the doubled counter's bit 8.
    const uint32_t doubled = (counter << 1) | ((Machine.Video.Status >> 4) & 1);
    v = (doubled & 0xFE) | ((doubled >> 8) & 1);
  } else if (lsm & 0x02) {
    v = (v & 0xFE) | ((counter >> 8) & 1);
  }
  return static_cast<uint16_t>((v << 8) | VdpHCounterAt(b.Mclk, h40));
}

constexpr bool InHBlank(uint8_t h, bool h40) {
  return h40 ? (h >= 0xB3 || h < 0x06) : (h >= 0x93 || h < 0x05);
}

// The status word at master cycle mclk without the lines the chip does not drive (15-10).
uint32_t StatusAt(int32_t mclk) {
  const VdpState& v = Machine.Video;
  const int32_t lines = VdpLines();
  const LineTime b = LineTimeAt(mclk, lines);
  const bool h40 = H40();
  uint32_t s = v.Status & 0xF1u;  // PAL, odd frame, sprite flags, V-int pending
  // Vertical blank from the first blanking line to the last line of the frame, and whenever
  // the display is off.
  int32_t vline = b.Line + (b.Mclk >= kLineStepMclk[h40 ? 1 : 0] ? 1 : 0);
  if (vline >= lines) vline -= lines;
  if ((vline >= VdpBlankStart() && vline < lines - 1) || !(v.Reg[1] & 0x40)) s |= 0x08;
  // Horizontal blank from 0x13 counts after the active area to a few counts into the next line.
  if (InHBlank(VdpHCounterAt(b.Mclk, h40), h40)) s |= 0x04;
  if (VdpClock.FifoCount == 0) s |= 0x200;
  if (VdpClock.FifoCount >= kFifoSize) s |= 0x100;
  if (VdpClock.DmaKind != VdpDmaNone) s |= 0x02;
  return s;
}

// The two points of a line where the horizontal blank bit turns over.
struct HBlankEdges {
  int32_t At[2];
};
constexpr HBlankEdges MakeHBlankEdges(bool h40) {
  const HRow row = MakeHRow(h40);
  HBlankEdges e{};
  int32_t n = 0;
  for (int32_t t = 1; t < kMclkPerLine && n < 2; ++t) {
    if (InHBlank(row.Value[t], h40) != InHBlank(row.Value[t - 1], h40)) e.At[n++] = t;
  }
  return e;
}
constinit const HBlankEdges kHBlankEdges[2] = {MakeHBlankEdges(false), MakeHBlankEdges(true)};
static_assert(MakeHBlankEdges(false).At[0] > 0 && MakeHBlankEdges(false).At[1] > 0);
static_assert(MakeHBlankEdges(true).At[0] > 0 && MakeHBlankEdges(true).At[1] > 0);

// The next master cycle after mclk at which the value read through `mask` may change: the V
// counter and the vertical blank bit step at the line step, the horizontal blank bit at its
// edges, the H counter at almost every cycle. A mask with none of these never changes within
// a slice (INT32_MAX).
int32_t NextChange(uint8_t port, uint16_t mask, int32_t mclk) {
  const bool h40 = H40();
  if (port == 2 && (mask & 0x00FF)) return mclk + 1;
  const bool lineStep = port == 2 || (mask & 0x08);
  const bool edges = port == 1 && (mask & 0x04);
  if (!lineStep && !edges) return INT32_MAX;
  const int32_t local = LineTimeAt(mclk, VdpLines()).Mclk;
  const int32_t lineStart = mclk - local;
  int32_t next = INT32_MAX - kMclkPerLine;
  if (lineStep) {
    next = kLineStepMclk[h40 ? 1 : 0];
    if (next <= local) next += kMclkPerLine;
  }
  if (edges) {
    for (const int32_t edge : kHBlankEdges[h40 ? 1 : 0].At) {
      const int32_t at = edge > local ? edge : edge + kMclkPerLine;
      next = std::min(next, at);
    }
  }
  return lineStart + next;
}

// Work the access slots would do between two reads: a FIFO entry, a read-ahead fetch, a
// running fill or copy changes the status word on the slots' own time.
bool SlotsBusy() {
  const VdpClockState& c = VdpClock;
  return c.FifoCount != 0 || c.ReadAhead == VdpReadFetch ||
         (c.DmaKind != VdpDmaNone && c.DmaKind != VdpDmaFillWait);
}

}  // namespace

uint16_t VdpTimedHvCounter() {
  const int32_t now = ClockNow();
  const uint16_t value = HvCounterAt(now);
  gLastRead = PortRead{now, value, 2};
  return value;
}

uint16_t VdpTimedStatus() {
  VdpState& v = Machine.Video;
  const int32_t now = ClockNow();  // the slots never hold the reader
  VdpRunSlots(now);
  const uint16_t value = static_cast<uint16_t>(StatusAt(now) | (M68kPrefetchWord() & 0xFC00u));
  v.Status &= ~0x60u;  // the sprite flags clear when read
  v.CommandPending = 0;
  gLastRead = PortRead{now, value, 1};
  return value;
}

int32_t VdpPollSkip(uint32_t address, int32_t size, uint32_t tested, int32_t lead, int32_t period,
                    int32_t count) {
  if (!Slice.Running || period <= 0) return 0;
  const uint8_t port = static_cast<uint8_t>((address >> 2) & 7);
  if (port != 1 && port != 2) return 0;
  // The iteration about to start begins at the 68000's present: the branch that closed the
  // last one has been charged.
  const int32_t now = Clock68kNow();
  const int32_t step = period * kMclkPer68k;
  const int32_t first = now + lead * kMclkPer68k;
  // The loop's own read of the last iteration, and nothing since that could move the value but
  // time.
  if (gLastRead.Port != port || gLastRead.Mclk != first - step) return 0;
  if (port == 1 && SlotsBusy()) return 0;
  // The bits of the word the loop tests: a byte read is the word's low half at an odd address.
  const uint16_t mask = static_cast<uint16_t>(size == 2 ? tested & 0xFFFF
                                              : (address & 1) ? tested & 0xFF
                                                              : (tested & 0xFF) << 8);
  // Sprite flags set since the last read (the line drawn between two slices) show at the next
  // read only, which clears them: that read is left to the interpreter.
  if (port == 1 && (mask & 0x60) && (Machine.Video.Status & 0x60)) return 0;
  const uint16_t last = gLastRead.Value & mask;
  // The floating lines show the word after the read, the same at every iteration.
  const uint16_t floating = gLastRead.Value & 0xFC00;
  auto valueAt = [&](int32_t mclk) -> uint16_t {
    const uint32_t v = port == 1 ? (StatusAt(mclk) | floating) : HvCounterAt(mclk);
    return static_cast<uint16_t>(v & mask);
  };
  int32_t done = 0;
  if (port == 2 && VdpClock.HvLatched) {
    done = count;
  } else {
    while (done < count) {
      const int32_t at = first + done * step;
      if (valueAt(at) != last) break;
      // Every read before the next change point sees the same value.
      const int32_t change = NextChange(port, mask, at);
      if (change == INT32_MAX) {
        done = count;
        break;
      }
      done = std::max(done + 1, (change - first + step - 1) / step);
    }
    done = std::min(done, count);
  }
  if (done > 0) {
    const int32_t at = first + (done - 1) * step;
    // Of the value the last of those reads gave, the bits the loop tests are the last value's;
    // the interpreter reads the next one before anything asks for the others.
    gLastRead.Mclk = at;
    if (port == 1) {
      // What those reads did: the slots brought up to the last one, the flags a read clears.
      VdpClock.SlotMclk = std::max(VdpClock.SlotMclk, at);
      Machine.Video.Status &= ~0x60u;
      Machine.Video.CommandPending = 0;
    }
  }
  return done;
}

void VdpUpdateIrq() {
  const uint8_t* reg = Machine.Video.Reg;
  int32_t level = 0;
  if ((VdpClock.Pending & 2) && (reg[1] & 0x20))
    level = 6;
  else if ((VdpClock.Pending & 1) && (reg[0] & 0x10))
    level = 4;
  else if ((VdpClock.Pending & 4) && (reg[11] & 0x08))
    level = 2;
  if (M68k.IrqLevel != level) {
    M68kSetIrq(level);
    // A level the 68000 may take now is tested before its next instruction.
    if (level > (M68k.SrHigh & 7)) ClockEnd68kSlice();
  }
}

void VdpInterruptAck(int32_t level) {
  if (!VdpTimed) {
    // The fast loop's requests are withdrawn by the loop itself; taking one clears nothing.
    return;
  }
  if (level == 6) {
    VdpClock.Pending &= ~2u;
    Machine.Video.Status &= ~kStatusVInt;
  } else if (level == 4) {
    VdpClock.Pending &= ~1u;
  } else if (level == 2) {
    VdpClock.Pending &= ~4u;
  }
  VdpUpdateIrq();
}

void VdpHlInput(uint16_t hv) {
  VdpClockState& c = VdpClock;
  if (Machine.Video.Reg[0] & 0x02) {
    c.HvLatch = hv;
    c.HvLatched = 1;
  }
  if (!(Machine.Video.Reg[11] & 0x08)) return;
  if (VdpTimed) {
    c.Pending |= 4;
    VdpUpdateIrq();
  } else if (M68k.IrqLevel < 2) {
    // The fast loop asserts its levels directly; the 68000 withdraws this one as it takes it.
    M68kSetIrq(2);
  }
}

void VdpClockNewFrame(int32_t frameMclk) {
  VdpClock.Mclk68k -= frameMclk;
  VdpClock.SlotMclk -= frameMclk;
  // The lines register 1 latched for move with the frame; once behind the slots they are done.
  VdpState& v = Machine.Video;
  v.SlotLatchLine -= frameMclk / kMclkPerLine;
  if (v.SlotLatchLine < -2) v.SlotLatched = 0;
}

void VdpClockReset() {
  VdpClock = VdpClockState{};
  std::copy(kVdpClockTag, kVdpClockTag + 4, VdpClock.Tag);
}

bool VdpClockValid(const VdpClockState& c) {
  // Times stay within the longest wait a single 68000 instruction can make: a long write whose
  // second word waits for the transfer its first word started, 0x10000 words at the slowest
  // rate (8 a line), plus a few lines of overshoot. A state saved then must load; nothing
  // larger keeps the slot arithmetic in range.
  constexpr int32_t kLimit = (0x10000 / 8 + 4) * kMclkPerLine;
  return std::equal(kVdpClockTag, kVdpClockTag + 4, c.Tag) && c.Mclk68k >= 0 &&
         c.Mclk68k < kLimit && c.SlotMclk >= -kLimit && c.SlotMclk < kLimit &&
         c.DmaKind <= VdpDmaFillWait && c.FifoCount <= kFifoSize && c.FifoHead < kFifoSize &&
         c.Pending <= 7 && c.HvLatched <= 1 && c.Z80IntLeft <= 1 && c.DmaHalf < 3 &&
         c.ReadAhead <= VdpReadFull;
}
