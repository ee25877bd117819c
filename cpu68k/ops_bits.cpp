// Bit instructions (BTST, BCHG, BCLR, BSET), multiply and divide, the decimal instructions
// (ABCD, SBCD, NBCD), CHK and TAS.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

enum BitKind : int { kBtst, kBchg, kBclr, kBset };

// Only Z is affected: it shows the tested bit's old value, inverted. On a data register the bit
// number is taken modulo 32, on memory (a byte) modulo 8.
template <int Kind, bool Immediate, int M>
void BitOp(uint32_t op) {
  const uint32_t number = Immediate ? FetchWord() : D((op >> 9) & 7);
  if constexpr (M == kDn) {
    uint32_t& d = D(op & 7);
    const uint32_t mask = 1u << (number & 31);
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & ~kZ) | ((d & mask) ? 0 : kZ));
    if constexpr (Kind == kBchg) d ^= mask;
    if constexpr (Kind == kBclr) d &= ~mask;
    if constexpr (Kind == kBset) d |= mask;
    constexpr int kRegisterCost = Kind == kBtst ? 6 : Kind == kBclr ? 10 : 8;
    Charge(kRegisterCost + (Immediate ? 4 : 0));
  } else {
    const Ea<M, 1> e(op & 7);
    const uint32_t v = e.Read();
    const uint32_t mask = 1u << (number & 7);
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & ~kZ) | ((v & mask) ? 0 : kZ));
    if constexpr (Kind == kBchg) e.Write(v ^ mask);
    if constexpr (Kind == kBclr) e.Write(v & ~mask);
    if constexpr (Kind == kBset) e.Write(v | mask);
    constexpr int kMemoryCost = Kind == kBtst ? 4 : 8;
    Charge(kMemoryCost + (Immediate ? 4 : 0) + EaCycles(M, 1));
  }
}

// MULU and MULS: one host multiply, so a fixed cost whatever the operands.
template <bool Signed, int M>
void Mul(uint32_t op) {
  const uint32_t s = Ea<M, 2>(op & 7).Read();
  uint32_t& d = D((op >> 9) & 7);
  uint32_t r;
  if constexpr (Signed) {
    r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)) *
                              static_cast<int16_t>(s));
  } else {
    r = (d & 0xFFFF) * s;
  }
  d = r;
  M68k.CondFlags = FlagsNZ<4>(r);
  Charge(54 + EaCycles(M, 2));
}

