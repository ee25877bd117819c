// The CB group's opcodes (rotates, shifts, BIT, RES, SET on a register or (HL)), shared by the
// CB entry and the run loop, which dispatches them without a call.
#pragma once

#include "cpuz80/z80_main_ops.h"

namespace z80 {

// CB opcode on register z (not 6).
template <int Op>
inline int32_t CbReg(Z80Regs& r) {
  constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
  uint8_t& reg = Reg<z, 0>(r);
  if constexpr (x == 0) reg = Shift(r, y, reg);
  if constexpr (x == 1) Bit(r, y, reg, reg);
  if constexpr (x == 2) reg &= static_cast<uint8_t>(~(1 << y));
  if constexpr (x == 3) reg |= static_cast<uint8_t>(1 << y);
  return 8;
}

// The rotate, shift (x 0), RES (x 2) or SET (x 3) y of a CB opcode applied to a memory byte.
inline uint8_t CbModify(Z80Regs& r, int x, int y, uint8_t v) {
  if (x == 0) return Shift(r, y, v);
  if (x == 2) return static_cast<uint8_t>(v & ~(1 << y));
  return static_cast<uint8_t>(v | (1 << y));
}

// CB opcode on (HL).
inline int32_t CbMem(Z80Context& c, uint8_t op) {
  Z80Regs& r = c.Core;
  int x = op >> 6, y = (op >> 3) & 7;
  uint16_t a = r.hl.w;
  uint8_t v = Read8(c, a);
  if (x == 1) {
    // BIT n,(HL) shows MEMPTR's high byte in bits 3 and 5.
    Bit(r, y, v, static_cast<uint8_t>(r.wz >> 8));
    return 12;
  }
  Write8(c, a, CbModify(r, x, y, v));
  return 15;
}

template <int Op>
inline int32_t CbOp(Z80Context& c) {
  if constexpr ((Op & 7) == 6)
    return CbMem(c, Op);
  else
    return CbReg<Op>(c.Core);
}

}  // namespace z80
