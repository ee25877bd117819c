// Bit instructions (BTST, BCHG, BCLR, BSET), multiply and divide, the decimal instructions
// (ABCD, SBCD, NBCD), CHK and TAS.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

enum BitKind : int { kBtst, kBchg, kBclr, kBset };

// Only Z is affected: it shows the tested bit's old value, inverted. On a data register the bit
// number is taken modulo 32, on memory (a byte) modulo 8. On a register, changing a bit in the
// high word takes the chip 2 cycles more.
template <int Kind, bool Immediate, int M>
void BitOp(uint32_t op) {
  const uint32_t number = Immediate ? FetchWord() : D((op >> 9) & 7);
  if constexpr (M == kDn) {
    uint32_t& d = D(op & 7);
    const uint32_t bit = number & 31;
    const uint32_t mask = 1u << bit;
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & ~kZ) | ((d & mask) ? 0 : kZ));
    if constexpr (Kind == kBchg) d ^= mask;
    if constexpr (Kind == kBclr) d &= ~mask;
    if constexpr (Kind == kBset) d |= mask;
    if constexpr (Kind == kBtst) {
      Charge(Immediate ? 10 : 6);
    } else {
      Charge((Kind == kBclr ? 8 : 6) + (bit >= 16 ? 2 : 0) + (Immediate ? 4 : 0));
    }
  } else {
    const Ea<M, 1> e(op & 7);
    const uint32_t v = e.Read();
    const uint32_t mask = 1u << (number & 7);
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & ~kZ) | ((v & mask) ? 0 : kZ));
    if constexpr (Kind == kBchg) e.Write(v ^ mask);
    if constexpr (Kind == kBclr) e.Write(v & ~mask);
    if constexpr (Kind == kBset) e.Write(v | mask);
    // BTST Dn,#imm takes 10 cycles, as on a register.
    constexpr int kMemoryCost = Kind == kBtst ? (M == kImm ? 10 : 4) : 8;
    Charge(kMemoryCost + (Immediate ? 4 : 0) + (M == kImm ? 0 : EaCycles(M, 1)));
  }
}

// MULU and MULS take 38 cycles plus 2 for each step of the chip's shift-and-add that adds: MULU
// for each 1 bit of the source, MULS for each change between neighbouring bits of the source
// with a 0 appended below it.
template <bool Signed, int M>
void Mul(uint32_t op) {
  const uint32_t s = Ea<M, 2>(op & 7).Read();
  uint32_t& d = D((op >> 9) & 7);
  uint32_t r;
  int steps;
  if constexpr (Signed) {
    r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)) *
                              static_cast<int16_t>(s));
    steps = __builtin_popcount((s ^ (s << 1)) & 0xFFFF);
  } else {
    r = (d & 0xFFFF) * s;
    steps = __builtin_popcount(s);
  }
  d = r;
  M68k.CondFlags = FlagsNZ<4>(r);
  Charge(38 + 2 * steps + EaCycles(M, 2));
}

// The chip's unsigned division: a quotient that cannot fit is seen at once; otherwise 16 steps
// of shift and conditional subtract, each costing by the path it takes.
int DivuCycles(uint32_t dividend, uint32_t divisor) {
  if ((dividend >> 16) >= divisor) return 10;
  int cycles = 38;
  const uint32_t shifted = divisor << 16;
  for (int i = 0; i < 15; ++i) {
    const bool top = dividend & 0x80000000u;
    dividend <<= 1;
    if (top) {
      dividend -= shifted;
    } else {
      cycles += 2;
      if (dividend >= shifted) {
        dividend -= shifted;
        --cycles;
      }
    }
  }
  return 2 * cycles;
}

// The signed division works on magnitudes, with steps for the signs and one cycle pair for each
// of the quotient magnitude's 15 high bits that is clear.
int DivsCycles(int32_t dividend, int16_t divisor) {
  int cycles = 6;
  if (dividend < 0) ++cycles;
  const uint32_t magnitude =
      dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : static_cast<uint32_t>(dividend);
  const uint32_t divisorMagnitude =
      divisor < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(divisor)) : divisor;
  if ((magnitude >> 16) >= divisorMagnitude) return 2 * (cycles + 2);
  uint32_t quotient = magnitude / divisorMagnitude;
  cycles += 55;
  if (divisor >= 0) cycles += dividend >= 0 ? -1 : 1;
  for (int i = 0; i < 15; ++i) {
    if (!(quotient & 0x8000)) ++cycles;
    quotient <<= 1;
  }
  return 2 * cycles;
}

