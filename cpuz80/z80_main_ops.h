// The unprefixed instruction set, written once for HL and reused by the DD and FD groups,
// where HL becomes IX or IY, H and L their halves and (HL) becomes (IX+d).
#pragma once

#include "cpuz80/z80_internal.h"

namespace z80 {

// Idx: 0 for HL, 1 for IX, 2 for IY.
template <int Idx>
inline Z80Pair& IndexPair(Z80Regs& r) {
  if constexpr (Idx == 0) return r.hl;
  if constexpr (Idx == 1) return r.ix;
  if constexpr (Idx == 2) return r.iy;
}

// Register r[I] in opcode order B C D E H L - A; H and L follow the index prefix.
template <int I, int Idx>
inline uint8_t& Reg(Z80Regs& r) {
  // Index 6 encodes the memory operand in the opcode's register field, so callers must send it
  // through MemOperand instead.
  static_assert(I != 6);
  if constexpr (I == 0) return r.bc.b.h;
  if constexpr (I == 1) return r.bc.b.l;
  if constexpr (I == 2) return r.de.b.h;
  if constexpr (I == 3) return r.de.b.l;
  // Returning a reference into the pair lets a write to one half show at once in the 16-bit
  // register.
  if constexpr (I == 4) return IndexPair<Idx>(r).b.h;
  if constexpr (I == 5) return IndexPair<Idx>(r).b.l;
  if constexpr (I == 7) return r.a;
}

// Register pair rp[P]: BC DE HL SP.
template <int P, int Idx>
inline uint16_t& Rp(Z80Regs& r) {
  if constexpr (P == 0) return r.bc.w;
  if constexpr (P == 1) return r.de.w;
  if constexpr (P == 2) return IndexPair<Idx>(r).w;
  // Index 3 means SP here. PUSH and POP use it for AF, so they handle that case before coming to
  // this table.
  if constexpr (P == 3) return r.sp;
}

// LD (a),A (Q 0) or LD A,(a) (Q 1): MEMPTR takes a + 1, and after a store A in its high byte.
template <int Q>
inline void AccumulatorAt(Z80Context& c, uint16_t a) {
  Z80Regs& r = c.Core;
  if constexpr (Q == 0) {
    Write8(c, a, r.a);
    // The low byte wraps without a carry into the high one: storing A = 0x12 at 0x40FF leaves
    // 0x1200, while the load below leaves 0x4100.
    r.wz = static_cast<uint16_t>((r.a << 8) | ((a + 1) & 0xFF));
  } else {
    r.a = Read8(c, a);
    r.wz = static_cast<uint16_t>(a + 1);
  }
}

// Condition cc[K]: NZ Z NC C PO PE P M.
template <int K>
inline bool Cond(uint8_t f) {
  if constexpr (K == 0) return !(f & Z);
  if constexpr (K == 1) return f & Z;
  if constexpr (K == 2) return !(f & C);
  if constexpr (K == 3) return f & C;
  if constexpr (K == 4) return !(f & PV);
  if constexpr (K == 5) return f & PV;
  if constexpr (K == 6) return !(f & S);
  if constexpr (K == 7) return f & S;
}

// The memory operand: (HL), or (IX+d) with the displacement fetched here and MEMPTR set.
template <int Idx>
inline uint16_t MemOperand(Z80Context& c) {
  if constexpr (Idx == 0) {
    return c.Core.hl.w;
  } else {
    // This moves PC past the displacement, so it must run exactly once per instruction and before
    // any immediate is fetched. The byte is signed and the sum wraps at 16 bits: IX = 0x0001 with
    // 0xFE (-2) gives 0xFFFF.
    int8_t d = static_cast<int8_t>(FetchByte(c));
    uint16_t a = static_cast<uint16_t>(IndexPair<Idx>(c.Core).w + d);
    c.Core.wz = a;
    return a;
  }
}
// Extra T-states of an (IX+d) operand over (HL): the displacement fetch and the address add.
template <int Idx>
inline constexpr int32_t kIndexExtra = Idx == 0 ? 0 : 8;

// Runs one opcode whose byte is already fetched and returns its T-states. Op and Idx are
// compile-time constants, so each instance keeps only its own branch. IndexOp adds the 4 T-states
// of a DD or FD prefix.
template <int Op, int Idx>
inline int32_t Main(Z80Context& c) {
  Z80Regs& r = c.Core;
  // Splits the opcode into its bit fields. For example 0xCE gives x = 3, y = 1, z = 6, which is
  // ADC A,n: ALU operation 1 on an immediate.
  constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;

  // HALT occupies the slot that would be LD (HL),(HL), so it has to be tested before the x == 1
  // loads, where Reg would reject index 6.
  if constexpr (Op == 0x76) {
    // HALT: PC has passed it already; the halted flag stops the run until an interrupt.
    c.IntFlags |= 4;
    return 4;
  } else if constexpr (x == 1) {
    if constexpr (z == 6) {
      uint16_t a = MemOperand<Idx>(c);
      Reg<y, 0>(r) = Read8(c, a);  // LD H,(IX+d) loads the real H
      // For (IX+d) this is 7 + 8 = 15, and the prefix's 4 brings it to 19.
      return 7 + kIndexExtra<Idx>;
    } else if constexpr (y == 6) {
      uint16_t a = MemOperand<Idx>(c);
      // Index 0 again: with a memory operand present, H and L stay the real ones, so only the
      // address is indexed.
      Write8(c, a, Reg<z, 0>(r));
      return 7 + kIndexExtra<Idx>;
    } else {
      Reg<y, Idx>(r) = Reg<z, Idx>(r);
      return 4;
    }
  } else if constexpr (x == 2) {
    if constexpr (z == 6) {
      Alu<y>(r, Read8(c, MemOperand<Idx>(c)));
      return 7 + kIndexExtra<Idx>;
    } else {
      Alu<y>(r, Reg<z, Idx>(r));
      return 4;
    }
  } else if constexpr (x == 0) {
    if constexpr (z == 0) {
      if constexpr (y == 0) {
        return 4;
      } else if constexpr (y == 1) {
        uint16_t t = AF(r);
        r.a = static_cast<uint8_t>(r.af2 >> 8);
        // F is swapped in directly rather than through SetF, so q does not follow it.
        r.f = static_cast<uint8_t>(r.af2);
        r.af2 = t;
        return 4;
      } else if constexpr (y == 2) {
        // The displacement is fetched before the test, so PC is past the instruction either way
        // and the jump counts from there: 0xFE (-2) lands on the DJNZ itself. B = 0 wraps to 255
        // and so gives 256 passes.
        int8_t d = static_cast<int8_t>(FetchByte(c));
        if (--r.bc.b.h) {
          r.pc = static_cast<uint16_t>(r.pc + d);
          r.wz = r.pc;
          return 13;
        }
        return 8;
      } else if constexpr (y == 3) {
        int8_t d = static_cast<int8_t>(FetchByte(c));
        r.pc = static_cast<uint16_t>(r.pc + d);
        r.wz = r.pc;
        return 12;
      } else {
        int8_t d = static_cast<int8_t>(FetchByte(c));
        // Only NZ, Z, NC and C exist for JR: y runs from 4 to 7 and maps to conditions 0 to 3.
        if (Cond<y - 4>(r.f)) {
          r.pc = static_cast<uint16_t>(r.pc + d);
          r.wz = r.pc;
          return 12;
        }
        return 7;
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        Rp<p, Idx>(r) = FetchWord(c);
        return 10;
      } else {
        uint16_t& dst = IndexPair<Idx>(r).w;
        // With a prefix, pair 2 is the index register too, so DD 29 adds IX to itself.
        dst = Add16(r, dst, Rp<p, Idx>(r));
        return 11;
      }
    } else if constexpr (z == 2) {
      if constexpr (p == 0 || p == 1) {
        uint16_t a = p == 0 ? r.bc.w : r.de.w;
        AccumulatorAt<q>(c, a);
        return 7;
      } else if constexpr (p == 2) {
        uint16_t a = FetchWord(c);
        if constexpr (q == 0)
          Write16(c, a, IndexPair<Idx>(r).w);
        else
          IndexPair<Idx>(r).w = Read16(c, a);
        r.wz = static_cast<uint16_t>(a + 1);
        return 16;
      } else {
        uint16_t a = FetchWord(c);
        AccumulatorAt<q>(c, a);
        return 13;
      }
    } else if constexpr (z == 3) {
      // No flags change here, which is why 16-bit countdown loops test the pair with LD A and OR,
      // the form SkipDelay recognises.
      if constexpr (q == 0)
        ++Rp<p, Idx>(r);
      else
        --Rp<p, Idx>(r);
      return 6;
    } else if constexpr (z == 4 || z == 5) {
      if constexpr (y == 6) {
        // The address is kept for both the read and the write back, since a second MemOperand call
        // would fetch another byte as the displacement.
        uint16_t a = MemOperand<Idx>(c);
        uint8_t v = Read8(c, a);
        Write8(c, a, z == 4 ? Inc8(r, v) : Dec8(r, v));
        return 11 + kIndexExtra<Idx>;
      } else {
        uint8_t& reg = Reg<y, Idx>(r);
        reg = z == 4 ? Inc8(r, reg) : Dec8(r, reg);
        return 4;
      }
    } else if constexpr (z == 6) {
      if constexpr (y == 6) {
        // In the indexed form the displacement comes before the immediate, so the address must be
        // worked out first.
        uint16_t a = MemOperand<Idx>(c);
        Write8(c, a, FetchByte(c));
        // Not 10 + kIndexExtra: the chip overlaps the address add with the fetch of the immediate,
        // for 19 with the prefix.
        return Idx == 0 ? 10 : 15;
      } else {
        Reg<y, Idx>(r) = FetchByte(c);
        return 7;
      }
    } else {
      uint8_t a = r.a, f = r.f;
      constexpr uint8_t keep = S | Z | PV;
      if constexpr (y == 0) {  // RLCA
        r.a = static_cast<uint8_t>((a << 1) | (a >> 7));
        // The old bit 7 is now bit 0, so C can be read from the result: 0x81 becomes 0x03 with
        // carry set.
        SetF(r, static_cast<uint8_t>((f & keep) | (r.a & (XY | C))));
      } else if constexpr (y == 1) {  // RRCA
        r.a = static_cast<uint8_t>((a >> 1) | (a << 7));
        SetF(r, static_cast<uint8_t>((f & keep) | (r.a & XY) | (a & C)));
      } else if constexpr (y == 2) {  // RLA
        r.a = static_cast<uint8_t>((a << 1) | (f & C));
        SetF(r, static_cast<uint8_t>((f & keep) | (r.a & XY) | (a >> 7)));
      } else if constexpr (y == 3) {  // RRA
        // The shift of F needs no mask, because only its bit 0, the old carry, stays inside the
        // byte.
        r.a = static_cast<uint8_t>((a >> 1) | (f << 7));
        SetF(r, static_cast<uint8_t>((f & keep) | (r.a & XY) | (a & C)));
      } else if constexpr (y == 4) {  // DAA
        uint8_t adjust = 0, carry = f & C;
        if ((f & H) || (a & 0x0F) > 9) adjust |= 0x06;
        // Both tests look at A before any correction. After 0x99 + 0x01 = 0x9A the adjustment is
        // 0x66, giving 0x00 with carry. A carry already set is kept.
        if (carry || a > 0x99) {
          adjust |= 0x60;
          carry = C;
        }
        uint8_t half;
        if (f & N) {
          // After a subtraction H survives only if taking off 6 borrows again: 0x42 - 0x15 = 0x2D
          // with H set corrects to 0x27 and clears H.
          half = ((f & H) && (a & 0x0F) < 6) ? H : 0;
          r.a = static_cast<uint8_t>(a - adjust);
        } else {
          half = (a & 0x0F) > 9 ? H : 0;
          r.a = static_cast<uint8_t>(a + adjust);
        }
        SetF(r, static_cast<uint8_t>(kFlags.szp[r.a] | (f & N) | carry | half));
      } else if constexpr (y == 5) {  // CPL
        r.a = static_cast<uint8_t>(~a);
        SetF(r, static_cast<uint8_t>((f & (keep | C)) | H | N | (r.a & XY)));
      } else if constexpr (y ==
                           6) {  // SCF: bits 3/5 from A, merged with F unless F was just written
        // If the previous instruction set the flags, qPrev equals F, the XOR is zero and bits 3/5
        // come from A alone. If it did not, qPrev is 0 and F's bits are ORed in.
        SetF(r, static_cast<uint8_t>((f & keep) | C | (((r.qPrev ^ f) | a) & XY)));
      } else {  // CCF
        // H receives the old carry and C its inverse.
        SetF(r, static_cast<uint8_t>((f & keep) | ((f & C) ? H : C) | (((r.qPrev ^ f) | a) & XY)));
      }
      return 4;
    }
  } else {
    if constexpr (z == 0) {
      if (Cond<y>(r.f)) {
        r.pc = Pop(c);
        r.wz = r.pc;
        return 11;
      }
      return 5;
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        uint16_t v = Pop(c);
        if constexpr (p == 3) {
          r.a = static_cast<uint8_t>(v >> 8);
          r.f = static_cast<uint8_t>(v);
        } else {
          Rp<p, Idx>(r) = v;
        }
        return 10;
      } else if constexpr (p == 0) {
        r.pc = Pop(c);
        r.wz = r.pc;
        return 10;
      } else if constexpr (p == 1) {  // EXX
        uint16_t t = r.bc.w;
        r.bc.w = r.bc2;
        r.bc2 = t;
        t = r.de.w;
        r.de.w = r.de2;
        r.de2 = t;
        t = r.hl.w;
        r.hl.w = r.hl2;
        r.hl2 = t;
        return 4;
      } else if constexpr (p == 2) {
        // Despite the usual (HL) notation, no memory is read: PC takes the register's value.
        r.pc = IndexPair<Idx>(r).w;
        return 4;
      } else {
        r.sp = IndexPair<Idx>(r).w;
        return 6;
      }
    } else if constexpr (z == 2) {
      uint16_t a = FetchWord(c);
      // MEMPTR takes the target even when the jump is not taken, unlike JR.
      r.wz = a;
      if (Cond<y>(r.f)) r.pc = a;
      return 10;
    } else if constexpr (z == 3) {
      if constexpr (y == 0) {
        r.pc = FetchWord(c);
        r.wz = r.pc;
        return 10;
      } else if constexpr (y == 1) {
        // The count returned already includes the prefix, so nothing is added. The indexed form
        // never gets here, as IndexOp handles 0xCB itself.
        return ExecCb(c);
      } else if constexpr (y == 2) {  // OUT (n),A
        uint8_t n = FetchByte(c);
        c.PortWrite(static_cast<uint16_t>((r.a << 8) | n), r.a);
        r.wz = static_cast<uint16_t>((r.a << 8) | ((n + 1) & 0xFF));
        return 11;
      } else if constexpr (y == 3) {  // IN A,(n)
        uint16_t port = static_cast<uint16_t>((r.a << 8) | FetchByte(c));
        r.a = c.PortRead(port);
        // Here the carry does reach the high byte, unlike OUT: A = 0x12 and n = 0xFF leave 0x1300,
        // where OUT leaves 0x1200. The port is saved first because the read replaces A.
        r.wz = static_cast<uint16_t>(port + 1);
        return 11;
      } else if constexpr (y == 4) {  // EX (SP),HL
        // Both stack bytes are read before either is overwritten. SP itself does not move.
        uint16_t v = static_cast<uint16_t>(StackRead(c, r.sp) | (StackRead(c, r.sp + 1) << 8));
        uint16_t& hl = IndexPair<Idx>(r).w;
        StackWrite(c, static_cast<uint16_t>(r.sp + 1), static_cast<uint8_t>(hl >> 8));
        StackWrite(c, r.sp, static_cast<uint8_t>(hl));
        hl = v;
        r.wz = v;
        return 19;
      } else if constexpr (y == 5) {  // EX DE,HL: never indexed
        uint16_t t = r.de.w;
        r.de.w = r.hl.w;
        r.hl.w = t;
        return 4;
      } else if constexpr (y == 6) {
        c.IntFlags &= ~3;
        return 4;
      } else {
        c.IntFlags |= 3;
        // The Z80 accepts no maskable interrupt until the instruction after EI has run. This marks
        // that an EI was executed, and SkipLoop skips nothing while it is set.
        r.ei = 1;
        return 4;
      }
    } else if constexpr (z == 4) {
      // Fetching the target first leaves PC on the next instruction, which is the return address
      // pushed below.
      uint16_t a = FetchWord(c);
      r.wz = a;
      if (Cond<y>(r.f)) {
        Push(c, r.pc);
        r.pc = a;
        return 17;
      }
      return 10;
    } else if constexpr (z == 5) {
      if constexpr (q == 0) {
        Push(c, p == 3 ? AF(r) : Rp<p, Idx>(r));
        return 11;
      } else if constexpr (p == 0) {
        uint16_t a = FetchWord(c);
        Push(c, r.pc);
        r.pc = a;
        r.wz = a;
        return 17;
      } else if constexpr (p == 1) {
        return ExecDd(c);
      } else if constexpr (p == 2) {
        return ExecEd(c);
      } else {
        return ExecFd(c);
      }
    } else if constexpr (z == 6) {
      Alu<y>(r, FetchByte(c));
      return 7;
    } else {
      Push(c, r.pc);
      // The target is encoded in the opcode: 0xFF has y = 7 and goes to 0x0038.
      r.pc = y * 8;
      r.wz = r.pc;
      return 11;
    }
  }
}

#define Z80_CASES_4(b, F) F((b)) F((b) + 1) F((b) + 2) F((b) + 3)
#define Z80_CASES_16(b, F) \
  Z80_CASES_4((b), F) Z80_CASES_4((b) + 4, F) Z80_CASES_4((b) + 8, F) Z80_CASES_4((b) + 12, F)
#define Z80_CASES_64(b, F) \
  Z80_CASES_16((b), F) Z80_CASES_16((b) + 16, F) Z80_CASES_16((b) + 32, F) Z80_CASES_16((b) + 48, F)
// Applies F once to each value from 0 to 255. The arguments are constant expressions such as (b) +
// 1, usable as case labels and template arguments, so F should parenthesise its parameter.
#define Z80_CASES_256(F) \
  Z80_CASES_64(0x00, F) Z80_CASES_64(0x40, F) Z80_CASES_64(0x80, F) Z80_CASES_64(0xC0, F)

}  // namespace z80
