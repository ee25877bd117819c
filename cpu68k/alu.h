// The two-operand ALU operations shared by the register, memory and immediate forms.
#pragma once

#include "cpu68k/execute.h"

namespace m68k {

enum AluOp : int { kOr, kAnd, kEor, kAdd, kSub, kCmp };

// d op s with the operation's condition codes; CMP returns d unchanged.
template <int Op, int S>
inline uint32_t Alu(uint32_t d, uint32_t s) {
  if constexpr (Op == kOr || Op == kAnd || Op == kEor) {
    const uint32_t r = (Op == kOr ? (d | s) : Op == kAnd ? (d & s) : (d ^ s)) & kMask<S>;
    M68k.CondFlags = FlagsNZ<S>(r);
    return r;
  } else if constexpr (Op == kAdd) {
    return AddFlags<S>(d, s);
  } else if constexpr (Op == kSub) {
    return SubFlags<S>(d, s);
  } else {
    CmpFlags<S>(d, s);
    return d;
  }
}

// <ea>,Dn forms: ADD, SUB, AND, OR (4 + EA; long 6 + EA, or 8 + EA from a register or an
// immediate) and CMP (4 + EA; long 6 + EA).
template <int Op, int S, int M>
void AluToRegister(uint32_t op) {
  const uint32_t s = Ea<M, S>(op & 7).Read();
  const uint32_t reg = (op >> 9) & 7;
  const uint32_t r = Alu<Op, S>(D(reg), s);
  if constexpr (Op != kCmp) SetD<S>(reg, r);
  constexpr bool kFastSource = M == kDn || M == kAn || M == kImm;
  constexpr int kBase = S != 4 ? 4 : (Op != kCmp && kFastSource) ? 8 : 6;
  Charge(kBase + EaCycles(M, S));
}

// Dn,<ea> forms: read, operate, write back to the same place.
template <int Op, int S, int M>
void AluToMemory(uint32_t op) {
  const Ea<M, S> dst(op & 7);
  dst.Write(Alu<Op, S>(dst.Read(), D((op >> 9) & 7)));
  if constexpr (M == kDn) {
    Charge(S == 4 ? 8 : 4);  // EOR Dn,Dn
  } else {
    Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
  }
}

// #imm,<ea> forms. The immediate comes before the destination's extension words.
template <int Op, int S, int M>
void AluImmediate(uint32_t op) {
  const uint32_t imm = FetchImm<S>();
  const Ea<M, S> dst(op & 7);
  const uint32_t r = Alu<Op, S>(dst.Read(), imm);
  if constexpr (Op != kCmp) dst.Write(r);
  if constexpr (M == kDn) {
    constexpr bool kShortLong = Op == kCmp;
    Charge(S == 4 ? (kShortLong ? 14 : 16) : 8);
  } else if constexpr (Op == kCmp) {
    Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
  } else {
    Charge((S == 4 ? 20 : 12) + EaCycles(M, S));
  }
}

// Registers all sizes and modes of one #imm,<ea> instruction whose opcode base is `base`.
template <int Op>
void RegisterImmediate(uint32_t base) {
  ForSizes([base]<int S>() {
    ForModes<kDataAlterable>([base]<int M>() {
      ForEaFields<M>(
          [base](uint32_t f) { Put(base | (SizeField(S) << 6) | f, &AluImmediate<Op, S, M>); });
    });
  });
}

}  // namespace m68k
