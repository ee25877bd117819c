// Shifts and rotates: ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR on registers and on memory words.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

enum ShiftType : int { kAs, kLs, kRox, kRo };

// Shifts v (size S) by n (0-63) and sets the condition codes. With n = 0, C is cleared (ROXL and
// ROXR copy X into it) and X is unchanged; otherwise X takes the last bit shifted out, except for
// ROL and ROR. Only ASL sets V: when the top bit changes at any time during the shift.
template <int T, bool Left, int S>
uint32_t Shift(uint32_t v, uint32_t n) {
  constexpr uint32_t kBits = S * 8;
  constexpr uint32_t kMaskS = kMask<S>;
  v &= kMaskS;
  uint32_t r = v;
  bool c = false, overflow = false;
  bool setX = T != kRo;
  if (n == 0) {
    setX = false;
    c = T == kRox && FlagXSet();
  } else if constexpr (T == kAs || T == kLs) {
    if constexpr (Left) {
      r = n < kBits ? static_cast<uint32_t>((static_cast<uint64_t>(v) << n) & kMaskS) : 0;
      c = n <= kBits && ((v >> (kBits - n)) & 1);
      if constexpr (T == kAs) {
        if (n >= kBits) {
          overflow = v != 0;
        } else {
          const uint32_t top = v >> (kBits - n - 1);  // the n + 1 bits that pass the top
          overflow = top != 0 && top != static_cast<uint32_t>((uint64_t{1} << (n + 1)) - 1);
        }
      }
    } else if constexpr (T == kAs) {
      const bool negative = v & kMsb<S>;
      if (n < kBits) {
        const uint32_t extended = negative ? (v | ~kMaskS) : v;
        r = static_cast<uint32_t>(static_cast<int32_t>(extended) >> n) & kMaskS;
        c = (v >> (n - 1)) & 1;
      } else {
        r = negative ? kMaskS : 0;
        c = negative;
      }
    } else {
      r = n < kBits ? v >> n : 0;
      c = n <= kBits && ((v >> (n - 1)) & 1);
    }
  } else if constexpr (T == kRo) {
    const uint32_t k = n % kBits;
    if (k != 0) {
      r = Left ? ((v << k) | (v >> (kBits - k))) : ((v >> k) | (v << (kBits - k)));
      r &= kMaskS;
    }
    c = Left ? (r & 1) : ((r >> (kBits - 1)) & 1);
  } else {  // ROXL, ROXR: a rotate through X over kBits + 1 bits
    constexpr uint32_t kWidth = kBits + 1;
    constexpr uint64_t kWideMask = (uint64_t{1} << kWidth) - 1;
    const uint32_t k = n % kWidth;
    uint64_t wide = (static_cast<uint64_t>(FlagXSet()) << kBits) | v;
    if (k != 0) {
      wide = Left ? ((wide << k) | (wide >> (kWidth - k))) : ((wide >> k) | (wide << (kWidth - k)));
      wide &= kWideMask;
    }
    r = static_cast<uint32_t>(wide) & kMaskS;
    c = (wide >> kBits) & 1;
  }
  const uint8_t f = FlagsNZ<S>(r) | (c ? kC : 0) | (overflow ? kV : 0);
  M68k.CondFlags = f;
  if (setX) M68k.FlagX = f;
  return r;
}

template <int T, bool Left, int S, bool RegisterCount>
void ShiftRegister(uint32_t op) {
  const uint32_t n = RegisterCount ? (D((op >> 9) & 7) & 63) : ((((op >> 9) - 1) & 7) + 1);
  const uint32_t reg = op & 7;
  SetD<S>(reg, Shift<T, Left, S>(D(reg), n));
  Charge((S == 4 ? 8 : 6) + 2 * static_cast<int>(n));
}

template <int T, bool Left, int M>
void ShiftMemory(uint32_t op) {
  const Ea<M, 2> e(op & 7);
  e.Write(Shift<T, Left, 2>(e.Read(), 1));
  Charge(8 + EaCycles(M, 2));
}

template <int T, bool Left>
void RegisterType() {
  ForSizes([]<int S>() {
    for (uint32_t c = 0; c < 8; ++c) {
      for (uint32_t r = 0; r < 8; ++r) {
        const uint32_t base = 0xE000 | (c << 9) | (Left ? 0x100 : 0) | (SizeField(S) << 6) |
                              (static_cast<uint32_t>(T) << 3) | r;
        Put(base, &ShiftRegister<T, Left, S, false>);
        Put(base | 0x20, &ShiftRegister<T, Left, S, true>);
      }
    }
  });
  ForModes<kMemoryAlterable>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0xE0C0 | (static_cast<uint32_t>(T) << 9) | (Left ? 0x100 : 0) | f,
          &ShiftMemory<T, Left, M>);
    });
  });
}

}  // namespace

void RegisterShiftOps() {
  ForIndex<4>([]<int T>() {
    RegisterType<T, false>();
    RegisterType<T, true>();
  });
}

}  // namespace m68k
