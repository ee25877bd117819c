// The Z80's bus: its memory map and the 68000's side of it, bus arbitration and the reset line,
// the bank window, slices and the "cpu_z80" save-state block.
#include "core/z80_bus.h"

#include <cstring>

#include "core/frame_scheduler.h"
#include "core/machine.h"
#include "core/machine_clock.h"
#include "core/speed_ups.h"
#include "cpu68k/m68k.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "vdp/ports.h"
#include "vdp/timing.h"
#include "sound/timed_mix.h"

Z80Context Z80;
uint32_t Z80PollFlag;

bool Z80RunInProgress;

namespace {

// Bytes 4-79 of the block: nineteen little-endian words, at these offsets. PC and SP are saved
// as a host address and a base (this program writes base 0); 8-bit registers in the top byte,
// pairs in the top half, F in the saved flag order (Z80FlagsToSaved); the last two words (a
// cycle count and a spare) are written 0.
enum : size_t {
  kWordPc = 0,
  kWordA = 4,
  kWordF = 8,
  kWordBc = 12,
  kWordDe = 16,
  kWordHl = 20,
  kWordSp = 24,
  kWordPcBase = 28,
  kWordSpBase = 32,
  kWordIx = 36,
  kWordIy = 40,
  kWordI = 44,
  kWordAltA = 48,
  kWordAltF = 52,
  kWordAltBc = 56,
  kWordAltDe = 60,
  kWordAltHl = 64,
};

void PutWord(uint8_t* words, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) words[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetWord(const uint8_t* words, size_t at) {
  return words[at] | words[at + 1] << 8 | words[at + 2] << 16 | uint32_t{words[at + 3]} << 24;
}
uint32_t PairWord(uint16_t pair) {
  return static_cast<uint32_t>(pair) << 16;
}
uint16_t WordPair(uint32_t word) {
  return static_cast<uint16_t>(word >> 16);
}

// Bytes 80-95 of the block are zero in the original layout. This program keeps there what the
// 76 saved bytes have no room for, behind a marker, so that a state resumes exactly; readers
// that do not know the marker see the plain block.
constexpr uint8_t kExtMarker[4] = {'Z', '8', '0', 'x'};
constexpr size_t kExtOffset = 80;
constexpr uint8_t kHalted = 4;
constexpr size_t kExtBusAck = 13;  // T-states of a bus grant still to come at the frame's end
constexpr size_t kExtStall = 14;   // tenths of a T-state the waits have left over

// Every Z80 access through the banked window waits for the 68000's bus: about 3.3 T-states on
// average, counted here in tenths.
constexpr int32_t kWindowStallTenths = 33;
// The 68000 is off its bus while the Z80 holds it for a window access: the Z80's memory cycle
// (3 T-states) and its wait, 6.3 T-states in all, in master cycles. The accurate loop charges
// the 68000 the time its Z80 runs took so (Z80TakeWindowHold).
constexpr int32_t kWindowHoldMclk = 63 * kMclkPerZ80 / 10;
int32_t WindowHoldMclk;

// The frame's T-state at which the Z80 has let go of a requested bus: the end of the machine
// cycle under way when the request came.
int32_t BusAckAt;
// The waits of the run in progress (window accesses, VDP ports), in tenths of a T-state.
int32_t StallTenths;
// The run in progress: the T-states it was given. Its start is CyclesDoneZ80, which moves only
// between runs.
int32_t RunBudget;
// The SpeedUps the context's IdleLoops were worked out from.
uint32_t SkipsFor;

uint32_t WindowAddress(uint16_t a) {
  return (a & 0x7FFFu) + static_cast<uint32_t>(Machine.Misc.Z80Bank) * 0x8000u;
}

// What a refused access to Z80 RAM reads (bus not granted, or the Z80 held in reset): nothing
// drives the Z80's data bus towards the 68000, and it reads high.
constexpr uint8_t kZ80Refused = 0xFF;

// The word the 68000 floats on the lines nothing drives: its prefetched next instruction word,
// or 0 before the processor has ever been reset (the context holds no program counter then).
uint16_t FloatingWord() {
  return M68k.PcPointer ? M68kPrefetchWord() : 0;
}

// Bit 0 of the bus request register reads BUSACK (0 = granted); that of the reset register
// reads the reset line (0 = held).
uint8_t Z80LineBit(uint32_t a) {
  if ((a & ~1u) == 0xA11100) return Z80BusAckBit();
  return Machine.Misc.Z80ResetHeld ? 0 : 1;
}

// Without the Z80 a program that waits on a Z80 RAM location would hang; answer a repeated read
// of one location with a counter instead: the RAM value, then 0, 1, 2, ..., with an extra 0 each
// time the low four bits of the count are all set.
uint16_t Z80PollAnswer(uint32_t offset) {
  MiscState& m = Machine.Misc;
  if (offset == m.Z80PollAddr) {
    uint16_t c = m.Z80PollCount;
    if ((c & 0x0F) == 0x0F && Z80PollFlag == 0) {
      Z80PollFlag = 1;
      return 0;
    }
    m.Z80PollCount = static_cast<uint16_t>(c + 1);
    Z80PollFlag = 0;
    return c;
  }
  m.Z80PollCount = 0;
  m.Z80PollAddr = static_cast<uint16_t>(offset);
  return static_cast<uint16_t>((Machine.Zram[offset] << 8) | Machine.Zram[(offset + 1) & 0x1FFF]);
}

// The window's view of 68000 space, through the 68000 bus's own handlers (the Z80 takes the
// 68000's bus for the access). The Z80's own area and bus registers seen through it are
// answered by the Z80's side directly: the Z80 is where it is, there is nothing to catch up.
uint8_t WindowRead8(uint32_t target) {
  // Work RAM does not answer the Z80's reads: the bus floats high.
  if (target >= 0xE00000) return 0xFF;
  if (SharedWithZ80(target) && target >= Machine.RomSize) return Z80AreaRead8(target);
  return static_cast<uint8_t>(M68k.Read8(target));
}

void WindowWrite8(uint32_t target, uint8_t v) {
  if (SharedWithZ80(target) && target >= Machine.RomSize) {
    Z80AreaWrite8(target, v);
    return;
  }
  M68k.Write8(target, v);
}

int32_t Execute(int32_t cycles) {
  // The loop short cuts follow SpeedUps, worked out again only when it has changed.
  if (SkipsFor != SpeedUps) {
    SkipsFor = SpeedUps;
    Z80.IdleLoops = static_cast<uint8_t>(((SpeedUps & SpeedZ80IdleLoops) ? kZ80SkipRamPolls : 0) |
                                         ((SpeedUps & SpeedZ80YmPolls) ? kZ80SkipSteadyPolls : 0) |
                                         ((SpeedUps & SpeedZ80DelayLoops) ? kZ80SkipDelays : 0) |
                                         ((SpeedUps & SpeedZ80SelfJumps) ? kZ80SkipSelfJumps : 0));
  }
  Z80RunInProgress = true;
  RunBudget = cycles;
  const int32_t done = Z80Execute(Z80, cycles);
  Z80RunInProgress = false;
  return done;
}

uint8_t PortRead(uint16_t) {
  return 0xFF;
}
void PortWrite(uint16_t, uint8_t) {}
void IrqAcknowledged() {
  Z80.IrqPending = 0;
}
// Reads that give the same for the rest of a run and have no effect: the unused range reads
// 0, and the YM's status moves only when its timers step, which the fast loop does between
// runs (at a line's end, or at an overflow inside the line, where it ends a run), or when the
// Z80 writes the mode register, which a poll does not. Everything from 0x6000
// up (VDP ports, the banked window) may change or has effects.
int SteadyPeek(uint16_t a) {
  if (a < 0x2000) return Machine.Zram[a];
  if (a < 0x4000) return 0;
  // In the accurate loop the YM2612's status moves with its own cycles (busy, the timers).
  if (a < 0x6000) return (CoreOptions & OptFm) ? (TimedMixActive() ? -1 : FmReadStatus()) : 0;
  return -1;
}
// Code and stack in Z80 RAM are reached directly; anywhere else they go through the memory
// map, so a program running from the banked window executes what the window shows.
uint8_t* ToHost(uint16_t a) {
  return a < 0x2000 ? Machine.Zram + a : nullptr;
}

}  // namespace

uint8_t Z80MemRead8(uint16_t a) {
  if (a < 0x2000) return Machine.Zram[a];
  if (a < 0x4000) return 0;  // no RAM mirror on the Z80 side
  if (a < 0x6000) return (CoreOptions & OptFm) ? SoundFmStatus(ClockNow(), a) : 0;
  if (a < 0x8000) {
    // The VDP's data, control and counter ports answer at 0x7F00-0x7F0F as at 0xC00000; the
    // bank register, the PSG and the rest read nothing.
    if ((a & 0xFFF0) != 0x7F00) return 0;
    uint16_t w = VdpRead(0xC00000u | (a & 0x0E));
    return static_cast<uint8_t>((a & 1) ? w : w >> 8);
  }
  StallTenths += kWindowStallTenths;
  if (VdpTimed) WindowHoldMclk += kWindowHoldMclk;
  return WindowRead8(WindowAddress(a));
}

uint16_t Z80MemRead16(uint16_t a) {
  uint8_t lo = Z80MemRead8(a);
  return static_cast<uint16_t>(lo | (Z80MemRead8(static_cast<uint16_t>(a + 1)) << 8));
}

void Z80MemWrite8(uint8_t v, uint16_t a) {
  if (a < 0x2000) {
    Machine.Zram[a] = v;
  } else if (a >= 0x8000) {
    StallTenths += kWindowStallTenths;
    if (VdpTimed) WindowHoldMclk += kWindowHoldMclk;
    WindowWrite8(WindowAddress(a), v);
  } else if (a >= 0x4000 && a < 0x6000) {
    if (CoreOptions & OptFm) SoundFmWrite(ClockNow(), a, v);
  } else if (a >= 0x6000 && a < 0x6100) {
    // Each write shifts its bit 0 in at bit 8: nine writes give 68000 address bits 15-23.
    uint16_t& bank = Machine.Misc.Z80Bank;
    bank = static_cast<uint16_t>(((bank >> 1) | (v << 8)) & 0x1FF);
  } else if (a == 0x7F11 || a == 0x7F13 || a == 0x7F15 || a == 0x7F17) {
    if (CoreOptions & OptPsg) SoundPsgWrite(ClockNow(), v);
  } else if ((a & 0xFFF8) == 0x7F00) {
    // Data and control ports: a byte write puts the byte on both halves, as the 68000's does.
    VdpWrite(0xC00000u | (a & 0x07), static_cast<uint16_t>(v * 0x0101));
  }
}

void Z80MemWrite16(uint16_t v, uint16_t a) {
  Z80MemWrite8(static_cast<uint8_t>(v), a);
  Z80MemWrite8(static_cast<uint8_t>(v >> 8), static_cast<uint16_t>(a + 1));
}

void Z80Attach(Z80Context& c, const Z80Wiring& w) {
  c.MemRead8 = w.MemRead8;
  c.MemRead16 = w.MemRead16;
  c.MemWrite8 = w.MemWrite8;
  c.MemWrite16 = w.MemWrite16;
  c.PortRead = w.PortRead;
  c.PortWrite = w.PortWrite;
  c.PcToHost = w.ToHost;
  c.SpToHost = w.ToHost;
  Z80CoreMap(c);
}

int32_t Z80Setup() {
  std::memset(&Z80, 0, sizeof Z80);
  SkipsFor = ~SpeedUps;  // IdleLoops is 0: worked out at the first run
  Z80.IrqAcknowledged = IrqAcknowledged;
  Z80.SteadyPeek = SteadyPeek;
  Z80Attach(Z80,
            {Z80MemRead8, Z80MemRead16, Z80MemWrite8, Z80MemWrite16, PortRead, PortWrite, ToHost});
  return 0;
}

int32_t Z80Reset() {
  Z80Regs& r = Z80.Core;
  // The registers as this machine has always started them: zero, with Z set in F and F', the
  // index registers all ones, PC 0 and SP 0x2000 (the first push writes 0x1FFF). R keeps the
  // value last loaded into it, its counter starting from there.
  r.bc.w = r.de.w = r.hl.w = 0;
  r.ix.w = r.iy.w = 0xFFFF;
  r.a = 0;
  r.f = kZ80FlagZ;
  r.af2 = kZ80FlagZ;
  r.bc2 = r.de2 = r.hl2 = 0;
  r.sp = 0x2000;
  r.pc = 0;
  r.i = 0;
  r.rCount = r.r7;
  r.wz = 0;
  r.q = r.qPrev = r.ei = r.p = 0;
  r.tstates = 0;
  Z80.IntMode = 0;
  // A reset starts the chip at 0x0000 with interrupts disabled, halted or not before.
  Z80.IntFlags = 0;
  Z80CoreMap(Z80);
  Machine.Misc.Z80PollCount = 0;
  BusAckAt = 0;
  StallTenths = 0;
  WindowHoldMclk = 0;
  return 0;
}

int32_t Z80Run(int32_t cycles) {
  if (cycles < 0) return 0;  // the waits of earlier slices took this one's time
  Execute(cycles);
  // The window's waits take the Z80's time here too: the slice counts them on top of its
  // budget, and a caller's next slice is that much shorter. (The frame loops run the Z80 with
  // Z80RunUntil, which also counts the last instruction's overshoot.)
  const int32_t waited = StallTenths / 10;
  StallTenths %= 10;
  return cycles + waited;
}

int32_t Z80TimeNow() {
  // The Z80 runs at a fifteenth of the master clock, the 68000 at a seventh: inside the
  // accurate loop the 68000's present is the VDP clock's.
  return VdpTimed ? ClockNow() / kMclkPerZ80 : Z80Now();
}

bool Z80MayRun() {
  return (CoreOptions & OptZ80) && Machine.Misc.Z80Running && !Machine.Misc.Z80ResetHeld;
}

int32_t Z80Now() {
  if (!Z80RunInProgress) return CyclesDoneZ80;
  return CyclesDoneZ80 + (RunBudget - Z80.Core.left) + StallTenths / 10;
}

int32_t Z80RunLeft() {
  return Z80RunInProgress ? Z80.Core.left - StallTenths / 10 : 0;
}

void Z80Wait(int32_t tstates) {
  StallTenths += tstates * 10;
}

void Z80RunUntil(int32_t z80Time) {
  // Called from inside a run (the Z80's own access), the Z80 is already at its present.
  while (Z80Now() < z80Time) {
    if (!Z80MayRun()) {
      CyclesDoneZ80 = z80Time;  // time passes without the Z80
      return;
    }
    // A run goes on until its budget is below zero: a budget of n runs at least n + 1.
    CyclesDoneZ80 += Execute(z80Time - CyclesDoneZ80 - 1);
    // The run's waits, whole T-states of them (a loop short cut's run has none).
    if (StallTenths >= 10) {
      CyclesDoneZ80 += StallTenths / 10;
      StallTenths %= 10;
    }
  }
}

void Z80CatchUp() {
  if (!VdpTimed) {
    FastZ80CatchUp();
    return;
  }
  // Never past the frame's end, whatever a bus access finds of the 68000's overshoot.
  const int32_t frameEnd = VdpLines() * kMclkPerLine / kMclkPerZ80;
  const int32_t now = Z80TimeNow();
  Z80RunUntil(now < frameEnd ? now : frameEnd);
  // The 68000's access waits for the bus the Z80's window accesses held meanwhile.
  const int32_t hold = Z80TakeWindowHold();
  if (hold) ClockStall(ClockNow() + hold);
}

int32_t Z80TakeWindowHold() {
  const int32_t hold = WindowHoldMclk;
  WindowHoldMclk = 0;
  return hold;
}

void Z80FrameBegin() {
  BusAckAt = BusAckAt > CyclesDoneZ80 ? BusAckAt - CyclesDoneZ80 : 0;
}

void Z80BusRequestWrite(uint8_t bit) {
  MiscState& m = Machine.Misc;
  if ((bit & 1) && m.Z80Running) {
    // The Z80 lets go of its bus when its current machine cycle ends; the 68000's bus has just
    // caught it up to the end of the instruction under way, or left it where it stands if it
    // was not running.
    BusAckAt = CyclesDoneZ80;
  }
  m.Z80Running = static_cast<uint8_t>((bit & 1) ^ 1);
}

void Z80ResetWrite(uint8_t bit) {
  MiscState& m = Machine.Misc;
  if (!(bit & 1)) {
    // The reset line also holds the YM2612 in reset.
    if (!m.Z80ResetHeld && (CoreOptions & OptFm)) SoundFmReset(ClockNow());
    Z80Reset();
    m.Z80ResetHeld = 1;
  } else if (m.Z80ResetHeld) {
    m.Z80ResetHeld = 0;
    // A request made during the reset is granted as the Z80 comes out of it.
    BusAckAt = CyclesDoneZ80;
  }
}

uint8_t Z80BusAckBit() {
  const MiscState& m = Machine.Misc;
  if (m.Z80Running) return 1;
  // Held in reset the Z80 does not run; the line answers the request at once (though the
  // 68000 still cannot reach its RAM). The fast loop grants every request at once.
  if (m.Z80ResetHeld || (CoreOptions & OptFastRender)) return 0;
  return Z80TimeNow() < BusAckAt ? 1 : 0;
}

bool Z80RamReachable() {
  return !Machine.Misc.Z80ResetHeld && Z80BusAckBit() == 0;
}

uint8_t Z80AreaRead8(uint32_t a) {
  if (a >= 0xA00000 && a <= 0xA03FFF && (CoreOptions & OptZ80)) {
    return Z80RamReachable() ? Machine.Zram[a & 0x1FFF] : kZ80Refused;
  }
  if ((a & ~1u) == 0xA11100 || (a & ~1u) == 0xA11200) {
    // Only bit 0 of the even byte is driven; the other lines float with the word the 68000
    // has just prefetched.
    uint16_t floating = FloatingWord();
    if (a & 1) return static_cast<uint8_t>(floating);
    return static_cast<uint8_t>(((floating >> 8) & 0xFE) | Z80LineBit(a));
  }
  uint16_t w = Z80AreaRead16(a & ~1u);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

uint16_t Z80AreaRead16(uint32_t a) {
  MiscState& m = Machine.Misc;
  if (a >= 0xA00000 && a <= 0xA03FFF) {
    uint32_t o = a & 0x1FFF;
    if (!(CoreOptions & OptZ80)) return Z80PollAnswer(o);
    // Z80 RAM is 8 bits wide: a word read gets the even byte on both halves.
    if (!Z80RamReachable()) return kZ80Refused * 0x0101;
    return static_cast<uint16_t>(Machine.Zram[o] * 0x0101);
  }
  if (a >= 0xA04000 && a <= 0xA04003) {
    // FM status in the even byte; with OptFm off, the absent chip's answer: a moving
    // busy/timer pattern.
    if (CoreOptions & OptFm) return static_cast<uint16_t>(SoundFmStatus(ClockNow(), a) << 8);
    uint16_t v = static_cast<uint16_t>((m.ToggleCounter & 3) << 8);
    m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
    return v;
  }
  if (a == 0xA11100 || a == 0xA11200) {
    return static_cast<uint16_t>((FloatingWord() & 0xFEFF) | (Z80LineBit(a) << 8));
  }
  return 0;
}

bool Z80AreaWrite8(uint32_t a, uint8_t v) {
  MiscState& m = Machine.Misc;
  if (a == 0xA07F11) {
    if (CoreOptions & OptPsg) SoundPsgWrite(ClockNow(), v);
  } else if (a >= 0xA00000 && a <= 0xA03FFF) {
    // Without its bus granted and its reset released the 68000 cannot reach the Z80's RAM;
    // with the Z80 switched off the RAM is always there.
    if (!(CoreOptions & OptZ80) || Z80RamReachable()) Machine.Zram[a & 0x1FFF] = v;
  } else if (a >= 0xA04000 && a <= 0xA04003) {
    // The port is the address's low two bits.
    if (CoreOptions & OptFm) SoundFmWrite(ClockNow(), a, v);
  } else if (a == 0xA11100) {
    // Bit 0 set requests the Z80 bus, clear gives it back.
    Z80BusRequestWrite(v);
  } else if (a == 0xA11200) {
    // Bit 0 clear holds the Z80 in reset, set lets it run from 0x0000.
    Z80ResetWrite(v);
  } else if (a == 0xA06000) {
    // The bank register is loaded one bit at a time, the new bit entering at the top.
    m.Z80Bank = static_cast<uint16_t>(((m.Z80Bank >> 1) | (v << 8)) & 0x1FF);
  } else {
    return false;
  }
  return true;
}

void Z80RaiseIrq() {
  Z80.IrqVector = 0xFF;
  Z80.IrqPending = 1;
}

void Z80LowerIrq() {
  Z80.IrqPending = 0;
}

int32_t Z80StatePack(uint8_t* block) {
  const Z80Regs& r = Z80.Core;
  const bool halted = Z80.IntFlags & kHalted;
  std::memcpy(block, kZ80BlockTag, sizeof kZ80BlockTag);
  uint8_t* words = block + 4;
  // The saved PC of a halted chip stays on its HALT, as the block's other readers expect;
  // this core has already stepped past it.
  PutWord(words, kWordPc, static_cast<uint16_t>(r.pc - (halted ? 1 : 0)));
  PutWord(words, kWordSp, r.sp);  // the bases stay 0
  PutWord(words, kWordA, static_cast<uint32_t>(r.a) << 24);
  PutWord(words, kWordF, Z80FlagsToSaved(r.f));
  PutWord(words, kWordBc, PairWord(r.bc.w));
  PutWord(words, kWordDe, PairWord(r.de.w));
  PutWord(words, kWordHl, PairWord(r.hl.w));
  PutWord(words, kWordIx, PairWord(r.ix.w));
  PutWord(words, kWordIy, PairWord(r.iy.w));
  PutWord(words, kWordI, static_cast<uint32_t>(r.i) << 24);
  PutWord(words, kWordAltA, static_cast<uint32_t>(r.af2 >> 8) << 24);
  PutWord(words, kWordAltF, Z80FlagsToSaved(static_cast<uint8_t>(r.af2)));
  PutWord(words, kWordAltBc, PairWord(r.bc2));
  PutWord(words, kWordAltDe, PairWord(r.de2));
  PutWord(words, kWordAltHl, PairWord(r.hl2));

  uint8_t* ext = block + kExtOffset;
  std::memcpy(ext, kExtMarker, 4);
  ext[4] = Z80.IntFlags & 7;
  ext[5] = Z80.IntMode;
  ext[6] = Z80ReadR(r);
  ext[7] = r.f & (kZ80FlagX | kZ80FlagY);
  ext[8] = static_cast<uint8_t>(r.af2) & (kZ80FlagX | kZ80FlagY);
  ext[9] = static_cast<uint8_t>(r.wz);
  ext[10] = static_cast<uint8_t>(r.wz >> 8);
  ext[11] = static_cast<uint8_t>((r.ei ? 1 : 0) | (r.p ? 2 : 0));
  ext[12] = r.q;
  int32_t ackLeft = BusAckAt - CyclesDoneZ80;
  ext[kExtBusAck] = static_cast<uint8_t>(ackLeft <= 0 ? 0 : ackLeft > 255 ? 255 : ackLeft);
  // The fraction the next catch-up adds to the Z80's time: without it a loaded state would
  // run a few T-states off from the machine that saved it.
  ext[kExtStall] = static_cast<uint8_t>(StallTenths % 10);
  return 0;
}

int32_t Z80StateUnpack(const uint8_t* block) {
  if (std::memcmp(block, kZ80BlockTag, sizeof kZ80BlockTag) != 0) {
    Z80Reset();
    Z80.IntMode = 1;
    Z80.IrqVector = 0xFF;
    Z80.IrqPending = 1;
    return 0;
  }
  const uint8_t* words = block + 4;
  Z80Regs& r = Z80.Core;
  // Only the differences of the host-address pairs count: they are PC and SP, whatever
  // base the writer used. The cycle and spare words are never trusted: nothing writes them.
  r.pc = static_cast<uint16_t>(GetWord(words, kWordPc) - GetWord(words, kWordPcBase));
  r.sp = static_cast<uint16_t>(GetWord(words, kWordSp) - GetWord(words, kWordSpBase));
  r.a = static_cast<uint8_t>(GetWord(words, kWordA) >> 24);
  r.f = Z80FlagsFromSaved(GetWord(words, kWordF));
  r.bc.w = WordPair(GetWord(words, kWordBc));
  r.de.w = WordPair(GetWord(words, kWordDe));
  r.hl.w = WordPair(GetWord(words, kWordHl));
  r.ix.w = WordPair(GetWord(words, kWordIx));
  r.iy.w = WordPair(GetWord(words, kWordIy));
  r.i = static_cast<uint8_t>(GetWord(words, kWordI) >> 24);
  r.af2 = static_cast<uint16_t>(((GetWord(words, kWordAltA) >> 24) << 8) |
                                Z80FlagsFromSaved(GetWord(words, kWordAltF)));
  r.bc2 = WordPair(GetWord(words, kWordAltBc));
  r.de2 = WordPair(GetWord(words, kWordAltDe));
  r.hl2 = WordPair(GetWord(words, kWordAltHl));
  // What the plain words do not hold starts from nothing: F bits 3 and 5, MEMPTR, the
  // instruction marks; R's counter from the value last loaded into R.
  r.rCount = r.r7;
  r.wz = 0;
  r.q = r.qPrev = r.ei = r.p = 0;
  r.tstates = 0;
  const uint8_t* ext = block + kExtOffset;
  if (std::memcmp(ext, kExtMarker, 4) == 0) {
    Z80.IntFlags = ext[4] & 7;
    Z80.IntMode = ext[5] <= 2 ? ext[5] : 0;
    r.rCount = ext[6];
    r.r7 = ext[6];
    r.f = static_cast<uint8_t>(r.f | (ext[7] & (kZ80FlagX | kZ80FlagY)));
    r.af2 = static_cast<uint16_t>(r.af2 | (ext[8] & (kZ80FlagX | kZ80FlagY)));
    r.wz = static_cast<uint16_t>(ext[9] | (ext[10] << 8));
    r.ei = ext[11] & 1;
    r.p = (ext[11] >> 1) & 1;
    r.q = ext[12];
    if (Z80.IntFlags & kHalted) r.pc = static_cast<uint16_t>(r.pc + 1);
    BusAckAt = CyclesDoneZ80 + ext[kExtBusAck];
    StallTenths = ext[kExtStall] % 10;
  } else {
    // A plain block's PC of a halted chip is on the HALT itself: running it again halts
    // the chip properly, so this core's halted flag (which means "PC is past the HALT")
    // must not survive into the loaded state.
    Z80.IntFlags &= static_cast<uint8_t>(~kHalted);
    BusAckAt = 0;
  }
  return 0;
}
