// The Z80 binding: memory map, reset, slices and the "cpu_z80" save-state block.
#include "sound/z80_binding.h"

#include <cstring>

#include "core/bus.h"
#include "core/frame_scheduler.h"
#include "core/machine.h"
#include "core/speed_ups.h"
#include "vdp/ports.h"
#include "vdp/timing.h"
#include "cpu68k/m68k.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"

Z80Context Z80;

namespace {

// Bytes 80-95 of the block are zero in the original layout. This program keeps there what the
// 76 saved bytes have no room for, behind a marker, so that a state resumes exactly; readers
// that do not know the marker see the plain block.
constexpr uint8_t kExtMarker[4] = {'Z', '8', '0', 'x'};
constexpr size_t kExtOffset = 80;
constexpr uint8_t kHalted = 4;
constexpr size_t kExtBusAck = 13;  // T-states of a bus grant still to come at the frame's end
constexpr size_t kExtWindowStall = 14;  // tenths of a T-state the window's waits have left over

// Every Z80 access through the banked window waits for the 68000's bus: about 3.3 T-states on
// average, counted here in tenths.
constexpr int32_t kWindowStallTenths = 33;

// The frame's T-state at which the Z80 has let go of a requested bus: the end of the machine
// cycle under way when the request came.
int32_t BusAckAt;
int32_t WindowStallTenths;
bool Executing;  // inside Z80Execute: the Z80's own window accesses must not catch it up

uint32_t WindowAddress(uint16_t a) {
  return (a & 0x7FFFu) + static_cast<uint32_t>(Machine.Misc.Z80Bank) * 0x8000u;
}

int32_t Execute(int32_t cycles) {
  Executing = true;
  Z80.IdleLoops = static_cast<uint8_t>(((SpeedUps & SpeedZ80IdleLoops) ? kZ80SkipRamPolls : 0) |
                                       ((SpeedUps & SpeedZ80YmPolls) ? kZ80SkipSteadyPolls : 0) |
                                       ((SpeedUps & SpeedZ80DelayLoops) ? kZ80SkipDelays : 0));
  int32_t done = Z80Execute(Z80, cycles);
  Executing = false;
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
// 0, and the YM's status moves only when its timers step at a line's end, which falls between
// runs, or when the Z80 writes the mode register, which a poll does not. Everything from 0x6000
// up (VDP ports, the banked window) may change or has effects.
int SteadyPeek(uint16_t a) {
  if (a < 0x2000) return Machine.Zram[a];
  if (a < 0x4000) return 0;
  if (a < 0x6000) return (CoreOptions & OptFm) ? FmReadStatus() : 0;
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
  if (a < 0x6000) return (CoreOptions & OptFm) ? FmReadStatus() : 0;
  if (a < 0x8000) {
    // The VDP's data, control and counter ports answer at 0x7F00-0x7F0F as at 0xC00000; the
    // bank register, the PSG and the rest read nothing.
    if ((a & 0xFFF0) != 0x7F00) return 0;
    uint16_t w = VdpRead(0xC00000u | (a & 0x0E));
    return static_cast<uint8_t>((a & 1) ? w : w >> 8);
  }
  WindowStallTenths += kWindowStallTenths;
  uint32_t target = WindowAddress(a);
  // Work RAM does not answer the Z80's reads: the bus floats high.
  if (target >= 0xE00000) return 0xFF;
  return static_cast<uint8_t>(BusRead8(target));
}

uint16_t Z80MemRead16(uint16_t a) {
  uint8_t lo = Z80MemRead8(a);
  return static_cast<uint16_t>(lo | (Z80MemRead8(static_cast<uint16_t>(a + 1)) << 8));
}

void Z80MemWrite8(uint8_t v, uint16_t a) {
  if (a < 0x2000) {
    Machine.Zram[a] = v;
  } else if (a >= 0x8000) {
    WindowStallTenths += kWindowStallTenths;
    BusWrite8(WindowAddress(a), v);
  } else if (a >= 0x4000 && a < 0x6000) {
    if (CoreOptions & OptFm) FmWrite(a, v);
  } else if (a >= 0x6000 && a < 0x6100) {
    // Each write shifts its bit 0 in at bit 8: nine writes give 68000 address bits 15-23.
    uint16_t& bank = Machine.Misc.Z80Bank;
    bank = static_cast<uint16_t>(((bank >> 1) | (v << 8)) & 0x1FF);
  } else if (a == 0x7F11 || a == 0x7F13 || a == 0x7F15 || a == 0x7F17) {
    if (CoreOptions & OptPsg) PsgWrite(v);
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
  Z80.IrqAcknowledged = IrqAcknowledged;
  Z80.SteadyPeek = SteadyPeek;
  Z80Attach(Z80,
            {Z80MemRead8, Z80MemRead16, Z80MemWrite8, Z80MemWrite16, PortRead, PortWrite, ToHost});
  Z80CoreLoad(Z80);
  return 0;
}

int32_t Z80Reset() {
  std::memset(&Z80, 0, kZ80SavedBytes);
  Z80.RegF = Z80.AltF = 4;  // Z set
  Z80.RegIX = Z80.RegIY = 0xFFFF0000u;
  Z80.IntMode = 0;
  // A reset starts the chip at 0x0000 with interrupts disabled, halted or not before.
  Z80.IntFlags = 0;
  // PC 0 and SP 0x2000 (the first push writes 0x1FFF), as base 0 plus the register.
  Z80.PcHost = 0;
  Z80.SpHost = 0x2000;
  Z80CoreMap(Z80);
  Z80CoreLoad(Z80);
  Machine.Misc.Z80PollCount = 0;
  BusAckAt = 0;
  WindowStallTenths = 0;
  return 0;
}

int32_t Z80Run(int32_t cycles) {
  Execute(cycles);
  WindowStallTenths = 0;  // the fast loop's slices do not count the window's waits
  return cycles - Z80.CycleField;
}

int32_t Z80TimeNow() {
  // The Z80 runs at a fifteenth of the master clock, the 68000 at a seventh: inside the
  // accurate loop the 68000's present is the VDP clock's.
  return VdpTimed ? VdpNow() / kMclkPerZ80 : CyclesDoneZ80;
}

bool Z80MayRun() {
  return (CoreOptions & OptZ80) && Machine.Misc.Z80Running && !Machine.Misc.Z80ResetHeld;
}

void Z80RunUntil(int32_t z80Time) {
  while (CyclesDoneZ80 < z80Time) {
    if (!Z80MayRun()) {
      CyclesDoneZ80 = z80Time;  // time passes without the Z80
      return;
    }
    // A run goes on until its budget is below zero: a budget of n runs at least n + 1.
    CyclesDoneZ80 += Execute(z80Time - CyclesDoneZ80 - 1);
    CyclesDoneZ80 += WindowStallTenths / 10;
    WindowStallTenths %= 10;
  }
}

void Z80CatchUp() {
  if (!VdpTimed || Executing) return;
  // Never past the frame's end, whatever a bus access finds of the 68000's overshoot.
  const int32_t frameEnd = VdpLines() * kMclkPerLine / kMclkPerZ80;
  const int32_t now = Z80TimeNow();
  Z80RunUntil(now < frameEnd ? now : frameEnd);
}

void Z80FrameBegin() {
  BusAckAt = BusAckAt > CyclesDoneZ80 ? BusAckAt - CyclesDoneZ80 : 0;
}

void Z80BusRequestWrite(uint8_t bit) {
  MiscState& m = Machine.Misc;
  Z80CatchUp();
  if ((bit & 1) && m.Z80Running) {
    // The Z80 lets go of its bus when its current machine cycle ends; the catch-up has just
    // run it to the end of the instruction under way, or left it where it stands if it was
    // not running.
    BusAckAt = CyclesDoneZ80;
  }
  m.Z80Running = static_cast<uint8_t>((bit & 1) ^ 1);
}

void Z80ResetWrite(uint8_t bit) {
  MiscState& m = Machine.Misc;
  Z80CatchUp();
  if (!(bit & 1)) {
    // The reset line also holds the YM2612 in reset.
    if (!m.Z80ResetHeld && (CoreOptions & OptFm)) FmReset();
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

void Z80RaiseIrq() {
  Z80.IrqVector = 0xFF;
  Z80.IrqPending = 1;
}

void Z80LowerIrq() {
  Z80.IrqPending = 0;
}

int32_t Z80StatePack(uint8_t* block) {
  Z80CoreStore(Z80);
  const Z80Regs& r = Z80.Core;
  bool halted = Z80.IntFlags & kHalted;
  // The saved PC of a halted chip stays on its HALT, as the block's other readers expect;
  // this core has already stepped past it.
  Z80.PcHost = static_cast<uint16_t>(r.pc - (halted ? 1 : 0));
  std::memcpy(block, kZ80BlockTag, sizeof kZ80BlockTag);
  std::memcpy(block + 4, &Z80, kZ80SavedBytes);
  Z80.PcHost = r.pc;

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
  ext[kExtWindowStall] = static_cast<uint8_t>(WindowStallTenths % 10);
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
  std::memcpy(&Z80, block + 4, kZ80SavedBytes);
  // Only the differences of the host-address pairs count: they are PC and SP, whatever
  // base the writer used.
  Z80.PcHost = static_cast<uint16_t>(Z80.PcHost - Z80.PcBase);
  Z80.SpHost = static_cast<uint16_t>(Z80.SpHost - Z80.SpBase);
  Z80.PcBase = Z80.SpBase = 0;
  // Nothing ever writes these two words, so a saved block holds zeros there; a damaged file
  // must not turn them into an offset on every slice the scheduler counts.
  Z80.CycleField = 0;
  Z80.Spare = 0;
  Z80CoreLoad(Z80);
  Z80Regs& r = Z80.Core;
  const uint8_t* ext = block + kExtOffset;
  if (std::memcmp(ext, kExtMarker, 4) == 0) {
    Z80.IntFlags = ext[4] & 7;
    Z80.IntMode = ext[5] <= 2 ? ext[5] : 0;
    r.rCount = ext[6];
    r.r7 = ext[6];
    Z80.RegR = ext[6];
    r.f = static_cast<uint8_t>(r.f | (ext[7] & (kZ80FlagX | kZ80FlagY)));
    r.af2 = static_cast<uint16_t>(r.af2 | (ext[8] & (kZ80FlagX | kZ80FlagY)));
    r.wz = static_cast<uint16_t>(ext[9] | (ext[10] << 8));
    r.ei = ext[11] & 1;
    r.p = (ext[11] >> 1) & 1;
    r.q = ext[12];
    if (Z80.IntFlags & kHalted) r.pc = static_cast<uint16_t>(r.pc + 1);
    BusAckAt = CyclesDoneZ80 + ext[kExtBusAck];
    WindowStallTenths = ext[kExtWindowStall] % 10;
  } else {
    // A plain block's PC of a halted chip is on the HALT itself: running it again halts
    // the chip properly, so this core's halted flag (which means "PC is past the HALT")
    // must not survive into the loaded state.
    Z80.IntFlags &= static_cast<uint8_t>(~kHalted);
    BusAckAt = 0;
  }
  Z80CoreStore(Z80);
  return 0;
}
