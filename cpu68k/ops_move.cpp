// Data movement: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, SWAP and EXT.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

// The word-sized slots for the destination of MOVE: register in bits 11-9, mode in bits 8-6.
constexpr uint32_t DestinationBits(uint32_t field) {
  return ((field & 7) << 9) | ((field >> 3) << 6);
}

// The destination write faults with the whole instruction fetched; the pushed program counter
// lies one word past the start of the destination's extension words. How far the chip has got
// by then depends on the modes:
// - a long move from a register or an immediate to (An) or (An)+ has not set the flags yet; to
//   d16(An), d8(An,Xn) or abs.W it has set N and Z from the high word only. From memory to (An)
//   or (An)+ it has set N and Z from the low word, V and C cleared;
// - a long -(An) destination faults on the low word, 4 cycles later, with the register not yet
//   stepped; a (An)+ destination has not stepped it either;
// - a word -(An) destination has prefetched the next instruction word, which the frame holds, 4
//   cycles later;
// - to abs.L, from a register or an immediate the pushed program counter is one word further;
//   from memory the write comes 4 cycles earlier, and a long move has set N and Z from the low
//   word.
template <int S, int MS, int MD>
[[gnu::noinline, gnu::cold]] void MoveWriteFault(uint32_t reg, uint32_t addr, int cycles,
                                                 uint32_t v, uint8_t oldFlags) {
  const uint32_t start = InstructionAddress();
  const uint32_t words = (RawPc() - start) / 2;
  constexpr bool kRegisterSource = MS == kDn || MS == kAn || MS == kImm;
  if constexpr (S == 4 && kRegisterSource && (MD == kInd || MD == kPostInc)) {
    M68k.CondFlags = oldFlags;
  } else if constexpr (S == 4 &&
                       (MD == kInd || MD == kPostInc || (MD == kAbsL && !kRegisterSource))) {
    M68k.CondFlags = FlagsNZ<2>(v);
  } else if constexpr (S == 4 && kRegisterSource && (MD == kDisp || MD == kIndex || MD == kAbsW)) {
    M68k.CondFlags = static_cast<uint8_t>((oldFlags & (kV | kC)) | FlagsNZ<2>(v >> 16));
  }
  int spent = cycles - (S == 4 ? 12 : 8);
  if constexpr (MD == kPostInc) A(reg) -= S == 1 && reg == 7 ? 2 : S;
  if constexpr (MD == kPreDec && S == 4) {
    A(reg) += 4;
    addr += 2;
    spent += 4;
  }
  uint32_t pushed = start + 2 * (words - ExtensionWords(MD)) + 2;
  if constexpr (MD == kAbsL) {
    if constexpr (kRegisterSource) {
      pushed += 2;
    } else {
      spent -= 4;
    }
  }
  if constexpr (MD == kPreDec && S == 2) {
    AddressError(addr, kFaultData, pushed, spent + 4 + kAddressErrorCycles, M68kPrefetchWord());
  } else {
    AddressError(addr, kFaultData, pushed, spent + kAddressErrorCycles);
  }
}

template <int S, int MS, int MD>
void Move(uint32_t op) {
  const uint32_t v = Ea<MS, S>(op & 7).Read();
  const uint8_t oldFlags = M68k.CondFlags;
  M68k.CondFlags = FlagsNZ<S>(v);
  // A -(An) destination costs what (An) costs: the predecrement overlaps the source fetch.
  constexpr int kDest = MD == kPreDec ? (S == 4 ? 8 : 4) : EaCycles(MD, S);
  constexpr int kCycles = 4 + EaCycles(MS, S) + kDest;
  if constexpr (IsMemoryMode(MD) && S != 1) {
    const uint32_t reg = (op >> 9) & 7;
    const uint32_t addr = EaAddress<MD, S>(reg);
    if (__builtin_expect(addr & 1, 0)) MoveWriteFault<S, MS, MD>(reg, addr, kCycles, v, oldFlags);
    if constexpr (MD == kPreDec && S == 4) {
      // A long move to -(An) writes its low word first, at the higher address.
      M68k.Write16(addr + 2, v & 0xFFFF);
      M68k.Write16(addr, v >> 16);
    } else {
      WriteMem<S>(addr, v);
    }
  } else {
    Ea<MD, S>((op >> 9) & 7).Write(v);
  }
  Charge(kCycles);
}

