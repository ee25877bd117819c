// The 68000 bus handlers: work RAM first (most data accesses go there), then battery RAM, which
// a game may map over the image, then the image, then the rest of the map through the I/O
// handlers.
#include "core/bus.h"

#include "core/machine.h"
#include "cpu68k/m68k.h"

namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;

inline bool InWorkRam(uint32_t a) {
  return (a & 0xE00000) == 0xE00000;
}

inline bool InBatteryRam(uint32_t a) {
  return (Machine.Misc.BatteryRamReg & 1) && BatteryRam.Data && a >= BatteryRam.Start &&
         a <= BatteryRam.End;
}

inline const uint8_t* RomBytes() {
  return reinterpret_cast<const uint8_t*>(Machine.Rom);
}

inline uint32_t RamWord(uint32_t a) {
  return Machine.Ram[(a & 0xFFFF) >> 1];
}

// The battery-RAM buffer holds bytes in 68000 order. A byte of the word that lies past End, or
// on the half of the bus an 8-bit chip does not drive, is not battery RAM and reads as the rest
// of the bus answers it.
uint16_t BatteryWord(uint32_t a) {
  uint32_t i = a - BatteryRam.Start;
  uint32_t high = BatteryLaneUsed(a) ? BatteryRam.Data[i] : BusRead8(a);
  uint32_t low =
      a + 1 <= BatteryRam.End && BatteryLaneUsed(a + 1) ? BatteryRam.Data[i + 1] : BusRead8(a + 1);
  return static_cast<uint16_t>((high << 8) | low);
}

}  // namespace

uint32_t BusRead8(uint32_t address) {
  uint32_t a = address & kAddressMask;
  if (InWorkRam(a)) return reinterpret_cast<const uint8_t*>(Machine.Ram)[(a & 0xFFFF) ^ 1];
  if (InBatteryRam(a) && BatteryLaneUsed(a)) return BatteryRam.Data[a - BatteryRam.Start];
  if (a < Machine.RomSize) return RomBytes()[a ^ 1];
  // Bytes with a handler of their own lie between the Z80 area and the reset register; the rest
  // is half of a word read.
  if (a - 0xA00000u < 0x11300u) return IoRead8(a);
  uint16_t w = IoRead16(a & ~1u);
  return (a & 1) ? (w & 0xFF) : (w >> 8);
}

uint32_t BusRead16(uint32_t address) {
  uint32_t a = address & (kAddressMask & ~1u);
  if (InWorkRam(a)) return RamWord(a);
  if (InBatteryRam(a)) return BatteryWord(a);
  if (a < Machine.RomSize) return Machine.Rom[a >> 1];
  return IoRead16(a);
}

uint32_t BusRead32(uint32_t address) {
  uint32_t a = address & (kAddressMask & ~1u);
  if (InWorkRam(a)) {
    // At the last word of a 64 KiB copy the second word is whatever the 24-bit bus has at
    // a + 2: the next mirror's first word, or the image's first word after 0xFFFFFE.
    if ((a & 0xFFFF) != 0xFFFE) return (RamWord(a) << 16) | RamWord(a + 2);
    return (RamWord(a) << 16) | BusRead16(a + 2);
  }
  if (InBatteryRam(a)) {
    // Two word reads, so a long that runs past End never reads past the buffer.
    return (static_cast<uint32_t>(BatteryWord(a)) << 16) | BusRead16(a + 2);
  }
  if (a < Machine.RomSize) {
    // The loader pads the image with at least 4 zero bytes, so a + 2 stays inside the buffer.
    return (static_cast<uint32_t>(Machine.Rom[a >> 1]) << 16) | Machine.Rom[(a >> 1) + 1];
  }
  return (static_cast<uint32_t>(IoRead16(a)) << 16) | IoRead16(a + 2);
}

void BusWrite8(uint32_t address, uint32_t value) {
  uint32_t a = address & kAddressMask;
  if (InWorkRam(a)) {
    reinterpret_cast<uint8_t*>(Machine.Ram)[(a & 0xFFFF) ^ 1] = static_cast<uint8_t>(value);
    return;
  }
  IoWrite8(a, static_cast<uint8_t>(value));
}

void BusWrite16(uint32_t address, uint32_t value) {
  uint32_t a = address & (kAddressMask & ~1u);
  if (InWorkRam(a)) {
    Machine.Ram[(a & 0xFFFF) >> 1] = static_cast<uint16_t>(value);
    return;
  }
  IoWrite16(a, static_cast<uint16_t>(value));
}

void BusWrite32(uint32_t address, uint32_t value) {
  uint32_t a = address & (kAddressMask & ~1u);
  if (InWorkRam(a)) {
    Machine.Ram[(a & 0xFFFF) >> 1] = static_cast<uint16_t>(value >> 16);
    // The second word goes where the 24-bit bus puts a + 2 (see BusRead32).
    if ((a & 0xFFFF) != 0xFFFE) {
      Machine.Ram[((a & 0xFFFF) >> 1) + 1] = static_cast<uint16_t>(value);
    } else {
      BusWrite16(a + 2, value & 0xFFFF);
    }
    return;
  }
  IoWrite16(a, static_cast<uint16_t>(value >> 16));
  IoWrite16((a + 2) & kAddressMask, static_cast<uint16_t>(value));
}

const uint8_t* BusRebasePc(uint32_t value) {
  uint32_t address =
      (value - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.MemBase))) & kAddressMask;
  uintptr_t base;
  if (address < Machine.RomSize) {
    base = reinterpret_cast<uintptr_t>(Machine.Rom);
    M68k.PcStart = RomBytes();
    M68k.PcEnd = RomBytes() + Machine.RomSize;
  } else if (InWorkRam(address)) {
    // Chosen so that base + address lands in Ram at address & 0xFFFF, whichever mirror it is.
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(Machine.Ram);
    base = reinterpret_cast<uintptr_t>(ram) - (address & 0xFF0000);
    M68k.PcStart = ram;
    M68k.PcEnd = ram + sizeof(Machine.Ram);
  } else {
    // No host memory holds code here (battery RAM, the Z80 area, I/O, or past the image): with
    // no bounds the core fetches each instruction through the bus, so it sees what a data read
    // would and never reads host memory outside a buffer.
    base = reinterpret_cast<uintptr_t>(Machine.Rom);
    M68k.PcStart = nullptr;
    M68k.PcEnd = nullptr;
  }
  M68k.MemBase = reinterpret_cast<const uint8_t*>(base);
  return reinterpret_cast<const uint8_t*>(base + address);
}

void BusBind() {
  M68k.RebasePc = BusRebasePc;
  M68k.Read8 = BusRead8;
  M68k.Read16 = BusRead16;
  M68k.Read32 = BusRead32;
  M68k.Write8 = BusWrite8;
  M68k.Write16 = BusWrite16;
  M68k.Write32 = BusWrite32;
  // Work RAM as plain memory behind these handlers, for MOVEM.
  M68k.DirectRam = Machine.Ram;
  M68k.DirectRead16 = BusRead16;
  M68k.DirectRead32 = BusRead32;
  M68k.DirectWrite16 = BusWrite16;
  M68k.DirectWrite32 = BusWrite32;
  M68k.Fetch8 = BusRead8;
  M68k.Fetch16 = BusRead16;
  M68k.Fetch32 = BusRead32;
  M68kInit();
}
