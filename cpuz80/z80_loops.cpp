// Loops that change nothing but time, advanced in one step: polls of a byte that cannot change
// within a run, and delay loops that count a register down to zero.
//
// Inside one run nothing but the Z80 touches the machine: the 68000's writes, the bus being
// taken and the interrupt line all fall between runs. A loop whose registers come back as they
// left repeats exactly until the run ends, and a delay loop's end is known from its counter, so
// whole iterations are counted at once: their T-states, R (one count per opcode fetch) and the
// registers the last one leaves. Only whole iterations that keep the budget at or above zero
// are counted; the rest runs instruction by instruction, so the run ends on the instruction
// that would have ended it.
#include <algorithm>

#include "cpuz80/z80_internal.h"

namespace z80 {

namespace {

// A code byte, from a direct page only: code reached through the callbacks is not looked at.
inline bool Code(const Z80Regs& r, uint16_t a, uint8_t& v) {
  const uint8_t* page = r.codePage[a >> 8];
  if (!page) return false;
  v = page[a & 0xFF];
  return true;
}

// What a read of `a` gives for the rest of the run, without the read's effects, or -1 where
// that cannot be said (or that kind of poll is not to be advanced). A direct page is plain
// memory that only the Z80 writes; anything else is the context's to tell.
inline int Steady(const Z80Context& c, uint16_t a) {
  const uint8_t* page = c.Core.codePage[a >> 8];
  if (page) return (c.IdleLoops & kZ80SkipRamPolls) ? page[a & 0xFF] : -1;
  if ((c.IdleLoops & kZ80SkipSteadyPolls) && c.SteadyPeek) return c.SteadyPeek(a);
  return -1;
}

inline bool CondTrue(int cc, uint8_t f) {
  switch (cc) {
    case 0:
      return !(f & Z);
    case 1:
      return f & Z;
    case 2:
      return !(f & C);
    case 3:
      return f & C;
    case 4:
      return !(f & PV);
    case 5:
      return f & PV;
    case 6:
      return !(f & S);
    default:
      return f & S;
  }
}

// The part of the registers a poll touches; the rest it leaves alone.
struct PollRegs {
  uint8_t a, f, q, qPrev;
  uint16_t wz;
  bool operator==(const PollRegs&) const = default;
};

// The instruction boundary, as the run loop crosses it.
inline void Start(PollRegs& s) {
  s.qPrev = s.q;
  s.q = 0;
}

// One ALU result through the interpreter's own flag code, on a scratch register set of which
// only A, F and q are used.
template <typename Op>
inline void Alu(PollRegs& s, Op op) {
  Z80Regs t;
  t.a = s.a;
  t.f = s.f;
  t.q = s.q;
  op(t);
  s.a = t.a;
  s.f = t.f;
  s.q = t.q;
}

// A poll: an optional load of A from a byte (`ld a,(nn)`, `ld a,(bc|de|hl)`), one test (`or a`,
// `and a`, `and n`, `or n`, `cp n`, `rlca`, `rrca`, `bit n,a`, or `bit n,(hl)` reading the byte
// itself), then `jr cc` or `jp cc` back to the start. The loop is at `r.pc`, just branched to.
// One pass is worked on a copy of the registers it touches; when that pass comes back to the
// start with the branch taken and those registers as they are now, every later pass is the
// same one, and the passes the budget allows are counted at once.
bool SkipPoll(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  const uint16_t head = r.pc;
  uint16_t at = head;
  uint8_t op = 0;
  auto next = [&r, &at](uint8_t& v) { return Code(r, at++, v); };
  const PollRegs now{r.a, r.f, r.q, r.qPrev, r.wz};
  PollRegs s = now;
  int32_t loopT = 0;
  uint32_t fetches = 0;
  if (!next(op)) return false;

  // The load.
  if (op != 0xCB) {
    Start(s);
    uint16_t address;
    if (op == 0x3A) {
      uint8_t lo = 0, hi = 0;
      if (!next(lo) || !next(hi)) return false;
      address = static_cast<uint16_t>(lo | (hi << 8));
      s.wz = static_cast<uint16_t>(address + 1);
      loopT += 13;
    } else if (op == 0x7E) {
      address = r.hl.w;
      loopT += 7;
    } else if (op == 0x0A || op == 0x1A) {
      address = op == 0x0A ? r.bc.w : r.de.w;
      s.wz = static_cast<uint16_t>(address + 1);
      loopT += 7;
    } else {
      return false;
    }
    const int v = Steady(c, address);
    if (v < 0) return false;
    s.a = static_cast<uint8_t>(v);
    ++fetches;
    if (!next(op)) return false;
  }

  // The test.
  Start(s);
  ++fetches;
  uint8_t n = 0;
  switch (op) {
    case 0xB7:
      Alu(s, [](Z80Regs& t) { Or8(t, t.a); });
      loopT += 4;
      break;
    case 0xA7:
      Alu(s, [](Z80Regs& t) { And8(t, t.a); });
      loopT += 4;
      break;
    case 0xE6:
    case 0xF6:
    case 0xFE:
      if (!next(n)) return false;
      if (op == 0xE6) Alu(s, [n](Z80Regs& t) { And8(t, n); });
      if (op == 0xF6) Alu(s, [n](Z80Regs& t) { Or8(t, n); });
      if (op == 0xFE) Alu(s, [n](Z80Regs& t) { Cp8(t, n); });
      loopT += 7;
      break;
    case 0x07:
    case 0x0F: {
      // RLCA and RRCA keep S, Z and P/V, as the interpreter's forms do.
      const uint8_t a = s.a;
      s.a = op == 0x07 ? static_cast<uint8_t>((a << 1) | (a >> 7))
                       : static_cast<uint8_t>((a >> 1) | (a << 7));
      const uint8_t carry = op == 0x07 ? (s.a & C) : (a & C);
      s.f = static_cast<uint8_t>((s.f & (S | Z | PV)) | (s.a & XY) | carry);
      s.q = s.f;
      loopT += 4;
      break;
    }
    case 0xCB: {
      if (!next(n)) return false;
      ++fetches;
      const int bit = (n >> 3) & 7;
      if ((n & 0xC7) == 0x47) {
        Alu(s, [bit](Z80Regs& t) { Bit(t, bit, t.a, t.a); });
        loopT += 8;
      } else if ((n & 0xC7) == 0x46) {
        const int v = Steady(c, r.hl.w);
        if (v < 0) return false;
        const uint8_t xy = static_cast<uint8_t>(s.wz >> 8);
        Alu(s, [bit, v, xy](Z80Regs& t) { Bit(t, bit, static_cast<uint8_t>(v), xy); });
        loopT += 12;
      } else {
        return false;
      }
      break;
    }
    default:
      return false;
  }

  // The branch back, which must be taken.
  Start(s);
  ++fetches;
  if (!next(op)) return false;
  uint16_t target;
  if ((op & 0xE7) == 0x20) {
    if (!next(n)) return false;
    target = static_cast<uint16_t>(at + static_cast<int8_t>(n));
    if (!CondTrue((op >> 3) & 3, s.f)) return false;
    loopT += 12;
  } else if ((op & 0xC7) == 0xC2) {
    uint8_t lo = 0, hi = 0;
    if (!next(lo) || !next(hi)) return false;
    target = static_cast<uint16_t>(lo | (hi << 8));
    if (!CondTrue((op >> 3) & 7, s.f)) return false;
    loopT += 10;
  } else {
    return false;
  }
  s.wz = target;
  if (target != head || !(s == now)) return false;

  const int32_t loops = budget / loopT;
  budget -= loops * loopT;
  r.rCount += static_cast<uint32_t>(loops) * fetches;
  return true;
}

// Delay loops, entered just after their branch was taken (PC at the loop's start):
// `djnz $`; `dec r; jr nz,$-1` on any 8-bit register; `dec rr; ld a,hi; or lo; jr nz` (either
// half first) on BC, DE or HL. Each pass but the last takes the branch; the passes that keep
// the budget at or above zero are counted, up to the one before the last, which runs normally.
bool SkipDelay(Z80Context& c, int32_t& budget, uint8_t branch) {
  Z80Regs& r = c.Core;
  const uint16_t head = r.pc;
  uint8_t op = 0, b1 = 0;
  if (!Code(r, head, op)) return false;
  if (branch == 0x10) {
    if (op != 0x10 || !Code(r, static_cast<uint16_t>(head + 1), b1) || b1 != 0xFE) return false;
    const uint32_t passes = r.bc.b.h ? r.bc.b.h : 256;
    const uint32_t loops = std::min<uint32_t>(static_cast<uint32_t>(budget) / 13, passes - 1);
    if (loops == 0) return true;
    r.bc.b.h = static_cast<uint8_t>(r.bc.b.h - loops);
    r.wz = head;
    r.q = r.qPrev = 0;  // DJNZ leaves the flags alone
    r.rCount += loops;
    budget -= static_cast<int32_t>(loops) * 13;
    return true;
  }

  // `dec r; jr nz,$-1`.
  if ((op & 0xC7) == 0x05 && op != 0x35) {
    uint8_t b2 = 0;
    if (!Code(r, static_cast<uint16_t>(head + 1), b1) || b1 != 0x20 ||
        !Code(r, static_cast<uint16_t>(head + 2), b2) || b2 != 0xFD)
      return false;
    uint8_t* regs[8] = {&r.bc.b.h, &r.bc.b.l, &r.de.b.h, &r.de.b.l,
                        &r.hl.b.h, &r.hl.b.l, nullptr,   &r.a};
    uint8_t& reg = *regs[(op >> 3) & 7];
    const uint32_t passes = reg ? reg : 256;
    const uint32_t loops = std::min<uint32_t>(static_cast<uint32_t>(budget) / 16, passes - 1);
    if (loops == 0) return true;
    reg = static_cast<uint8_t>(reg - loops);
    // The flags of the last DEC counted; C is the one it kept.
    Z80Regs t;
    t.f = r.f;
    Dec8(t, static_cast<uint8_t>(reg + 1));
    r.f = t.f;
    r.qPrev = t.f;
    r.q = 0;
    r.wz = head;
    r.rCount += loops * 2;
    budget -= static_cast<int32_t>(loops) * 16;
    return true;
  }

  // `dec rr; ld a,hi; or lo; jr nz` or `dec rr; ld a,lo; or hi; jr nz`.
  if (op == 0x0B || op == 0x1B || op == 0x2B) {
    uint8_t ld = 0, orr = 0, jr = 0, d = 0;
    if (!Code(r, static_cast<uint16_t>(head + 1), ld) ||
        !Code(r, static_cast<uint16_t>(head + 2), orr) ||
        !Code(r, static_cast<uint16_t>(head + 3), jr) ||
        !Code(r, static_cast<uint16_t>(head + 4), d) || jr != 0x20 || d != 0xFB)
      return false;
    const int hi = (op >> 4) * 2, lo = hi + 1;  // register indices: B C, D E, H L
    if (!((ld == 0x78 + hi && orr == 0xB0 + lo) || (ld == 0x78 + lo && orr == 0xB0 + hi)))
      return false;
    uint16_t& pair = op == 0x0B ? r.bc.w : op == 0x1B ? r.de.w : r.hl.w;
    const uint32_t passes = pair ? pair : 65536;
    const uint32_t loops = std::min<uint32_t>(static_cast<uint32_t>(budget) / 26, passes - 1);
    if (loops == 0) return true;
    pair = static_cast<uint16_t>(pair - loops);
    r.a = static_cast<uint8_t>((pair >> 8) | (pair & 0xFF));
    r.f = kFlags.szp[r.a];
    r.qPrev = r.f;
    r.q = 0;
    r.wz = head;
    r.rCount += loops * 4;
    budget -= static_cast<int32_t>(loops) * 26;
    return true;
  }
  return false;
}

}  // namespace

void SkipLoop(Z80Context& c, int32_t& budget, uint8_t branch) {
  // An interrupt that would be taken at the next boundary ends the loop there.
  if (c.IrqPending && (c.IntFlags & 1)) return;
  if (c.Core.ei || c.Core.p) return;
  if ((branch == 0x10 || branch == 0x20) && (c.IdleLoops & kZ80SkipDelays) &&
      SkipDelay(c, budget, branch))
    return;
  if (branch != 0x10 && (c.IdleLoops & (kZ80SkipRamPolls | kZ80SkipSteadyPolls)))
    SkipPoll(c, budget);
}

}  // namespace z80