template <int S, int MS>
void Movea(uint32_t op) {
  const uint32_t v = Ea<MS, S>(op & 7).Read();
  A((op >> 9) & 7) = SignExtend<S>(v);
  Charge(4 + EaCycles(MS, S));
}

void Moveq(uint32_t op) {
  const uint32_t v = SignExtend<1>(op);
  D((op >> 9) & 7) = v;
  M68k.CondFlags = FlagsNZ<4>(v);
  Charge(4);
}

// MOVEM at an odd address faults on its first transfer, before any register or memory changes;
// the pushed program counter lies one word past the instruction's last word.
template <int M>
[[gnu::noinline, gnu::cold]] void MovemFault(uint32_t addr, bool write) {
  AddressError(
      addr,
      (write ? 0 : kFaultRead) | ((M == kPcDisp || M == kPcIndex) ? kFaultProgram : kFaultData),
      CurrentPc() + 2, EaCycles(M == kPostInc || M == kPreDec ? kInd : M, 2) + kAddressErrorCycles);
}

// Registers to memory. For -(An) the mask is reversed (bit 0 is A7) and the registers go to
// falling addresses; the address register is written once at the end, so a -(An) store of the
// register itself stores its value from before the instruction.
// The registers a MOVEM mask names (the bits set, counted in place: the baseline instruction
// set has no population count).
inline uint32_t RegisterCount(uint32_t mask) {
  mask = mask - ((mask >> 1) & 0x5555u);
  mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
  mask = (mask + (mask >> 4)) & 0x0F0Fu;
  return (mask + (mask >> 8)) & 0x1Fu;
}

template <int S, int M>
void MovemStore(uint32_t op) {
  const uint32_t mask = FetchWord();
  const uint32_t reg = op & 7;
  int count = 0;
  if constexpr (M == kPreDec) {
    uint32_t addr = A(reg);
    if (__builtin_expect(addr & 1, 0) && mask != 0) MovemFault<M>(addr - 2, true);
    const uint32_t bytes = S * RegisterCount(mask);
    if (uint16_t* ram = DirectRamRun<S>(addr - bytes, bytes)) {
      // Registers A7 down to D0 at falling addresses: D0 lands lowest.
      uint16_t* at = ram + bytes / 2;
      for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
          const uint32_t v = M68k.Regs[15 - i];
          if constexpr (S == 4) {
            at -= 2;
            at[0] = static_cast<uint16_t>(v >> 16);
            at[1] = static_cast<uint16_t>(v);
          } else {
            *--at = static_cast<uint16_t>(v);
          }
        }
      }
      A(reg) = addr - bytes;
      Charge(8 + static_cast<int>(bytes / S) * (S == 4 ? 8 : 4));
      return;
    }
    for (int i = 0; i < 16; ++i) {
      if (mask & (1u << i)) {
        addr -= S;
        WriteMem<S>(addr, M68k.Regs[15 - i]);
        ++count;
      }
    }
    A(reg) = addr;
    Charge(8 + count * (S == 4 ? 8 : 4));
  } else {
    uint32_t addr = EaAddress<M, S>(reg);
    if (__builtin_expect(addr & 1, 0) && mask != 0) MovemFault<M>(addr, true);
    const uint32_t bytes = S * RegisterCount(mask);
    if (uint16_t* ram = DirectRamRun<S>(addr, bytes)) {
      for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
          const uint32_t v = M68k.Regs[i];
          if constexpr (S == 4) *ram++ = static_cast<uint16_t>(v >> 16);
          *ram++ = static_cast<uint16_t>(v);
        }
      }
      Charge(4 + EaCycles(M, 2) + static_cast<int>(bytes / S) * (S == 4 ? 8 : 4));
      return;
    }
    for (int i = 0; i < 16; ++i) {
      if (mask & (1u << i)) {
        WriteMem<S>(addr, M68k.Regs[i]);
        addr += S;
        ++count;
      }
    }
    Charge(4 + EaCycles(M, 2) + count * (S == 4 ? 8 : 4));
  }
}

