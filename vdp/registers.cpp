// The register and command model both port paths share: register writes the chip takes and the
// counter latch they set, the control port's two-word latch with its code and address registers,
// and the memory writes and reads behind the data port.
#include "vdp/registers.h"

#include "vdp/beam.h"
#include "vdp/timing.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace {

// Returns false when the chip has no such register in its mode: in mode 4 (register 1 bit 2
// clear) only registers 0-10 answer, and past 23 there are none.
bool RegisterWrite(uint16_t value, VdpHvNowFn hvNow, VdpControlResult& result) {
  VdpState& v = Machine.Video;
  const uint32_t r = (value >> 8) & 0x1F;
  if (r > 23 || (!(v.Reg[1] & 0x04) && r > 10)) return false;
  result.Reg = static_cast<uint8_t>(r);
  const uint8_t old = v.Reg[r];
  v.Reg[r] = static_cast<uint8_t>(value);
  if (r == 0) {
    // Bit 1 freezes the H/V counter at the value it reads when the bit is set.
    VdpClockState& c = VdpClock;
    if ((value & 0x02) && !(old & 0x02)) {
      c.HvLatch = hvNow();
      c.HvLatched = 1;
    } else if (!(value & 0x02)) {
      c.HvLatched = 0;
    }
  }
  return true;
}

}  // namespace

VdpControlResult VdpControlWord(uint16_t value, VdpHvNowFn hvNow) {
  VdpState& v = Machine.Video;
  uint8_t& code = VdpClock.Code;
  VdpControlResult result{VdpControlKind::FirstWord, 0, false};
  if (v.CommandPending) {
    v.Command = (v.Command & 0xFFFF0000u) | value;
    v.CommandPending = 0;
    code = static_cast<uint8_t>((code & 0x03) | ((value >> 2) & 0x3C));
    v.Addr = static_cast<uint16_t>((v.Addr & 0x3FFF) | ((value & 3) << 14));
    v.Code = code & 0x0F;
    result.Kind = VdpControlKind::Command;
    result.StartsDma = (code & 0x20) && (v.Reg[1] & 0x10);
    return result;
  }
  if ((value & 0xC000) == 0x8000) {
    result.Kind =
        RegisterWrite(value, hvNow, result) ? VdpControlKind::Register : VdpControlKind::Ignored;
  } else {
    v.Command = (v.Command & 0x0000FFFFu) | (static_cast<uint32_t>(value) << 16);
    v.CommandPending = 1;
  }
  // A register write is a first command word to the chip as well, with no second word pending:
  // CD1-CD0 and A13-A0 replace theirs either way.
  code = static_cast<uint8_t>((code & 0x3C) | (value >> 14));
  v.Addr = static_cast<uint16_t>((v.Addr & 0xC000) | (value & 0x3FFF));
  v.Code = code & 0x0F;
  return result;
}

void VdpCramWrite(uint32_t addr, uint16_t value) {
  const uint32_t i = (addr >> 1) & 0x3F;
  if (VdpTimed) {
    const VdpBeam beam = VdpBeamAtWrite();
    RenderCramWriteAt(beam.Line, beam.Pixel, i);
  }
  Machine.Cram[i] = value;
  Machine.HighPal[i] = PixelConvertHook(value);
}

void VdpVsramWrite(uint32_t addr, uint16_t value) {
  const uint32_t i = (addr >> 1) & 0x3F;
  if (i < kVsramWords) Machine.Vsram[i] = value;
}

uint16_t VdpVsramRead(uint32_t addr) {
  const uint32_t i = (addr >> 1) & 0x3F;
  return Machine.Vsram[i < kVsramWords ? i : 0];
}

void VdpMemoryWrite(uint8_t code, uint32_t addr, uint16_t value) {
  switch (code) {
    case VdpCodeVramWrite:
      Machine.Vram[(addr >> 1) & 0x7FFF] =
          (addr & 1) ? static_cast<uint16_t>((value << 8) | (value >> 8)) : value;
      break;
    case VdpCodeCramWrite:
      VdpCramWrite(addr, value);
      break;
    case VdpCodeVsramWrite:
      VdpVsramWrite(addr, value);
      break;
    default:
      break;
  }
}

uint16_t VdpMemoryRead(uint8_t code, uint32_t addr, uint16_t fifo) {
  switch (code & 0x0F) {
    case VdpCodeVramRead:
      return Machine.Vram[(addr >> 1) & 0x7FFF];
    case VdpCodeVsramRead:
      // VSRAM drives 11 bits, CRAM its three bits of each colour.
      return static_cast<uint16_t>((VdpVsramRead(addr) & 0x07FF) | (fifo & 0xF800));
    case VdpCodeCramRead:
      return static_cast<uint16_t>((Machine.Cram[(addr >> 1) & 0x3F] & 0x0EEE) | (fifo & ~0x0EEE));
    case VdpCodeVramByteRead:
      return static_cast<uint16_t>((fifo & 0xFF00) | VdpVramPeek(addr ^ 1u));
    default:
      // A write code or one the chip does not decode: nothing drives the bus.
      return fifo;
  }
}
