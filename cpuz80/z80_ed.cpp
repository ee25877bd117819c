// The ED group: port I/O on (C), 16-bit arithmetic with carry, the I and R registers,
// interrupt modes and returns, RLD/RRD and the block transfer, compare and I/O instructions.
#include "cpuz80/z80_internal.h"
#include "cpuz80/z80_main_ops.h"

namespace z80 {

namespace {

inline uint8_t& RegByIndex(Z80Regs& r, int i, uint8_t& scratch) {
  switch (i) {
    case 0:
      return r.bc.b.h;
    case 1:
      return r.bc.b.l;
    case 2:
      return r.de.b.h;
    case 3:
      return r.de.b.l;
    case 4:
      return r.hl.b.h;
    case 5:
      return r.hl.b.l;
    case 7:
      return r.a;
    default:
      return scratch;
  }
}

inline uint16_t& RpByIndex(Z80Regs& r, int p) {
  switch (p) {
    case 0:
      return r.bc.w;
    case 1:
      return r.de.w;
    case 2:
      return r.hl.w;
    default:
      return r.sp;
  }
}

// A block instruction that repeats moves PC back onto itself; during those extra 5 T-states
// the chip puts PC's high byte on bits 3 and 5 of F.
inline void RepeatStep(Z80Regs& r) {
  r.pc = static_cast<uint16_t>(r.pc - 2);
  r.wz = static_cast<uint16_t>(r.pc + 1);
  r.f = static_cast<uint8_t>((r.f & ~XY) | ((r.pc >> 8) & XY));
  r.q = r.f;
}

int32_t BlockLoad(Z80Context& c, int dir, bool repeat) {
  Z80Regs& r = c.Core;
  uint8_t v = Read8(c, r.hl.w);
  Write8(c, r.de.w, v);
  r.hl.w = static_cast<uint16_t>(r.hl.w + dir);
  r.de.w = static_cast<uint16_t>(r.de.w + dir);
  --r.bc.w;
  uint8_t n = static_cast<uint8_t>(v + r.a);
  SetF(r, static_cast<uint8_t>((r.f & (S | Z | C)) | (r.bc.w ? PV : 0) | (n & X) | ((n << 4) & Y)));
  if (repeat && r.bc.w) {
    RepeatStep(r);
    return 21;
  }
  return 16;
}

int32_t BlockCompare(Z80Context& c, int dir, bool repeat) {
  Z80Regs& r = c.Core;
  uint8_t v = Read8(c, r.hl.w);
  uint8_t res = static_cast<uint8_t>(r.a - v);
  r.hl.w = static_cast<uint16_t>(r.hl.w + dir);
  --r.bc.w;
  r.wz = static_cast<uint16_t>(r.wz + dir);
  uint8_t half = (r.a ^ v ^ res) & H;
  uint8_t n = static_cast<uint8_t>(res - (half ? 1 : 0));
  SetF(r, static_cast<uint8_t>((r.f & C) | N | (kFlags.sz[res] & (S | Z)) | half |
                               (r.bc.w ? PV : 0) | (n & X) | ((n << 4) & Y)));
  if (repeat && r.bc.w && res) {
    RepeatStep(r);
    return 21;
  }
  return 16;
}

// Flags of INI/IND/OUTI/OUTD from the byte moved and k, the sum the chip forms with it.
void BlockIoFlags(Z80Regs& r, uint8_t v, unsigned k, bool repeating) {
  uint8_t b = r.bc.b.h;
  uint8_t f = static_cast<uint8_t>(kFlags.sz[b] | ((v & 0x80) ? N : 0) | (k > 255 ? (H | C) : 0));
  uint8_t pv = Parity(static_cast<uint8_t>((k & 7) ^ b));
  if (repeating) {
    // The repeat cycles run B through the incrementer once more, which changes P/V and H.
    f = static_cast<uint8_t>((f & ~XY) | (static_cast<uint8_t>((r.pc - 2) >> 8) & XY));
    if (k > 255) {
      f &= static_cast<uint8_t>(~H);
      if (v & 0x80) {
        pv ^= Parity(static_cast<uint8_t>((b - 1) & 7)) ^ PV;
        if ((b & 0x0F) == 0x00) f |= H;
      } else {
        pv ^= Parity(static_cast<uint8_t>((b + 1) & 7)) ^ PV;
        if ((b & 0x0F) == 0x0F) f |= H;
      }
    } else {
      pv ^= Parity(static_cast<uint8_t>(b & 7)) ^ PV;
    }
  }
  SetF(r, static_cast<uint8_t>(f | pv));
}

// The end of INI/IND/OUTI/OUTD and their repeats: the flags, and a repeat that goes on while B
// is not 0 steps back onto itself, with MEMPTR at its second byte.
int32_t BlockIoEnd(Z80Regs& r, uint8_t v, unsigned k, bool repeat) {
  const bool again = repeat && r.bc.b.h;
  BlockIoFlags(r, v, k, again);
  if (again) {
    r.pc = static_cast<uint16_t>(r.pc - 2);
    r.wz = static_cast<uint16_t>(r.pc + 1);
    return 21;
  }
  return 16;
}

int32_t BlockIn(Z80Context& c, int dir, bool repeat) {
  Z80Regs& r = c.Core;
  r.wz = static_cast<uint16_t>(r.bc.w + dir);
  uint8_t v = c.PortRead(r.bc.w);
  --r.bc.b.h;
  Write8(c, r.hl.w, v);
  r.hl.w = static_cast<uint16_t>(r.hl.w + dir);
  unsigned k = v + static_cast<uint8_t>(r.bc.b.l + dir);
  return BlockIoEnd(r, v, k, repeat);
}

int32_t BlockOut(Z80Context& c, int dir, bool repeat) {
  Z80Regs& r = c.Core;
  uint8_t v = Read8(c, r.hl.w);
  --r.bc.b.h;
  r.wz = static_cast<uint16_t>(r.bc.w + dir);
  c.PortWrite(r.bc.w, v);
  r.hl.w = static_cast<uint16_t>(r.hl.w + dir);
  unsigned k = v + r.hl.b.l;
  return BlockIoEnd(r, v, k, repeat);
}

}  // namespace

int32_t ExecEd(Z80Context& c) {
  Z80Regs& r = c.Core;
  uint8_t op = FetchOpcode(c);
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  uint8_t scratch = 0;
  if (x == 1) {
    switch (z) {
      case 0: {  // IN r,(C); y = 6 sets the flags only
        uint8_t v = c.PortRead(r.bc.w);
        r.wz = static_cast<uint16_t>(r.bc.w + 1);
        RegByIndex(r, y, scratch) = v;
        SetF(r, static_cast<uint8_t>((r.f & C) | kFlags.szp[v]));
        return 12;
      }
      case 1: {  // OUT (C),r; y = 6 puts 0 out on this NMOS chip
        c.PortWrite(r.bc.w, y == 6 ? 0 : RegByIndex(r, y, scratch));
        r.wz = static_cast<uint16_t>(r.bc.w + 1);
        return 12;
      }
      case 2: {
        uint16_t v = RpByIndex(r, p);
        r.hl.w = q ? Adc16(r, r.hl.w, v) : Sbc16(r, r.hl.w, v);
        return 15;
      }
      case 3: {
        uint16_t a = FetchWord(c);
        if (q)
          RpByIndex(r, p) = Read16(c, a);
        else
          Write16(c, a, RpByIndex(r, p));
        r.wz = static_cast<uint16_t>(a + 1);
        return 20;
      }
      case 4: {  // NEG
        uint8_t v = r.a;
        r.a = 0;
        Sub8(r, v, 0);
        return 8;
      }
      case 5:  // RETN, RETI: both copy IFF2 back to IFF1
        c.IntFlags = static_cast<uint8_t>((c.IntFlags & ~1) | ((c.IntFlags >> 1) & 1));
        r.pc = Pop(c);
        r.wz = r.pc;
        return 14;
      case 6:
        c.IntMode = static_cast<uint8_t>((y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0);
        return 8;
      default:
        switch (y) {
          case 0:
            r.i = r.a;
            return 9;
          case 1:
            r.r7 = r.a;
            r.rCount = r.a;
            return 9;
          case 2:
          case 3: {  // LD A,I / LD A,R: P/V is IFF2
            r.a = y == 2 ? r.i : Z80ReadR(r);
            SetF(r, static_cast<uint8_t>((r.f & C) | kFlags.sz[r.a] | ((c.IntFlags & 2) ? PV : 0)));
            r.p = 1;
            return 9;
          }
          case 4: {  // RRD
            uint8_t v = Read8(c, r.hl.w);
            Write8(c, r.hl.w, static_cast<uint8_t>((r.a << 4) | (v >> 4)));
            r.a = static_cast<uint8_t>((r.a & 0xF0) | (v & 0x0F));
            SetF(r, static_cast<uint8_t>((r.f & C) | kFlags.szp[r.a]));
            r.wz = static_cast<uint16_t>(r.hl.w + 1);
            return 18;
          }
          case 5: {  // RLD
            uint8_t v = Read8(c, r.hl.w);
            Write8(c, r.hl.w, static_cast<uint8_t>((v << 4) | (r.a & 0x0F)));
            r.a = static_cast<uint8_t>((r.a & 0xF0) | (v >> 4));
            SetF(r, static_cast<uint8_t>((r.f & C) | kFlags.szp[r.a]));
            r.wz = static_cast<uint16_t>(r.hl.w + 1);
            return 18;
          }
          default:
            return 8;  // ED 77, ED 7F: no operation
        }
    }
  }
  if (x == 2 && y >= 4 && z <= 3) {
    int dir = (y & 1) ? -1 : 1;
    bool repeat = y >= 6;
    switch (z) {
      case 0:
        return BlockLoad(c, dir, repeat);
      case 1:
        return BlockCompare(c, dir, repeat);
      case 2:
        return BlockIn(c, dir, repeat);
      default:
        return BlockOut(c, dir, repeat);
    }
  }
  // Every other ED opcode does nothing in 8 T-states.
  return 8;
}

}  // namespace z80
