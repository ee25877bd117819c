// VDP data and control ports, the status word and the H/V counter as the fast loop has them
// (instant DMA, status bits that alternate); in the accurate loop they hand over to the timed
// ports.
#include "vdp/ports.h"

#include <algorithm>
#include <array>

#include "core/machine.h"
#include "core/machine_clock.h"
#include "cpu68k/m68k.h"
#include "vdp/timing.h"
#include "video/palette.h"

namespace {

using HvRow = std::array<uint8_t, kHvTableSize>;

// Entry i = floor(i * N / 487.5); past the visible range the counter jumps ahead so that it runs
// 0x00-0x93 then 0xE9-0xFF in 32-cell mode, 0x00-0xB6 then 0xE4-0xFF in 40-cell mode.
constexpr void FillHvRow(HvRow& row, uint32_t n, uint32_t jumpFrom, uint32_t jumpBy) {
  for (uint32_t i = 0; i < kHvTableSize; ++i) {
    uint32_t c = i * n * 2 / 975;
    if (c >= jumpFrom) c += jumpBy;
    row[i] = static_cast<uint8_t>(c);
  }
}

constexpr std::array<HvRow, 2> MakeHvTable() {
  std::array<HvRow, 2> t{};
  FillHvRow(t[0], 171, 0x94, 0x55);
  FillHvRow(t[1], 211, 0xB7, 0x2D);
  return t;
}

void DecodeCommand() {
  VdpState& v = Machine.Video;
  v.Code = static_cast<uint8_t>(((v.Command >> 2) & 0x0C) | (v.Command >> 30));
  v.Addr = static_cast<uint16_t>(((v.Command >> 16) & 0x3FFF) | ((v.Command & 3) << 14));
}

void StepAddr() {
  VdpState& v = Machine.Video;
  v.Addr = static_cast<uint16_t>(v.Addr + v.Reg[15]);
}

uint8_t* VramBytes() {
  return reinterpret_cast<uint8_t*>(Machine.Vram);
}

// VDP byte address b is host byte b ^ 1 of the word array.
void VramPokeByte(uint32_t vdpByte, uint8_t value) {
  VramBytes()[(vdpByte ^ 1) & 0xFFFF] = value;
}

uint32_t DmaLength() {
  return Machine.Video.Reg[19] | (Machine.Video.Reg[20] << 8);
}

// A fill writes the low byte at Addr, then the high byte at Addr ^ 1 once per length step. It
// always goes to VRAM, whatever the command's target.
void VramFill(uint16_t value) {
  VdpState& v = Machine.Video;
  uint32_t n = DmaLength();
  VramPokeByte(v.Addr, static_cast<uint8_t>(value));
  for (uint32_t i = 0; i < n; ++i) {
    VramPokeByte(v.Addr ^ 1u, static_cast<uint8_t>(value >> 8));
    StepAddr();
  }
}

// VRAM copy moves bytes within VRAM as the chip does: the source is the 16-bit VRAM byte address
// in registers 21-22 and steps by one, the destination is Addr and steps by the auto-increment,
// the length counts bytes. Like the fill, it targets VRAM whatever the command's code says (a
// copy command's code is 0, which would otherwise write nothing).
void VramCopy() {
  VdpState& v = Machine.Video;
  uint32_t n = DmaLength();
  uint32_t source = v.Reg[21] | (v.Reg[22] << 8);
  uint8_t* bytes = VramBytes();
  for (uint32_t i = 0; i < n; ++i) {
    VramPokeByte(v.Addr, bytes[((source + i) ^ 1) & 0xFFFF]);
    StepAddr();
  }
}

}  // namespace

constinit const std::array<HvRow, 2> HvTable = MakeHvTable();
static_assert(MakeHvTable()[0][2] == 0 && MakeHvTable()[0][kHvTableSize - 1] == 0xFF);
static_assert(MakeHvTable()[1][2] == 0 && MakeHvTable()[1][kHvTableSize - 1] == 0xFF);

void VdpDataWrite(uint16_t value) {
  VdpState& v = Machine.Video;
  // An odd Addr reaches the same word as the even address below it; no bytes are swapped.
  switch (v.Code) {
    case VdpCodeVramWrite:
      Machine.Vram[(v.Addr >> 1) & 0x7FFF] = value;
      break;
    case VdpCodeCramWrite: {
      uint32_t i = (v.Addr >> 1) & 0x3F;
      Machine.Cram[i] = value;
      Machine.HighPal[i] = PixelConvertHook(value);
      break;
    }
    case VdpCodeVsramWrite:
      Machine.Vsram[(v.Addr >> 1) & 0x3F] = value;
      break;
    default:
      break;
  }
  StepAddr();
}

