// The 68000 bus outside work RAM and the image: the I/O chip's registers (the controller
// ports' devices are core/ports.cpp's), battery RAM writes and control, bank switching, the VDP ports and the PSG; the Z80 area and its bus registers are
// handed to the Z80's bus (core/z80_bus.cpp), with the Z80 brought up to the 68000's present.
#include "core/bus.h"

#include <cstring>

#include "core/machine.h"
#include "core/peripherals.h"
#include "core/z80_bus.h"
#include "core/machine_clock.h"
#include "sound/timed_mix.h"
#include "vdp/ports.h"

namespace {

constexpr uint32_t kBankSlotSize = 0x80000;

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

// I/O chip register n (0-15): the two ports' data and control registers go to their devices,
// the rest is storage.
void IoRegisterWrite(uint32_t n, uint8_t v) {
  if (n == 1 || n == 2) {
    PortDataWrite(static_cast<int32_t>(n - 1), v);
  } else if (n == 4 || n == 5) {
    PortControlWrite(static_cast<int32_t>(n - 4), v);
  } else {
    Machine.IoPorts[n] = v;
  }
}

}  // namespace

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
      v = PortRead(static_cast<int32_t>(n - 1));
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
    IoRegisterWrite((a >> 1) & 15, static_cast<uint8_t>(v));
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
    // Byte writes reach the ports' devices as word writes do: many games write 0xA10005 by
    // byte to read the second pad.
    IoRegisterWrite((a >> 1) & 15, v);
    return;
  }
  if (BatteryRam.Data && !(m.BatteryRamReg & 2) && a >= BatteryRam.Start && a <= BatteryRam.End &&
      BatteryLaneUsed(a)) {
    uint8_t& cell = BatteryRam.Data[a - BatteryRam.Start];
    if (cell != v) {
      cell = v;
      m.BatteryRamChanged = 1;
      ++BatteryRam.Changes;
    }
    return;
  }
  if (a == 0xA130F1) {
    m.BatteryRamReg = v;
    return;
  }
  if ((a & 0xFFFFF1) == 0xA130F1) BankSwitch((a >> 1) & 7, v);
}