// Memory to registers, D0-D7 then A0-A7 at rising addresses; words are sign-extended into the
// whole register, data registers included. (An)+ leaves the register at the final address.
template <int S, int M>
void MovemLoad(uint32_t op) {
  const uint32_t mask = FetchWord();
  const uint32_t reg = op & 7;
  uint32_t addr;
  if constexpr (M == kPostInc) {
    addr = A(reg);
  } else {
    addr = EaAddress<M, S>(reg);
  }
  if (__builtin_expect(addr & 1, 0) && mask != 0) MovemFault<M>(addr, false);
  if constexpr (M != kPcDisp && M != kPcIndex) {
    const uint32_t bytes = S * RegisterCount(mask);
    if (const uint16_t* ram = DirectRamRun<S>(addr, bytes)) {
      for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
          uint32_t v = *ram++;
          if constexpr (S == 4) v = (v << 16) | *ram++;
          M68k.Regs[i] = SignExtend<S>(v);
        }
      }
      if constexpr (M == kPostInc) A(reg) = addr + bytes;
      Charge(8 + EaCycles(M == kPostInc ? kInd : M, 2) +
             static_cast<int>(bytes / S) * (S == 4 ? 8 : 4));
      return;
    }
  }
  int count = 0;
  for (int i = 0; i < 16; ++i) {
    if (mask & (1u << i)) {
      uint32_t v;
      if constexpr (M == kPcDisp || M == kPcIndex) {
        v = FetchMem<S>(addr);
      } else {
        v = ReadMem<S>(addr);
      }
      M68k.Regs[i] = SignExtend<S>(v);
      addr += S;
      ++count;
    }
  }
  if constexpr (M == kPostInc) A(reg) = addr;
  Charge(8 + EaCycles(M == kPostInc ? kInd : M, 2) + count * (S == 4 ? 8 : 4));
}

// MOVEP: the bytes of a register at every other address, high-order byte first.
template <int S, bool ToMemory>
void Movep(uint32_t op) {
  const uint32_t dreg = (op >> 9) & 7;
  uint32_t addr = A(op & 7) + SignExtend<2>(FetchWord());
  if constexpr (ToMemory) {
    const uint32_t v = D(dreg);
    for (int shift = S * 8 - 8; shift >= 0; shift -= 8, addr += 2) M68k.Write8(addr, v >> shift);
  } else {
    uint32_t v = 0;
    for (int i = 0; i < S; ++i, addr += 2) v = (v << 8) | (M68k.Read8(addr) & 0xFF);
    SetD<S>(dreg, v);
  }
  Charge(S == 4 ? 24 : 16);
}

constexpr int ControlCycles(int m) {
  switch (m) {
    case kInd:
      return 4;
    case kDisp:
    case kAbsW:
    case kPcDisp:
      return 8;
    default:
      return 12;  // d8(An,Xn), abs.L, d8(PC,Xn)
  }
}

template <int M>
void Lea(uint32_t op) {
  A((op >> 9) & 7) = EaAddress<M, 4>(op & 7);
  Charge(ControlCycles(M));
}

// The push to an odd A7 faults on its first write, at A7 - 4, after the address is worked out
// (the cycles before the push: ControlCycles less the final prefetch).
template <int M>
void Pea(uint32_t op) {
  const uint32_t addr = EaAddress<M, 4>(op & 7);
  if (__builtin_expect(A(7) & 1, 0))
    AddressError(A(7) - 4, kFaultData, CurrentPc(), ControlCycles(M) - 4 + kAddressErrorCycles);
  A(7) -= 4;
  M68k.Write32(A(7), addr);
  Charge(ControlCycles(M) + 8);
}

