// Helpers shared by the interpreter's prefix groups: memory and stack access, flag tables and
// the arithmetic and logic operations with the flags the real chip produces.
#pragma once

#include <cstdint>

#include "cpuz80/z80.h"

namespace z80 {

constexpr uint8_t C = kZ80FlagC, N = kZ80FlagN, PV = kZ80FlagPV, X = kZ80FlagX, H = kZ80FlagH,
                  Y = kZ80FlagY, Z = kZ80FlagZ, S = kZ80FlagS;
constexpr uint8_t XY = X | Y;

struct FlagTables {
  uint8_t sz[256];   // S, Z and bits 3/5 of a result
  uint8_t szp[256];  // the same plus even parity
  constexpr FlagTables() : sz(), szp() {
    for (int v = 0; v < 256; ++v) {
      uint8_t f = static_cast<uint8_t>((v & (S | XY)) | (v == 0 ? Z : 0));
      sz[v] = f;
      int bits = 0;
      for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
      szp[v] = static_cast<uint8_t>(f | ((bits & 1) ? 0 : PV));
    }
  }
};
inline constexpr FlagTables kFlags{};

inline uint8_t Parity(uint8_t v) {
  return kFlags.szp[v] & PV;
}

// Flag writes go through here so that q follows them.
inline void SetF(Z80Regs& r, uint8_t f) {
  r.f = f;
  r.q = f;
}

inline uint8_t Read8(Z80Context& c, uint16_t a) {
  return c.MemRead8(a);
}
inline void Write8(Z80Context& c, uint16_t a, uint8_t v) {
  c.MemWrite8(v, a);
}
inline uint16_t Read16(Z80Context& c, uint16_t a) {
  return c.MemRead16(a);
}
inline void Write16(Z80Context& c, uint16_t a, uint16_t v) {
  c.MemWrite16(v, a);
}

// Code bytes: opcodes and immediates. Addresses wrap at 0xFFFF.
inline uint8_t FetchByte(Z80Context& c) {
  uint16_t pc = c.Core.pc++;
  uint8_t* page = c.Core.codePage[pc >> 8];
  return page ? page[pc & 0xFF] : c.MemRead8(pc);
}
inline uint8_t FetchOpcode(Z80Context& c) {
  ++c.Core.rCount;
  return FetchByte(c);
}
inline uint16_t FetchWord(Z80Context& c) {
  // Both bytes in one direct page, the common case, from one look-up.
  const uint16_t pc = c.Core.pc;
  const uint8_t* page = c.Core.codePage[pc >> 8];
  if (page && (pc & 0xFF) != 0xFF) {
    c.Core.pc = static_cast<uint16_t>(pc + 2);
    return static_cast<uint16_t>(page[pc & 0xFF] | (page[(pc & 0xFF) + 1] << 8));
  }
  uint8_t lo = FetchByte(c);
  return static_cast<uint16_t>(lo | (FetchByte(c) << 8));
}

inline uint8_t StackRead(Z80Context& c, uint16_t a) {
  uint8_t* page = c.Core.stackPage[a >> 8];
  return page ? page[a & 0xFF] : c.MemRead8(a);
}
inline void StackWrite(Z80Context& c, uint16_t a, uint8_t v) {
  uint8_t* page = c.Core.stackPage[a >> 8];
  if (page)
    page[a & 0xFF] = v;
  else
    c.MemWrite8(v, a);
}
inline void Push(Z80Context& c, uint16_t v) {
  Z80Regs& r = c.Core;
  StackWrite(c, --r.sp, static_cast<uint8_t>(v >> 8));
  StackWrite(c, --r.sp, static_cast<uint8_t>(v));
}
inline uint16_t Pop(Z80Context& c) {
  Z80Regs& r = c.Core;
  uint8_t lo = StackRead(c, r.sp++);
  return static_cast<uint16_t>(lo | (StackRead(c, r.sp++) << 8));
}

inline uint16_t AF(const Z80Regs& r) {
  return static_cast<uint16_t>((r.a << 8) | r.f);
}

// 8-bit arithmetic on A.
inline void Add8(Z80Regs& r, uint8_t v, uint8_t carry) {
  unsigned res = r.a + v + carry;
  uint8_t f =
      static_cast<uint8_t>(kFlags.sz[res & 0xFF] | ((res >> 8) & C) | ((r.a ^ v ^ res) & H) |
                           (((r.a ^ v ^ 0x80) & (r.a ^ res) & 0x80) >> 5));
  r.a = static_cast<uint8_t>(res);
  SetF(r, f);
}
inline uint8_t SubFlags(uint8_t a, uint8_t v, unsigned res) {
  return static_cast<uint8_t>(N | ((res >> 8) & C) | ((a ^ v ^ res) & H) |
                              (((a ^ v) & (a ^ res) & 0x80) >> 5));
}
inline void Sub8(Z80Regs& r, uint8_t v, uint8_t carry) {
  unsigned res = r.a - v - carry;
  uint8_t f = static_cast<uint8_t>(kFlags.sz[res & 0xFF] | SubFlags(r.a, v, res));
  r.a = static_cast<uint8_t>(res);
  SetF(r, f);
}
inline void Cp8(Z80Regs& r, uint8_t v) {
  unsigned res = r.a - v;
  // Bits 3 and 5 come from the operand, not the difference.
  SetF(r, static_cast<uint8_t>((kFlags.sz[res & 0xFF] & ~XY) | (v & XY) | SubFlags(r.a, v, res)));
}
inline void And8(Z80Regs& r, uint8_t v) {
  r.a &= v;
  SetF(r, kFlags.szp[r.a] | H);
}
inline void Xor8(Z80Regs& r, uint8_t v) {
  r.a ^= v;
  SetF(r, kFlags.szp[r.a]);
}
inline void Or8(Z80Regs& r, uint8_t v) {
  r.a |= v;
  SetF(r, kFlags.szp[r.a]);
}
// ALU operation k (ADD ADC SUB SBC AND XOR OR CP) as encoded in bits 3-5 of the opcode.
template <int K>
inline void Alu(Z80Regs& r, uint8_t v) {
  if constexpr (K == 0) Add8(r, v, 0);
  if constexpr (K == 1) Add8(r, v, r.f & C);
  if constexpr (K == 2) Sub8(r, v, 0);
  if constexpr (K == 3) Sub8(r, v, r.f & C);
  if constexpr (K == 4) And8(r, v);
  if constexpr (K == 5) Xor8(r, v);
  if constexpr (K == 6) Or8(r, v);
  if constexpr (K == 7) Cp8(r, v);
}

inline uint8_t Inc8(Z80Regs& r, uint8_t v) {
  uint8_t res = static_cast<uint8_t>(v + 1);
  SetF(r, static_cast<uint8_t>((r.f & C) | kFlags.sz[res] | (res == 0x80 ? PV : 0) |
                               ((res & 0x0F) == 0 ? H : 0)));
  return res;
}
inline uint8_t Dec8(Z80Regs& r, uint8_t v) {
  uint8_t res = static_cast<uint8_t>(v - 1);
  SetF(r, static_cast<uint8_t>((r.f & C) | N | kFlags.sz[res] | (v == 0x80 ? PV : 0) |
                               ((v & 0x0F) == 0 ? H : 0)));
  return res;
}

inline uint16_t Add16(Z80Regs& r, uint16_t a, uint16_t v) {
  unsigned res = a + v;
  r.wz = static_cast<uint16_t>(a + 1);
  SetF(r, static_cast<uint8_t>((r.f & (S | Z | PV)) | ((res >> 16) & C) | ((res >> 8) & XY) |
                               (((a ^ v ^ res) >> 8) & H)));
  return static_cast<uint16_t>(res);
}
inline uint16_t Adc16(Z80Regs& r, uint16_t a, uint16_t v) {
  unsigned res = a + v + (r.f & C);
  r.wz = static_cast<uint16_t>(a + 1);
  SetF(r, static_cast<uint8_t>(((res >> 8) & (S | XY)) | ((res & 0xFFFF) == 0 ? Z : 0) |
                               ((res >> 16) & C) | (((a ^ v ^ res) >> 8) & H) |
                               (((a ^ v ^ 0x8000) & (a ^ res) & 0x8000) >> 13)));
  return static_cast<uint16_t>(res);
}
inline uint16_t Sbc16(Z80Regs& r, uint16_t a, uint16_t v) {
  unsigned res = a - v - (r.f & C);
  r.wz = static_cast<uint16_t>(a + 1);
  SetF(r, static_cast<uint8_t>(N | ((res >> 8) & (S | XY)) | ((res & 0xFFFF) == 0 ? Z : 0) |
                               ((res >> 16) & C) | (((a ^ v ^ res) >> 8) & H) |
                               (((a ^ v) & (a ^ res) & 0x8000) >> 13)));
  return static_cast<uint16_t>(res);
}

// CB-group rotates and shifts, k as in bits 3-5 (RLC RRC RL RR SLA SRA SLL SRL).
inline uint8_t Shift(Z80Regs& r, int k, uint8_t v) {
  uint8_t res, carry;
  switch (k) {
    case 0:
      res = static_cast<uint8_t>((v << 1) | (v >> 7));
      carry = v >> 7;
      break;
    case 1:
      res = static_cast<uint8_t>((v >> 1) | (v << 7));
      carry = v & 1;
      break;
    case 2:
      res = static_cast<uint8_t>((v << 1) | (r.f & C));
      carry = v >> 7;
      break;
    case 3:
      res = static_cast<uint8_t>((v >> 1) | ((r.f & C) << 7));
      carry = v & 1;
      break;
    case 4:
      res = static_cast<uint8_t>(v << 1);
      carry = v >> 7;
      break;
    case 5:
      res = static_cast<uint8_t>((v >> 1) | (v & 0x80));
      carry = v & 1;
      break;
    case 6:
      res = static_cast<uint8_t>((v << 1) | 1);
      carry = v >> 7;
      break;
    default:
      res = static_cast<uint8_t>(v >> 1);
      carry = v & 1;
      break;
  }
  SetF(r, static_cast<uint8_t>(kFlags.szp[res] | carry));
  return res;
}
// BIT n: Z and P/V from the bit, S from bit 7; bits 3/5 come from `xy`, which is the operand
// for a register and MEMPTR's high byte for a memory operand.
inline void Bit(Z80Regs& r, int n, uint8_t v, uint8_t xy) {
  uint8_t f = static_cast<uint8_t>((r.f & C) | H | (xy & XY));
  if (!(v & (1 << n)))
    f |= Z | PV;
  else if (n == 7)
    f |= S;
  SetF(r, f);
}

// Prefix groups, entered after their prefix byte has been fetched; each returns the
// instruction's T-states including the prefix's.
int32_t ExecCb(Z80Context& c);
int32_t ExecEd(Z80Context& c);
int32_t ExecDd(Z80Context& c);
int32_t ExecFd(Z80Context& c);
// DDCB/FDCB: the displacement has been added into `addr` (and MEMPTR).
int32_t ExecIndexCb(Z80Context& c, uint16_t addr);
// One unprefixed opcode that has been fetched already; used by the index groups for opcodes
// the prefix leaves alone.
int32_t ExecMain(Z80Context& c, uint8_t op);
// Called after a branch back (`branch` its opcode) with the budget not yet spent: advances a
// poll or delay loop that starts at PC by the whole passes the budget allows, then runs the
// rest of it up to the instruction that spends the budget or until it falls through
// (z80_loops.cpp). The run ends if the budget is below zero on return.
void SkipLoop(Z80Context& c, int32_t& budget, uint8_t branch);
// At a run's start with PC on `jp $` or `jr $` and no interrupt to be taken in the run: the
// whole run passes there, worked out at once. Returns whether it did (the run is then over).
bool SpinWholeRun(Z80Context& c, int32_t& budget);
// At a run's start with PC anywhere in the kept poll (Z80Context::Poll), the registers as a
// pass leaves them there, its code and byte unchanged and no interrupt to be taken in the run:
// the rest of the pass and the whole passes after it are worked out at once, the run ending on
// the instruction that spends the budget, as the interpreter and SkipLoop would end it. Returns
// whether it did (the run is then over).
bool ResumePoll(Z80Context& c, int32_t& budget);

}  // namespace z80
