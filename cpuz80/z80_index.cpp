// The DD and FD groups: the unprefixed set with IX or IY in place of HL, and the DDCB/FDCB
// entry. Opcodes that do not touch HL run unchanged after the prefix's 4 T-states.
#include "cpuz80/z80_internal.h"
#include "cpuz80/z80_main_ops.h"

namespace z80 {

namespace {

// Does the opcode use H, L, HL or (HL), so that the prefix changes it?
constexpr bool UsesHl(int op) {
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (op == 0x76) return false;
  if (x == 1) return y == 4 || y == 5 || y == 6 || z == 4 || z == 5 || z == 6;
  if (x == 2) return z == 4 || z == 5 || z == 6;
  if (x == 0) {
    if (z == 1) return true;  // LD HL,nn and ADD HL,rr (ADD IX,BC etc.)
    if (z == 2) return (y >> 1) == 2;
    if (z == 3) return (y >> 1) == 2;
    if (z == 4 || z == 5 || z == 6) return y == 4 || y == 5 || y == 6;
    return false;
  }
  return op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
}

template <int Op, int Idx>
inline int32_t IndexOp(Z80Context& c) {
  if constexpr (Op == 0xCB) {
    uint16_t a = MemOperand<Idx>(c);
    return ExecIndexCb(c, a);
  } else if constexpr (Op == 0xDD || Op == 0xFD || Op == 0xED) {
    // A prefix followed by another prefix (or ED) is dropped: the next byte starts anew.
    --c.Core.pc;
    --c.Core.rCount;
    return 4;
  } else if constexpr ((Op == 0x29 || Op == 0x09 || Op == 0x19 || Op == 0x39) || UsesHl(Op)) {
    return 4 + Main<Op, Idx>(c);
  } else {
    return 4 + Main<Op, 0>(c);
  }
}

template <int Idx>
inline int32_t ExecIndex(Z80Context& c) {
  uint8_t op = FetchOpcode(c);
  switch (op) {
#define Z80_INDEX_CASE(n) \
  case (n):               \
    return IndexOp<(n), Idx>(c);
    Z80_CASES_256(Z80_INDEX_CASE)
#undef Z80_INDEX_CASE
  }
  return 4;
}

}  // namespace

int32_t ExecDd(Z80Context& c) {
  return ExecIndex<1>(c);
}
int32_t ExecFd(Z80Context& c) {
  return ExecIndex<2>(c);
}

}  // namespace z80