// DIVU and DIVS: a zero divisor traps through vector 5 without touching the register; a quotient
// that does not fit in 16 bits sets V and leaves the register alone.
template <bool Signed, int M>
void Div(uint32_t op) {
  const uint32_t s = Ea<M, 2>(op & 7).Read();
  uint32_t& d = D((op >> 9) & 7);
  const uint32_t dividend = d;
  if (s == 0) {
    // C is cleared; N, Z and V, which the manual leaves undefined, keep their values.
    M68k.CondFlags &= static_cast<uint8_t>(~kC);
    TakeException(0x14, CurrentPc(), 38 + EaCycles(M, 2));
    return;
  }
  if constexpr (Signed) {
    const int64_t wide = static_cast<int32_t>(d);
    const int64_t divisor = static_cast<int16_t>(s);
    const int64_t q = wide / divisor;
    const int64_t rem = wide % divisor;
    if (q < -32768 || q > 32767) {
      M68k.CondFlags = kV | kN;
    } else {
      d = (static_cast<uint32_t>(rem) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
      M68k.CondFlags = FlagsNZ<2>(static_cast<uint32_t>(q));
    }
    Charge(DivsCycles(static_cast<int32_t>(dividend), static_cast<int16_t>(s)) + EaCycles(M, 2));
  } else {
    const uint32_t q = d / s;
    const uint32_t rem = d % s;
    if (q > 0xFFFF) {
      M68k.CondFlags = kV | kN;
    } else {
      d = (rem << 16) | q;
      M68k.CondFlags = FlagsNZ<2>(q);
    }
    Charge(DivuCycles(dividend, s) + EaCycles(M, 2));
  }
}

// The decimal instructions as the chip's adder corrects them: the binary sum or difference, a
// correction of 6 in each digit that carried (or borrowed) in binary or exceeds 9, C and X the
// carry out of the corrected byte, V set when the correction turns bit 7 on (ABCD) or off
// (SBCD), N bit 7 of the result, Z only cleared.
uint32_t DecimalAdd(uint32_t d, uint32_t s) {
  const uint32_t x = FlagXSet();
  const uint32_t binary = d + s + x;
  const uint32_t binaryCarries = ((d & s) | (~binary & (d | s))) & 0x88;
  const uint32_t decimalCarries = (((binary + 0x66) ^ binary) & 0x110) >> 1;
  const uint32_t carries = binaryCarries | decimalCarries;
  const uint32_t correction = carries - (carries >> 2);
  const uint32_t r = binary + correction;
  const bool carry = ((binaryCarries | (binary & ~r)) >> 7) & 1;
  const uint32_t result = r & 0xFF;
  const uint8_t f =
      static_cast<uint8_t>(((result & 0x80) ? kN : 0) | (result ? 0 : (M68k.CondFlags & kZ)) |
                           (carry ? kC : 0) | (((~binary & r) & 0x80) ? kV : 0));
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return result;
}

uint32_t DecimalSub(uint32_t d, uint32_t s) {
  const uint32_t x = FlagXSet();
  const uint32_t binary = d - s - x;
  const uint32_t borrows = ((~d & s) | (binary & ~(d ^ s))) & 0x88;
  const uint32_t correction = borrows - (borrows >> 2);
  const uint32_t r = binary - correction;
  const bool borrow = ((borrows | (~binary & r)) >> 7) & 1;
  const uint32_t result = r & 0xFF;
  const uint8_t f =
      static_cast<uint8_t>(((result & 0x80) ? kN : 0) | (result ? 0 : (M68k.CondFlags & kZ)) |
                           (borrow ? kC : 0) | (((binary & ~r) & 0x80) ? kV : 0));
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return result;
}

template <bool Subtract, bool Memory>
void Bcd(uint32_t op) {
  const uint32_t rx = op & 7, ry = (op >> 9) & 7;
  if constexpr (Memory) {
    const uint32_t s = Ea<kPreDec, 1>(rx).Read();
    const Ea<kPreDec, 1> dst(ry);
    const uint32_t d = dst.Read();
    dst.Write(Subtract ? DecimalSub(d, s) : DecimalAdd(d, s));
    Charge(18);
  } else {
    SetD<1>(ry, Subtract ? DecimalSub(D(ry) & 0xFF, D(rx) & 0xFF)
                         : DecimalAdd(D(ry) & 0xFF, D(rx) & 0xFF));
    Charge(6);
  }
}

// NBCD: 0 - operand - X by the decimal subtract.
template <int M>
void Nbcd(uint32_t op) {
  const Ea<M, 1> e(op & 7);
  e.Write(DecimalSub(0, e.Read()));
  Charge(M == kDn ? 6 : 8 + EaCycles(M, 1));
}

// CHK: traps through vector 6 when the register word is negative or above the bound. The chip
// tests the bound first, by the sign of bound - register alone: when that says "not above", the
// test for a negative register takes 2 cycles more. N shows a negative register, Z a zero one.
template <int M>
void Chk(uint32_t op) {
  const int32_t bound = static_cast<int16_t>(Ea<M, 2>(op & 7).Read());
  const int32_t r = static_cast<int16_t>(D((op >> 9) & 7));
  const uint8_t z = r == 0 ? kZ : 0;
  if (r < 0 || r > bound) {
    M68k.CondFlags = r < 0 ? kN : z;
    const bool seenAbove = (static_cast<uint32_t>(bound - r) & 0x8000) != 0;
    TakeException(0x18, CurrentPc(), (r < 0 && !seenAbove ? 40 : 38) + EaCycles(M, 2));
  } else {
    M68k.CondFlags = z;
    Charge(10 + EaCycles(M, 2));
  }
}

// TAS: on memory the byte is tested but not written back (the console's bus does not complete
// the locked write cycle); the chip still spends its read-modify-write cycle, 10 + EA.
template <int M>
void Tas(uint32_t op) {
  if constexpr (M == kDn) {
    uint32_t& d = D(op & 7);
    M68k.CondFlags = FlagsNZ<1>(d);
    d |= 0x80;
    Charge(4);
  } else {
    M68k.CondFlags = FlagsNZ<1>(Ea<M, 1>(op & 7).Read());
    Charge(10 + EaCycles(M, 1));
  }
}

template <int Kind, uint32_t Dynamic, uint32_t Static>
void RegisterBit() {
  ForModes<Dynamic>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      for (uint32_t r = 0; r < 8; ++r)
        Put(0x0100 | (r << 9) | (Kind << 6) | f, &BitOp<Kind, false, M>);
    });
  });
  ForModes<Static>([]<int M>() {
    ForEaFields<M>([](uint32_t f) { Put(0x0800 | (Kind << 6) | f, &BitOp<Kind, true, M>); });
  });
}

}  // namespace

