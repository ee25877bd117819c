// The VDP's register file, its code and address registers and its memories, as both the fast and
// the timed ports change them: which register writes the chip takes, how the control port's words
// build a command, and where a word for VRAM, CRAM or VSRAM lands. The ports add only their time.
#pragma once

#include <cstdint>

#include "core/machine.h"

// Access targets (CD3-CD0 of a command).
enum : uint8_t {
  VdpCodeVramRead = 0,
  VdpCodeVramWrite = 1,
  VdpCodeCramWrite = 3,
  VdpCodeVsramRead = 4,
  VdpCodeVsramWrite = 5,
  VdpCodeCramRead = 8,
  VdpCodeVramByteRead = 12,  // one VRAM byte in the low half (undocumented)
};

// VSRAM holds 40 words, one per plane and two-cell column of a 320-pixel line; MachineState keeps
// room for 64. Writes past the 40 are lost, reads past them see the first word.
constexpr uint32_t kVsramWords = 40;

// What a control-port word did.
enum class VdpControlKind : uint8_t {
  Register,   // a register write the chip took
  Ignored,    // a register write to a register the current mode does not have
  FirstWord,  // the first word of a command; the second is pending
  Command,    // the second word: the command is complete
};
struct VdpControlResult {
  VdpControlKind Kind;
  uint8_t Reg;     // the register written
  bool StartsDma;  // a command with CD5 while register 1 enables DMA
};

// The H/V counter as the calling port reads it now, for register 0's latch.
using VdpHvNowFn = uint16_t (*)();

// One control-port word. Its code and address bits land in the code and address registers at
// once, whether it is a first command word or a register write; a second word sets CD5-CD2 and
// A15-A14. The code register (CD5-CD0) is VdpClock.Code; Machine.Video.Code mirrors CD3-CD0.
VdpControlResult VdpControlWord(uint16_t value, VdpHvNowFn hvNow);

// A data-port access or a status read drops a pending first word.
inline void VdpDropPending() {
  Machine.Video.CommandPending = 0;
}

// The address register steps by register 15 after each data word, wrapping in 64 KiB.
inline void VdpStepAddr() {
  VdpState& v = Machine.Video;
  v.Addr = static_cast<uint16_t>(v.Addr + v.Reg[15]);
}

// VDP byte address b is host byte b ^ 1 of the word array.
inline void VdpVramPoke(uint32_t vdpByte, uint8_t value) {
  reinterpret_cast<uint8_t*>(Machine.Vram)[(vdpByte ^ 1) & 0xFFFF] = value;
}
inline uint8_t VdpVramPeek(uint32_t vdpByte) {
  return reinterpret_cast<const uint8_t*>(Machine.Vram)[(vdpByte ^ 1) & 0xFFFF];
}

// A CRAM word and its device colour. While the accurate loop draws a line's active part the
// colour changes from the pixel the beam has reached when the write lands.
void VdpCramWrite(uint32_t addr, uint16_t value);
void VdpVsramWrite(uint32_t addr, uint16_t value);
uint16_t VdpVsramRead(uint32_t addr);
// A whole word to the target of `code`: a VRAM word at an odd address lands byte-swapped in the
// word below it; codes that write nothing do nothing.
void VdpMemoryWrite(uint8_t code, uint32_t addr, uint16_t value);
// The word a read under `code` returns; the bits the memory does not drive come from `fifo`, the
// word last held by the FIFO entry the read goes through.
uint16_t VdpMemoryRead(uint8_t code, uint32_t addr, uint16_t fifo);
