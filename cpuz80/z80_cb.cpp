// The CB group (rotates, shifts, BIT, RES, SET) and its DDCB/FDCB form on (IX+d), whose
// undocumented register variants also copy the result into a register.
#include "cpuz80/z80_internal.h"
#include "cpuz80/z80_cb_ops.h"
#include "cpuz80/z80_main_ops.h"

namespace z80 {

namespace {

template <int I>
inline void IndexCbStore(Z80Regs& r, uint8_t v) {
  Reg<I, 0>(r) = v;
}

}  // namespace

int32_t ExecCb(Z80Context& c) {
  uint8_t op = FetchOpcode(c);
  switch (op) {
#define Z80_CB_CASE(n) \
  case (n):            \
    return CbOp<(n)>(c);
    Z80_CASES_256(Z80_CB_CASE)
#undef Z80_CB_CASE
  }
  return 8;
}

int32_t ExecIndexCb(Z80Context& c, uint16_t a) {
  Z80Regs& r = c.Core;
  // The last byte is read as an operand, not an opcode: R does not count it.
  uint8_t op = FetchByte(c);
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  uint8_t v = Read8(c, a);
  if (x == 1) {
    Bit(r, y, v, static_cast<uint8_t>(a >> 8));
    return 20;
  }
  v = CbModify(r, x, y, v);
  Write8(c, a, v);
  switch (z) {
    case 0:
      IndexCbStore<0>(r, v);
      break;
    case 1:
      IndexCbStore<1>(r, v);
      break;
    case 2:
      IndexCbStore<2>(r, v);
      break;
    case 3:
      IndexCbStore<3>(r, v);
      break;
    case 4:
      IndexCbStore<4>(r, v);
      break;
    case 5:
      IndexCbStore<5>(r, v);
      break;
    case 7:
      IndexCbStore<7>(r, v);
      break;
    default:
      break;
  }
  return 23;
}

}  // namespace z80
