// The 68000 bus outside work RAM and the image: the I/O chip and pads, battery RAM writes and
// control, bank switching, the VDP ports and the PSG; the Z80 area and its bus registers are
// handed to the Z80's bus (core/z80_bus.cpp), with the Z80 brought up to the 68000's present.
#include "core/bus.h"

#include <cstring>

#include "core/machine.h"
#include "core/z80_bus.h"
#include "core/machine_clock.h"
#include "sound/timed_mix.h"
#include "vdp/ports.h"

namespace {

constexpr uint32_t kBankSlotSize = 0x80000;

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
  if (SharedWithZ80(a)) {
    Z80CatchUp();
    return Z80AreaRead8(a);
  }
  uint16_t w = IoRead16(a & ~1u);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

uint16_t IoRead16(uint32_t a) {
  if (SharedWithZ80(a)) {
    Z80CatchUp();
    return Z80AreaRead16(a);
  }
  MiscState& m = Machine.Misc;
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
  if (a >= 0xC00000 && a <= 0xC0001F) return VdpRead(a);
  return 0;
}

void IoWrite16(uint32_t a, uint16_t v) {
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
  MiscState& m = Machine.Misc;
  if (SharedWithZ80(a)) {
    Z80CatchUp();
    if (Z80AreaWrite8(a, v)) return;
  }
  if (a == 0xC00011) {
    if (CoreOptions & OptPsg) SoundPsgWrite(ClockNow(), v);
    return;
  }
  if (a >= 0xC00000 && a <= 0xC0001F) {
    VdpWrite(a, static_cast<uint16_t>(v * 0x0101));  // the byte on both halves of the bus
    return;
  }
  if (a >= 0xA10000 && a <= 0xA1001F) {
    uint32_t n = (a >> 1) & 15;
    // Byte writes step each pad's sequence as word writes do: many games write 0xA10005 by
    // byte to read the second pad.
    if ((n == 1 || n == 2) && (CoreOptions & OptSixButtonFor(static_cast<int32_t>(n - 1)))) {
      PadDataWrite(static_cast<int32_t>(n - 1), v);
    }
    Machine.IoPorts[n] = v;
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
