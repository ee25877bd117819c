// Side-effect-free reads and debugger writes over the 68000's memory map, decoded as the bus
// decodes it (core/bus.cpp, core/io.cpp) but touching only the memories and the kept bits.
#include "core/bus_peek.h"

#include "core/bus.h"
#include "core/machine.h"
#include "core/peripherals.h"
#include "sound/fm_registers.h"
#include "sound/timed_mix.h"
#include "core/z80_bus.h"
#include "vdp/beam.h"
#include "vdp/timing.h"

namespace {

bool InWorkRam(uint32_t a) {
  return (a & 0xE00000) == 0xE00000;
}

bool InBatteryRam(uint32_t a) {
  return BatteryRam.Data && a >= BatteryRam.Start && a <= BatteryRam.End && BatteryLaneUsed(a);
}

// The word of the I/O area at an even address, as IoRead16 would give it.
uint16_t PeekIo16(uint32_t a) {
  if (a >= 0xA00000 && a <= 0xA03FFF) return static_cast<uint16_t>(Machine.Zram[a & 0x1FFF] * 0x0101);
  if (a >= 0xA04000 && a <= 0xA04003) {
    return (CoreOptions & OptFm) ? static_cast<uint16_t>(SoundFmPeek() << 8) : 0;
  }
  if (a >= 0xA10000 && a <= 0xA1001F) {
    const uint32_t n = (a >> 1) & 15;
    uint8_t v = Machine.IoPorts[n];
    if (n == 0) v = Machine.Misc.HwVersion;
    if (n == 1 || n == 2) {
      v = PortRead(static_cast<int32_t>(n - 1));  // reading a port changes none of its devices
    }
    return static_cast<uint16_t>(v * 0x0101);
  }
  if (a == 0xA11100) return static_cast<uint16_t>(Z80BusAckBit() << 8);
  if (a == 0xA11200) return static_cast<uint16_t>((Machine.Misc.Z80ResetHeld ? 0 : 1) << 8);
  if (a >= 0xC00000 && a <= 0xC0001F) {
    switch ((a >> 2) & 7) {
      case 1:  // the FIFO empty, the kept bits
        return static_cast<uint16_t>(Machine.Video.Status | 0x3600u);
      case 2: {
        const VdpBeam beam = VdpBeamNow();
        const bool h40 = (Machine.Video.Reg[12] & 1) != 0;
        return static_cast<uint16_t>(((VdpVCounterOf(beam.Line) & 0xFF) << 8) |
                                     VdpHCounterAt(beam.Mclk, h40));
      }
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace

uint8_t BusPeek8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (InWorkRam(a)) return reinterpret_cast<const uint8_t*>(Machine.Ram)[(a & 0xFFFF) ^ 1];
  if ((Machine.Misc.BatteryRamReg & 1) && InBatteryRam(a)) return BatteryRam.Data[a - BatteryRam.Start];
  if (a < Machine.RomSize) return reinterpret_cast<const uint8_t*>(Machine.Rom)[a ^ 1];
  if (a >= 0xA00000 && a <= 0xA03FFF) return Machine.Zram[a & 0x1FFF];
  const uint16_t w = PeekIo16(a & ~1u);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

bool BusPoke8(uint32_t address, uint8_t value) {
  const uint32_t a = address & 0xFFFFFF;
  if (InWorkRam(a)) {
    reinterpret_cast<uint8_t*>(Machine.Ram)[(a & 0xFFFF) ^ 1] = value;
    return true;
  }
  if (InBatteryRam(a)) {
    BatteryRam.Data[a - BatteryRam.Start] = value;
    Machine.Misc.BatteryRamChanged = 1;
    return true;
  }
  if (a < Machine.RomSize) {
    reinterpret_cast<uint8_t*>(Machine.Rom)[a ^ 1] = value;
    return true;
  }
  if (a >= 0xA00000 && a <= 0xA03FFF) {
    Machine.Zram[a & 0x1FFF] = value;
    return true;
  }
  return false;
}
