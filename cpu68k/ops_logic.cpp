// Logic: OR, AND, EOR in their register, memory and immediate forms, the immediate forms to CCR
// and SR, NOT, CLR and TST.
#include "cpu68k/alu.h"

namespace m68k {
namespace {

template <int Op>
uint32_t Combine(uint32_t a, uint32_t b) {
  return Op == kOr ? (a | b) : Op == kAnd ? (a & b) : (a ^ b);
}

template <int Op>
void ImmediateToCcr(uint32_t) {
  SetCcr(Combine<Op>(GetSr(), FetchWord()));
  Charge(20);
}

// Privileged: in user mode the violation comes before the immediate word is read.
template <int Op>
void ImmediateToSr(uint32_t) {
  if (!Supervisor()) return PrivilegeViolation();
  WriteSr(Combine<Op>(GetSr(), FetchWord()));
  CheckInterrupt();
  Charge(20);
}

template <int S, int M>
void Not(uint32_t op) {
  const Ea<M, S> dst(op & 7);
  const uint32_t r = ~dst.Read() & kMask<S>;
  M68k.CondFlags = FlagsNZ<S>(r);
  dst.Write(r);
  if constexpr (M == kDn) {
    Charge(S == 4 ? 6 : 4);
  } else {
    Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
  }
}

// CLR on memory reads the operand before it writes: the chip spends the read's time, and an odd
// address faults as a read. The value read is not used, so the bus is not asked for it.
template <int S, int M>
void Clr(uint32_t op) {
  const Ea<M, S> dst(op & 7);
  if constexpr (S != 1 && IsMemoryMode(M)) {
    if (__builtin_expect(dst.addr & 1, 0)) OperandFault<M, S>(dst.reg, dst.addr, false);
  }
  dst.Write(0);
  M68k.CondFlags = kZ;
  if constexpr (M == kDn) {
    Charge(S == 4 ? 6 : 4);
  } else {
    Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
  }
}

template <int S, int M>
void Tst(uint32_t op) {
  M68k.CondFlags = FlagsNZ<S>(Ea<M, S>(op & 7).Read());
  Charge(4 + EaCycles(M, S));
}

template <int Op>
void RegisterLogicForms(uint32_t line) {
  ForSizes([line]<int S>() {
    ForModes<kData>([line]<int M>() {
      ForEaFields<M>([line](uint32_t f) {
        for (uint32_t r = 0; r < 8; ++r) {
          Put(line | (r << 9) | (SizeField(S) << 6) | f, &AluToRegister<Op, S, M>);
        }
      });
    });
    ForModes<kMemoryAlterable>([line]<int M>() {
      ForEaFields<M>([line](uint32_t f) {
        for (uint32_t r = 0; r < 8; ++r) {
          Put(line | 0x100 | (r << 9) | (SizeField(S) << 6) | f, &AluToMemory<Op, S, M>);
        }
      });
    });
  });
}

}  // namespace

void RegisterLogicOps() {
  RegisterLogicForms<kOr>(0x8000);
  RegisterLogicForms<kAnd>(0xC000);
  ForSizes([]<int S>() {
    ForModes<kDataAlterable>([]<int M>() {
      ForEaFields<M>([](uint32_t f) {
        for (uint32_t r = 0; r < 8; ++r) {
          Put(0xB100 | (r << 9) | (SizeField(S) << 6) | f, &AluToMemory<kEor, S, M>);
        }
        Put(0x4200 | (SizeField(S) << 6) | f, &Clr<S, M>);
        Put(0x4600 | (SizeField(S) << 6) | f, &Not<S, M>);
        Put(0x4A00 | (SizeField(S) << 6) | f, &Tst<S, M>);
      });
    });
  });
  RegisterImmediate<kOr>(0x0000);
  RegisterImmediate<kAnd>(0x0200);
  RegisterImmediate<kEor>(0x0A00);
  Put(0x003C, &ImmediateToCcr<kOr>);
  Put(0x023C, &ImmediateToCcr<kAnd>);
  Put(0x0A3C, &ImmediateToCcr<kEor>);
  Put(0x007C, &ImmediateToSr<kOr>);
  Put(0x027C, &ImmediateToSr<kAnd>);
  Put(0x0A7C, &ImmediateToSr<kEor>);
}

}  // namespace m68k