uint16_t VdpDataRead() {
  VdpState& v = Machine.Video;
  uint16_t value = 0;
  switch (v.Code) {
    case VdpCodeVramRead:
      value = Machine.Vram[(v.Addr >> 1) & 0x7FFF];
      break;
    case VdpCodeVsramRead:
      value = Machine.Vsram[(v.Addr >> 1) & 0x3F];
      break;
    case VdpCodeCramRead:
      value = Machine.Cram[(v.Addr >> 1) & 0x3F];
      break;
    default:
      break;
  }
  StepAddr();
  return value;
}

void VdpDma() {
  VdpState& v = Machine.Video;
  if (!(v.Reg[1] & 0x10)) return;
  uint32_t length = DmaLength();
  uint32_t source = (v.Reg[21] | (v.Reg[22] << 8) | (v.Reg[23] << 16)) * 2;
  switch (v.Reg[23] >> 6) {
    case 0:
    case 1: {
      // Only the cartridge area and work RAM can feed a transfer.
      if (source >= 0x800000 && source < 0xE00000) return;
      int32_t count = static_cast<int32_t>(length);
      // CRAM transfers stop at the end of CRAM's address space (the count is compared in words
      // against the byte address, as the core always has).
      if (v.Code == VdpCodeCramWrite) count = std::min(count, 0x80 - static_cast<int32_t>(v.Addr));
      for (int32_t i = 0; i < count; ++i) {
        VdpDataWrite(static_cast<uint16_t>(M68k.Read16(source + 2 * static_cast<uint32_t>(i))));
      }
      break;
    }
    case 3:
      VramCopy();
      break;
    default:
      // Mode 2, the fill, waits for the next data-port write.
      break;
  }
}

void VdpWrite(uint32_t address, uint16_t value) {
  if (VdpTimed) {
    VdpTimedWrite(address, value);
    return;
  }
  VdpState& v = Machine.Video;
  switch ((address >> 2) & 7) {
    case 0:  // data port
      if (v.CommandPending) {
        // A data write right after a first command word completes the command with the
        // previous second word.
        DecodeCommand();
        if (v.Command & 0x80) VdpDma();
      }
      v.CommandPending = 0;
      // The fill test looks at the latched command and the registers, so every data write after
      // a fill command fills again until a command without CD5 is written.
      if ((v.Command & 0x80) && (v.Reg[1] & 0x10) && (v.Reg[23] & 0xC0) == 0x80) {
        VramFill(value);
      } else {
        VdpDataWrite(value);
      }
      break;
    case 1:  // control port
      if (v.CommandPending) {
        v.Command = (v.Command & 0xFFFF0000u) | value;
        v.CommandPending = 0;
        DecodeCommand();
        if (v.Command & 0x80) VdpDma();
      } else if ((value & 0xC000) == 0x8000) {
        v.Reg[(value >> 8) & 0x1F] = static_cast<uint8_t>(value);
      } else {
        v.Command = (v.Command & 0x0000FFFFu) | (static_cast<uint32_t>(value) << 16);
        v.CommandPending = 1;
      }
      break;
    default:  // the H/V counter and the rest of the range ignore writes
      break;
  }
}

uint16_t VdpHvCounter(int32_t cyclesLeft) {
  MiscState& m = Machine.Misc;
  int32_t line = m.ScanLine;
  if (line <= -100) {
    // The fast frame loop has no line position; the V counter just keeps moving.
    line = m.ToggleCounter;
    m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
  }
  // An instruction may overrun its slice and leave the count negative; the position wraps the
  // same way as counts above one line do, so the index always stays inside the table.
  int32_t c = cyclesLeft % kHvTableSize;
  if (c < 0) c += kHvTableSize;
  uint8_t h = HvTable[Machine.Video.Reg[12] & 1][static_cast<uint32_t>(c)];
  return static_cast<uint16_t>(((line & 0xFF) << 8) | h);
}

uint16_t VdpRead(uint32_t address) {
  if (VdpTimed) return VdpTimedRead(address);
  switch ((address >> 2) & 7) {
    case 0:
      return VdpDataRead();
    case 1: {
      // FIFO empty/full alternate every 4 reads and horizontal blank every 2, so that programs
      // polling them move on; the rest comes from the kept status bits.
      MiscState& m = Machine.Misc;
      uint32_t s = Machine.Video.Status | 0x3420u;
      s |= (m.ToggleCounter & 4) ? 0x0100u : 0x0200u;
      if (m.ToggleCounter & 2) s |= 0x0004u;
      m.ToggleCounter = static_cast<uint8_t>(m.ToggleCounter + 1);
      return static_cast<uint16_t>(s);
    }
    case 2:
      return VdpHvCounter(ClockChunkLeft68k());
    default:
      return 0;
  }
}
