// The 68000 bus outside work RAM and the image: Z80 area, FM and PSG ports, I/O chip and pads,
// Z80 bus registers, battery RAM writes and control, bank switching, VDP ports.
#include "core/bus.h"

#include <cstring>

#include "core/frame_scheduler.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "vdp/ports.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "sound/z80_binding.h"

uint32_t Z80PollFlag;

namespace {

constexpr uint32_t kBankSlotSize = 0x80000;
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

// Counts rising edges of TH on pad p's data line while the 6-button protocol is on.
void PadDataWrite(int32_t pad, uint8_t value) {
  MiscState& m = Machine.Misc;
  m.PadTimeout[pad] = 0;
  if (!(Machine.IoPorts[1 + pad] & 0x40) && (value & 0x40)) {
    m.PadPhase[pad] = static_cast<uint8_t>(m.PadPhase[pad] + 1);
  }
}

// Register s (1-7) asks slot s of the image to show bank v. The slots are swapped in place
// through BankBuffer, so pointers into the image stay valid.
void BankSwitch(uint32_t slot, uint8_t bank) {
  if (!BankBuffer || !Machine.Rom) return;
  uint32_t slots = Machine.RomSize / kBankSlotSize;
  if (slots > sizeof(BankMap)) slots = sizeof(BankMap);
  // A bank the image does not have, or a slot it does not have, has no map entry: ignored.
  if (bank >= slots || slot >= slots) return;
  uint32_t t = BankMap[bank];
  if (t == slot) return;
  uint32_t u = 0;
  while (u < slots && BankMap[u] != slot) ++u;
  if (u == slots) return;  // the map is not a permutation: leave the image alone
  uint8_t* image = reinterpret_cast<uint8_t*>(Machine.Rom);
  std::memcpy(BankBuffer, image + slot * kBankSlotSize, kBankSlotSize);
  std::memcpy(image + slot * kBankSlotSize, image + t * kBankSlotSize, kBankSlotSize);
  std::memcpy(image + t * kBankSlotSize, BankBuffer, kBankSlotSize);
  BankMap[u] = static_cast<uint8_t>(t);
  BankMap[bank] = static_cast<uint8_t>(slot);
}

}  // namespace

uint8_t PadRead(int32_t pad) {
  uint8_t d = Machine.IoPorts[1 + pad];
  uint32_t b = ~PadButtons[pad];
  bool thHigh = d & 0x40;
  uint8_t phase = (CoreOptions & OptSixButtonFor(pad)) ? Machine.Misc.PadPhase[pad] : 0;
  uint32_t v;
  if (phase == 2) {
    v = thHigh ? (b & 0x3F) : ((b >> 2) & 0x30);
  } else if (phase == 3) {
    v = thHigh ? (((b >> 8) & 0x0F) | (b & 0x30)) : (((b >> 2) & 0x30) | 0x0F);
  } else {
    v = thHigh ? (b & 0x3F) : (((b >> 2) & 0x30) | (b & 0x03));
  }
  // Lines the control register makes outputs read back what the program wrote.
  v |= Machine.IoPorts[4 + pad] & d;
  return static_cast<uint8_t>(v);
}

uint8_t IoRead8(uint32_t a) {
  if (SharedWithZ80(a)) Z80CatchUp();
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
  uint16_t w = IoRead16(a & ~1u);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

uint16_t IoRead16(uint32_t a) {
  if (SharedWithZ80(a)) Z80CatchUp();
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
    if (CoreOptions & OptFm) return static_cast<uint16_t>(FmReadStatus() << 8);
    uint16_t v = static_cast<uint16_t>((m.ToggleCounter & 3) << 8);
    m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
    return v;
  }
  if (a >= 0xA10000 && a <= 0xA1001F) {
    uint32_t n = (a >> 1) & 15;
    uint8_t v;
    if (n == 0) {
      v = m.HwVersion;
    } else if (n == 1 || n == 2) {
      v = static_cast<uint8_t>(PadRead(static_cast<int32_t>(n - 1)) | (Machine.IoPorts[n] & 0x80));
    } else {
      v = Machine.IoPorts[n];
    }
    return static_cast<uint16_t>(v * 0x0101);
  }
  if (a == 0xA11100 || a == 0xA11200) {
    return static_cast<uint16_t>((FloatingWord() & 0xFEFF) | (Z80LineBit(a) << 8));
  }
  if (a >= 0xC00000 && a <= 0xC0001F) return VdpRead(a);
  return 0;
}