void RegisterBitOps() {
  RegisterBit<kBtst, kData, kData & ~(1u << kImm)>();
  RegisterBit<kBchg, kDataAlterable, kDataAlterable>();
  RegisterBit<kBclr, kDataAlterable, kDataAlterable>();
  RegisterBit<kBset, kDataAlterable, kDataAlterable>();
  ForModes<kData>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      for (uint32_t r = 0; r < 8; ++r) {
        Put(0xC0C0 | (r << 9) | f, &Mul<false, M>);
        Put(0xC1C0 | (r << 9) | f, &Mul<true, M>);
        Put(0x80C0 | (r << 9) | f, &Div<false, M>);
        Put(0x81C0 | (r << 9) | f, &Div<true, M>);
        Put(0x4180 | (r << 9) | f, &Chk<M>);
      }
    });
  });
  ForModes<kDataAlterable>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0x4800 | f, &Nbcd<M>);
      Put(0x4AC0 | f, &Tas<M>);
    });
  });
  for (uint32_t x = 0; x < 8; ++x) {
    for (uint32_t y = 0; y < 8; ++y) {
      const uint32_t base = (x << 9) | y;
      Put(0xC100 | base, &Bcd<false, false>);
      Put(0xC108 | base, &Bcd<false, true>);
      Put(0x8100 | base, &Bcd<true, false>);
      Put(0x8108 | base, &Bcd<true, true>);
    }
  }
}

}  // namespace m68k
