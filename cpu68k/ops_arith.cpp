// Binary arithmetic: ADD, SUB, CMP and their address, extended, quick and immediate forms, NEG,
// NEGX and CMPM.
#include "cpu68k/alu.h"

namespace m68k {
namespace {

template <bool Subtract, int S, int M>
void AddaSuba(uint32_t op) {
  const uint32_t s = SignExtend<S>(Ea<M, S>(op & 7).Read());
  uint32_t& a = A((op >> 9) & 7);
  a = Subtract ? a - s : a + s;
  constexpr bool kFastSource = M == kDn || M == kAn || M == kImm;
  Charge((S == 2 ? 8 : kFastSource ? 8 : 6) + EaCycles(M, S));
}

template <int S, int M>
void Cmpa(uint32_t op) {
  const uint32_t s = SignExtend<S>(Ea<M, S>(op & 7).Read());
  CmpFlags<4>(A((op >> 9) & 7), s);
  Charge(6 + EaCycles(M, S));
}

// The two-operand memory forms fault on either operand. The chip has by then stepped the
// registers of the operands it has read (a long -(An) only once both words are read) and spent
// `cycles`; the pushed program counter is the instruction's address + 4.
[[gnu::noinline, gnu::cold]] void SecondOperandFault(uint32_t address, int cycles) {
  AddressError(address, kFaultRead | kFaultData, CurrentPc() + 2, cycles + kAddressErrorCycles);
}

// ADDX and SUBX: Dy,Dx or -(Ay),-(Ax); the source (bits 2-0) is accessed first. A long operand
// at an odd address faults on its low word, with the register not yet stepped.
template <int S>
inline void PredecrementFault(uint32_t reg, int cycles) {
  if constexpr (S != 1) {
    const uint32_t a = A(reg) - S;
    if (__builtin_expect(a & 1, 0)) {
      if constexpr (S == 2) A(reg) = a;
      SecondOperandFault(S == 4 ? a + 2 : a, cycles);
    }
  }
}

template <bool Subtract, int S, bool Memory>
void AddxSubx(uint32_t op) {
  const uint32_t rx = op & 7, ry = (op >> 9) & 7;
  if constexpr (Memory) {
    PredecrementFault<S>(rx, 2);
    const uint32_t s = Ea<kPreDec, S>(rx).Read();
    PredecrementFault<S>(ry, 2 + (S == 4 ? 8 : 4));
    const Ea<kPreDec, S> dst(ry);
    const uint32_t d = dst.Read();
    dst.Write(Subtract ? SubxFlags<S>(d, s) : AddxFlags<S>(d, s));
    Charge(S == 4 ? 30 : 18);
  } else {
    const uint32_t s = D(rx), d = D(ry);
    SetD<S>(ry, Subtract ? SubxFlags<S>(d, s) : AddxFlags<S>(d, s));
    Charge(S == 4 ? 8 : 4);
  }
}

// CMPM: a fault on the source has stepped its register by a word (either size); one on the
// destination has the source read and stepped, and the destination's register as it was.
template <int S>
void Cmpm(uint32_t op) {
  const uint32_t rx = op & 7, ry = (op >> 9) & 7;
  if constexpr (S != 1) {
    if (__builtin_expect(A(rx) & 1, 0)) {
      const uint32_t a = A(rx);
      A(rx) += 2;
      SecondOperandFault(a, 0);
    }
  }
  const uint32_t s = Ea<kPostInc, S>(rx).Read();
  if constexpr (S != 1) {
    if (__builtin_expect(A(ry) & 1, 0)) SecondOperandFault(A(ry), S == 4 ? 8 : 4);
  }
  const uint32_t d = Ea<kPostInc, S>(ry).Read();
  CmpFlags<S>(d, s);
  Charge(S == 4 ? 20 : 12);
}

// ADDQ and SUBQ: a count field of 0 means 8. To an address register they work on all 32 bits
// and leave the condition codes alone, at 8 cycles in both sizes.
template <bool Subtract, int S, int M>
void Quick(uint32_t op) {
  const uint32_t q = (((op >> 9) - 1) & 7) + 1;
  if constexpr (M == kAn) {
    uint32_t& a = A(op & 7);
    a = Subtract ? a - q : a + q;
    Charge(8);
  } else {
    const Ea<M, S> dst(op & 7);
    const uint32_t d = dst.Read();
    dst.Write(Subtract ? SubFlags<S>(d, q) : AddFlags<S>(d, q));
    if constexpr (M == kDn) {
      Charge(S == 4 ? 8 : 4);
    } else {
      Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
    }
  }
}

template <bool Extended, int S, int M>
void Negate(uint32_t op) {
  const Ea<M, S> dst(op & 7);
  const uint32_t v = dst.Read();
  dst.Write(Extended ? SubxFlags<S>(0, v) : SubFlags<S>(0, v));
  if constexpr (M == kDn) {
    Charge(S == 4 ? 6 : 4);
  } else {
    Charge((S == 4 ? 12 : 8) + EaCycles(M, S));
  }
}

template <int Op>
void RegisterRegisterForms(uint32_t line) {
  ForSizes([line]<int S>() {
    constexpr uint32_t sources = S == 1 ? kData : kAll;
    ForModes<sources>([line]<int M>() {
      ForEaFields<M>([line](uint32_t f) {
        for (uint32_t r = 0; r < 8; ++r) {
          Put(line | (r << 9) | (SizeField(S) << 6) | f, &AluToRegister<Op, S, M>);
        }
      });
    });
    if constexpr (Op != kCmp) {
      ForModes<kMemoryAlterable>([line]<int M>() {
        ForEaFields<M>([line](uint32_t f) {
          for (uint32_t r = 0; r < 8; ++r) {
            Put(line | 0x100 | (r << 9) | (SizeField(S) << 6) | f, &AluToMemory<Op, S, M>);
          }
        });
      });
    }
  });
}

template <bool Subtract>
void RegisterAddressAndExtended(uint32_t line) {
  ForModes<kAll>([line]<int M>() {
    ForEaFields<M>([line](uint32_t f) {
      for (uint32_t r = 0; r < 8; ++r) {
        Put(line | (r << 9) | 0x0C0 | f, &AddaSuba<Subtract, 2, M>);
        Put(line | (r << 9) | 0x1C0 | f, &AddaSuba<Subtract, 4, M>);
      }
    });
  });
  ForSizes([line]<int S>() {
    for (uint32_t r = 0; r < 8; ++r) {
      for (uint32_t y = 0; y < 8; ++y) {
        const uint32_t base = line | 0x100 | (r << 9) | (SizeField(S) << 6) | y;
        Put(base, &AddxSubx<Subtract, S, false>);
        Put(base | 8, &AddxSubx<Subtract, S, true>);
      }
    }
  });
}

}  // namespace

void RegisterArithOps() {
  RegisterRegisterForms<kAdd>(0xD000);
  RegisterRegisterForms<kSub>(0x9000);
  RegisterRegisterForms<kCmp>(0xB000);
  RegisterAddressAndExtended<false>(0xD000);
  RegisterAddressAndExtended<true>(0x9000);
  ForModes<kAll>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      for (uint32_t r = 0; r < 8; ++r) {
        Put(0xB0C0 | (r << 9) | f, &Cmpa<2, M>);
        Put(0xB1C0 | (r << 9) | f, &Cmpa<4, M>);
      }
    });
  });
  RegisterImmediate<kSub>(0x0400);
  RegisterImmediate<kAdd>(0x0600);
  RegisterImmediate<kCmp>(0x0C00);
  ForSizes([]<int S>() {
    for (uint32_t x = 0; x < 8; ++x) {
      for (uint32_t y = 0; y < 8; ++y) {
        Put(0xB108 | (x << 9) | (SizeField(S) << 6) | y, &Cmpm<S>);
      }
    }
    constexpr uint32_t targets = S == 1 ? kDataAlterable : kAlterable;
    ForModes<targets>([]<int M>() {
      ForEaFields<M>([](uint32_t f) {
        for (uint32_t q = 0; q < 8; ++q) {
          Put(0x5000 | (q << 9) | (SizeField(S) << 6) | f, &Quick<false, S, M>);
          Put(0x5100 | (q << 9) | (SizeField(S) << 6) | f, &Quick<true, S, M>);
        }
      });
    });
    ForModes<kDataAlterable>([]<int M>() {
      ForEaFields<M>([](uint32_t f) {
        Put(0x4000 | (SizeField(S) << 6) | f, &Negate<true, S, M>);
        Put(0x4400 | (SizeField(S) << 6) | f, &Negate<false, S, M>);
      });
    });
  });
}

}  // namespace m68k