template <int Kind>  // 0 Dn,Dn; 1 An,An; 2 Dn,An
void Exg(uint32_t op) {
  uint32_t& x = Kind == 1 ? A((op >> 9) & 7) : D((op >> 9) & 7);
  uint32_t& y = Kind == 0 ? D(op & 7) : A(op & 7);
  const uint32_t t = x;
  x = y;
  y = t;
  Charge(6);
}

void Swap(uint32_t op) {
  uint32_t& d = D(op & 7);
  d = (d >> 16) | (d << 16);
  M68k.CondFlags = FlagsNZ<4>(d);
  Charge(4);
}

void ExtW(uint32_t op) {
  const uint32_t r = op & 7;
  SetD<2>(r, SignExtend<1>(D(r)));
  M68k.CondFlags = FlagsNZ<2>(D(r));
  Charge(4);
}

void ExtL(uint32_t op) {
  const uint32_t r = op & 7;
  D(r) = SignExtend<2>(D(r));
  M68k.CondFlags = FlagsNZ<4>(D(r));
  Charge(4);
}

}  // namespace

void RegisterMoveOps() {
  ForSizes([]<int S>() {
    constexpr uint32_t sizeBits = S == 1 ? 0x1000 : S == 2 ? 0x3000 : 0x2000;
    constexpr uint32_t sources = S == 1 ? kData : kAll;
    ForModes<sources>([]<int MS>() {
      ForModes<kDataAlterable>([]<int MD>() {
        ForEaFields<MS>([](uint32_t src) {
          ForEaFields<MD>([src](uint32_t dst) {
            Put(sizeBits | DestinationBits(dst) | src, &Move<S, MS, MD>);
          });
        });
      });
      if constexpr (S != 1) {
        ForEaFields<MS>([](uint32_t src) {
          for (uint32_t r = 0; r < 8; ++r) Put(sizeBits | (r << 9) | 0x40 | src, &Movea<S, MS>);
        });
      }
    });
  });
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t d = 0; d < 256; ++d) Put(0x7000 | (r << 9) | d, &Moveq);
  }
  constexpr uint32_t kMovemStore = (1u << kInd) | (1u << kPreDec) | (1u << kDisp) | (1u << kIndex) |
                                   (1u << kAbsW) | (1u << kAbsL);
  constexpr uint32_t kMovemLoad = kControl | (1u << kPostInc);
  ForModes<kMovemStore>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0x4880 | f, &MovemStore<2, M>);
      Put(0x48C0 | f, &MovemStore<4, M>);
    });
  });
  ForModes<kMovemLoad>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0x4C80 | f, &MovemLoad<2, M>);
      Put(0x4CC0 | f, &MovemLoad<4, M>);
    });
  });
  for (uint32_t d = 0; d < 8; ++d) {
    for (uint32_t a = 0; a < 8; ++a) {
      const uint32_t base = (d << 9) | a;
      Put(0x0108 | base, &Movep<2, false>);
      Put(0x0148 | base, &Movep<4, false>);
      Put(0x0188 | base, &Movep<2, true>);
      Put(0x01C8 | base, &Movep<4, true>);
      Put(0xC140 | base, &Exg<0>);
      Put(0xC148 | base, &Exg<1>);
      Put(0xC188 | base, &Exg<2>);
    }
  }
  ForModes<kControl>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      for (uint32_t r = 0; r < 8; ++r) Put(0x41C0 | (r << 9) | f, &Lea<M>);
      Put(0x4840 | f, &Pea<M>);
    });
  });
  for (uint32_t r = 0; r < 8; ++r) {
    Put(0x4840 | r, &Swap);
    Put(0x4880 | r, &ExtW);
    Put(0x48C0 | r, &ExtL);
  }
}

}  // namespace m68k