void IoWrite16(uint32_t a, uint16_t v) {
  if (SharedWithZ80(a)) Z80CatchUp();
  if (a >= 0xC00000 && a <= 0xC0001F) {
    // A word write to the PSG port lands here too and does not reach the PSG.
    VdpWrite(a, v);
    return;
  }
  if (a >= 0xA10000 && a <= 0xA1001F) {
    uint32_t n = (a >> 1) & 15;
    if ((n == 1 || n == 2) && (CoreOptions & OptSixButtonFor(static_cast<int32_t>(n - 1)))) {
      PadDataWrite(static_cast<int32_t>(n - 1), static_cast<uint8_t>(v));
    }
    Machine.IoPorts[n] = static_cast<uint8_t>(v);
    return;
  }
  IoWrite8(a, static_cast<uint8_t>(v >> 8));
  // Z80 RAM is 8 bits wide: a word write stores only its high byte, at the even address.
  if (a >= 0xA00000 && a <= 0xA03FFF && (CoreOptions & OptZ80)) return;
  IoWrite8(a + 1, static_cast<uint8_t>(v));
}

void IoWrite8(uint32_t a, uint8_t v) {
  if (SharedWithZ80(a)) Z80CatchUp();
  MiscState& m = Machine.Misc;
  if (a == 0xC00011 || a == 0xA07F11) {
    if (CoreOptions & OptPsg) PsgWrite(v);
    return;
  }
  if (a >= 0xC00000 && a <= 0xC0001F) {
    VdpWrite(a, static_cast<uint16_t>(v * 0x0101));  // the byte on both halves of the bus
    return;
  }
  if (a >= 0xA00000 && a <= 0xA03FFF) {
    // Without its bus granted and its reset released the 68000 cannot reach the Z80's RAM;
    // with the Z80 switched off the RAM is always there.
    if (!(CoreOptions & OptZ80) || Z80RamReachable()) Machine.Zram[a & 0x1FFF] = v;
    return;
  }
  if (a >= 0xA04000 && a <= 0xA04003) {
    if (CoreOptions & OptFm) FmWrite(a, v);  // the port is the address's low two bits
    return;
  }
  if (a >= 0xA10000 && a <= 0xA1001F) {
    uint32_t n = (a >> 1) & 15;
    // A byte write to pad 2's data register leaves its phase and timeout alone.
    if ((CoreOptions & OptSixButton) && n == 1) PadDataWrite(0, v);
    Machine.IoPorts[n] = v;
    return;
  }
  if (a == 0xA11100) {
    // Bit 0 set requests the Z80 bus, clear gives it back.
    Z80BusRequestWrite(v);
    return;
  }
  if (a == 0xA11200) {
    // Bit 0 clear holds the Z80 in reset, set lets it run from 0x0000.
    Z80ResetWrite(v);
    return;
  }
  if (a == 0xA06000) {
    // The bank register is loaded one bit at a time, the new bit entering at the top.
    m.Z80Bank = static_cast<uint16_t>(((m.Z80Bank >> 1) | (v << 8)) & 0x1FF);
    return;
  }
  if (BatteryRam.Data && !(m.BatteryRamReg & 2) && a >= BatteryRam.Start && a <= BatteryRam.End &&
      BatteryLaneUsed(a)) {
    uint8_t& cell = BatteryRam.Data[a - BatteryRam.Start];
    if (cell != v) {
      cell = v;
      m.BatteryRamChanged = 1;
    }
    return;
  }
  if (a == 0xA130F1) {
    m.BatteryRamReg = v;
    return;
  }
  if ((a & 0xFFFFF1) == 0xA130F1) BankSwitch((a >> 1) & 7, v);
}