// DIVU and DIVS: a zero divisor traps without touching the register or the flags; a quotient
// that does not fit in 16 bits sets V and leaves the rest alone. Fixed costs.
template <bool Signed, int M>
void Div(uint32_t op) {
  const uint32_t s = Ea<M, 2>(op & 7).Read();
  uint32_t& d = D((op >> 9) & 7);
  if (s == 0) {
    TakeException(0x14, RawPc());
    Charge((Signed ? 196 : 178) + EaCycles(M, 2));
    return;
  }
  if constexpr (Signed) {
    const int64_t dividend = static_cast<int32_t>(d);
    const int64_t divisor = static_cast<int16_t>(s);
    const int64_t q = dividend / divisor;
    const int64_t rem = dividend % divisor;
    if (q < -32768 || q > 32767) {
      M68k.CondFlags |= kV;
    } else {
      d = (static_cast<uint32_t>(rem) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
      M68k.CondFlags = FlagsNZ<2>(static_cast<uint32_t>(q));
    }
    Charge(158 + EaCycles(M, 2));
  } else {
    const uint32_t q = d / s;
    const uint32_t rem = d % s;
    if (q > 0xFFFF) {
      M68k.CondFlags |= kV;
    } else {
      d = (rem << 16) | q;
      M68k.CondFlags = FlagsNZ<2>(q);
    }
    Charge(140 + EaCycles(M, 2));
  }
}

// Decimal add: the binary sum corrected digit by digit, the high digit (and the carry) decided
// on the binary sum, as the chip's correction does. C and X the decimal carry, Z only cleared, N
// and V both bit 7 of the result.
uint32_t DecimalAdd(uint32_t d, uint32_t s) {
  const uint32_t x = FlagXSet();
  const uint32_t binary = d + s + x;
  uint32_t r = binary;
  if ((d & 0x0F) + (s & 0x0F) + x > 9) r += 6;
  const bool carry = binary > 0x99;
  if (carry) r += 0x60;
  r &= 0xFF;
  const uint8_t n = (r & 0x80) ? (kN | kV) : 0;
  const uint8_t f = static_cast<uint8_t>(n | (r ? 0 : (M68k.CondFlags & kZ)) | (carry ? kC : 0));
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return r;
}

// Decimal subtract: C, X and N the decimal borrow, V cleared, Z only cleared.
uint32_t DecimalSub(uint32_t d, uint32_t s) {
  const uint32_t x = FlagXSet();
  const int lo = static_cast<int>(d & 0x0F) - static_cast<int>(s & 0x0F) - static_cast<int>(x);
  const int binary = static_cast<int>(d) - static_cast<int>(s) - static_cast<int>(x);
  int r = binary;
  if (lo < 0) r -= 6;
  // The high digit is corrected on a binary borrow; the low digit's correction can borrow out of
  // the byte as well, which sets C without a high correction.
  const bool borrow = r < 0;
  if (binary < 0) r -= 0x60;
  const uint32_t result = static_cast<uint32_t>(r) & 0xFF;
  const uint8_t f =
      static_cast<uint8_t>((borrow ? (kC | kN) : 0) | (result ? 0 : (M68k.CondFlags & kZ)));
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

// NBCD: 0 - operand - X in decimal, by this core's rule: an operand that sums with X to zero is
// left unwritten with N set; otherwise 0x9A - operand - X with the low digit adjusted.
template <int M>
void Nbcd(uint32_t op) {
  const Ea<M, 1> e(op & 7);
  const uint32_t v = e.Read();
  const uint32_t x = FlagXSet();
  if (((v + x) & 0xFF) == 0) {
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & kZ) | kN);
    M68k.FlagX = 0;
  } else {
    const uint32_t t = (0x9A - v - x) & 0xFF;
    uint32_t r = t;
    if ((r & 0x0F) == 0x0A) r = (r & 0xF0) + 0x10;
    r &= 0xFF;
    const bool n = t & 0x80;
    const bool overflow = !n && (r & 0x80);
    const uint8_t f = static_cast<uint8_t>((n ? kN : 0) | (r ? 0 : (M68k.CondFlags & kZ)) | kC |
                                           (overflow ? kV : 0));
    M68k.CondFlags = f;
    M68k.FlagX = f;
    e.Write(r);
  }
  Charge(M == kDn ? 6 : 8 + EaCycles(M, 1));
}

// CHK: traps through vector 6 when the register word is negative or above the bound.
template <int M>
void Chk(uint32_t op) {
  const int32_t bound = static_cast<int16_t>(Ea<M, 2>(op & 7).Read());
  const int32_t r = static_cast<int16_t>(D((op >> 9) & 7));
  const uint8_t z = r == 0 ? kZ : 0;
  if (r < 0 || r > bound) {
    M68k.CondFlags = r < 0 ? kN : z;
    TakeException(0x18, RawPc());
    Charge(50 + EaCycles(M, 2));
  } else {
    M68k.CondFlags = static_cast<uint8_t>((M68k.CondFlags & kN) | z);
    Charge(10 + EaCycles(M, 2));
  }
}

// TAS: on memory the byte is tested but not written back (the console's bus does not complete
// the locked write cycle), at a cost of 14 + EA.
template <int M>
void Tas(uint32_t op) {
  if constexpr (M == kDn) {
    uint32_t& d = D(op & 7);
    M68k.CondFlags = FlagsNZ<1>(d);
    d |= 0x80;
    Charge(4);
  } else {
    M68k.CondFlags = FlagsNZ<1>(Ea<M, 1>(op & 7).Read());
    Charge(14 + EaCycles(M, 1));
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
