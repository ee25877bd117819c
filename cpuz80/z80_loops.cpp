// Loops that change nothing but time, advanced in one step: polls of a byte that cannot change
// within a run, delay loops that count a register down to zero, and jumps to themselves.
//
// Inside one run nothing but the Z80 touches the machine: the 68000's writes, the bus being
// taken and the interrupt line all fall between runs. A loop whose registers come back as they
// left repeats exactly until the run ends, and a delay loop's end is known from its counter, so
// whole iterations are counted at once: their T-states, R (one count per opcode fetch) and the
// registers the last one leaves. Only whole iterations that keep the budget at or above zero
// are counted; then the iteration the run ends in is worked out (or run) up to the instruction
// that spends the budget, so the run ends on the instruction that would have ended it.
#include <algorithm>
#include <cstring>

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

// Condition cc: NZ Z NC C PO PE P M, each flag tested clear then set.
inline bool CondTrue(int cc, uint8_t f) {
  static constexpr uint8_t kFlag[4] = {Z, C, PV, S};
  return ((f & kFlag[cc >> 1]) != 0) == ((cc & 1) != 0);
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

// The flags of the tests, as the interpreter's ALU and BIT forms make them (z80_internal.h).
inline void SetFlags(PollRegs& s, uint8_t f) {
  s.f = f;
  s.q = f;
}
inline uint8_t CpFlags(uint8_t a, uint8_t v) {
  const unsigned res = a - v;
  return static_cast<uint8_t>((kFlags.sz[res & 0xFF] & ~XY) | (v & XY) | SubFlags(a, v, res));
}
inline uint8_t BitFlags(uint8_t f, int n, uint8_t v, uint8_t xy) {
  uint8_t out = static_cast<uint8_t>((f & C) | H | (xy & XY));
  if (!(v & (1 << n)))
    out |= Z | PV;
  else if (n == 7)
    out |= S;
  return out;
}
inline uint8_t DecFlags(uint8_t f, uint8_t v) {
  const uint8_t res = static_cast<uint8_t>(v - 1);
  return static_cast<uint8_t>((f & C) | N | kFlags.sz[res] | (v == 0x80 ? PV : 0) |
                              ((v & 0x0F) == 0 ? H : 0));
}

// The whole passes the budget allows, then the pass the run ends in up to the instruction
// that spends the budget.
// One instruction of the plan, as the interpreter would leave it.
inline void TakeStep(Z80Regs& r, int32_t& budget, const Z80PollPlan::Step& st) {
  budget -= st.t;
  r.rCount += st.fetches;
  r.pc = st.pc;
  r.a = st.a;
  r.f = st.f;
  r.q = st.q;
  r.qPrev = st.qPrev;
  r.wz = st.wz;
}

void AdvancePoll(Z80Regs& r, int32_t& budget, const Z80PollPlan& p) {
  const int32_t loops = budget / p.loopT;
  budget -= loops * p.loopT;
  r.rCount += static_cast<uint32_t>(loops) * p.fetches;
  for (const Z80PollPlan::Step* st = p.steps; budget >= 0; ++st) TakeStep(r, budget, *st);
}

inline uint16_t PollAddress(const Z80Regs& r, const Z80PollPlan& p) {
  switch (p.source) {
    case 1:
      return r.hl.w;
    case 2:
      return r.bc.w;
    case 3:
      return r.de.w;
    default:
      return p.address;
  }
}

// Eight code bytes from a direct page, the loop's first; the plan compares those it spans.
inline uint64_t LoopBytes(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Whether the registers a poll touches are those `st` leaves.
inline bool RegsAfter(const Z80Regs& r, const Z80PollPlan::Step& st) {
  return r.a == st.a && r.f == st.f && r.q == st.q && r.qPrev == st.qPrev && r.wz == st.wz;
}

// Whether the kept plan's code and byte are as they were when it was decoded.
bool KeptPollSteady(const Z80Context& c) {
  const Z80Regs& r = c.Core;
  const Z80PollPlan& p = c.Poll;
  if (p.skips != c.IdleLoops) return false;
  const uint8_t* page = r.codePage[p.head >> 8];
  if (!page || ((LoopBytes(page + (p.head & 0xFF)) ^ p.code) & p.codeMask) != 0) return false;
  const uint16_t address = PollAddress(r, p);
  return address == p.address && Steady(c, address) == p.value;
}

// The kept plan, if it is the poll at PC in the state it was decoded in.
bool KeptPollHolds(const Z80Context& c) {
  const Z80Regs& r = c.Core;
  const Z80PollPlan& p = c.Poll;
  if (!p.kept || p.head != r.pc) return false;
  return RegsAfter(r, p.steps[p.count - 1]) && KeptPollSteady(c);
}

// Whether the code at PC is what the decoding last ruled out.
bool KnownNotPoll(const Z80Context& c) {
  const Z80Regs& r = c.Core;
  const Z80NotPoll& n = c.NotPoll;
  if (!n.kept || n.head != r.pc) return false;
  const uint8_t* page = r.codePage[r.pc >> 8];
  return page && ((LoopBytes(page + (r.pc & 0xFF)) ^ n.code) & n.codeMask) == 0;
}

// A poll: an optional load of A from a byte (`ld a,(nn)`, `ld a,(bc|de|hl)`), one test (`or a`,
// `and a`, `and n`, `or n`, `cp n`, `rlca`, `rrca`, `bit n,a`, or `bit n,(hl)` reading the byte
// itself), then `jr cc` or `jp cc` back to the start. The loop is at `r.pc`, just branched to.
// One pass is worked on a copy of the registers it touches; when that pass comes back to the
// start with the branch taken and those registers as they are now, every later pass is the
// same one: the whole passes the budget allows are counted at once, and the pass the run ends
// in is worked to the instruction that spends the budget. Returns whether PC was at such a
// poll (and then the run is over).
bool SkipPoll(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  if (KeptPollHolds(c)) {
    AdvancePoll(r, budget, c.Poll);
    return true;
  }
  if (KnownNotPoll(c)) return false;
  const uint16_t head = r.pc;
  uint16_t at = head;
  uint8_t op = 0;
  auto next = [&r, &at](uint8_t& v) { return Code(r, at++, v); };
  // The code up to `at` is not a poll, whatever the registers and the byte: kept, when the
  // eight bytes from its start lie in one page, so the next pass answers at once.
  auto never = [&c, &r, &head, &at]() {
    const uint16_t length = static_cast<uint16_t>(at - head);
    if ((head & 0xFF) + 8 <= 0x100 && length <= 8 && r.codePage[head >> 8]) {
      Z80NotPoll& n = c.NotPoll;
      n.kept = 1;
      n.head = head;
      n.code = LoopBytes(r.codePage[head >> 8] + (head & 0xFF));
      n.codeMask = length >= 8 ? ~0ull : (1ull << (8 * length)) - 1;
    }
    return false;
  };
  const PollRegs now{r.a, r.f, r.q, r.qPrev, r.wz};
  PollRegs s = now;
  Z80PollPlan p;
  p.loopT = 0;
  p.fetches = 0;
  p.count = 0;
  p.source = 0;
  auto step = [&](int32_t t, uint32_t f) {
    p.steps[p.count++] = {s.a, s.f, s.q, s.qPrev, s.wz, at, t, f};
    p.loopT += t;
    p.fetches += f;
  };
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
    } else if (op == 0x7E) {
      address = r.hl.w;
      p.source = 1;
    } else if (op == 0x0A || op == 0x1A) {
      address = op == 0x0A ? r.bc.w : r.de.w;
      p.source = op == 0x0A ? 2 : 3;
      s.wz = static_cast<uint16_t>(address + 1);
    } else {
      return never();
    }
    const int v = Steady(c, address);
    if (v < 0) return false;
    p.address = address;
    p.value = static_cast<uint8_t>(v);
    s.a = static_cast<uint8_t>(v);
    step(op == 0x3A ? 13 : 7, 1);
    if (!next(op)) return false;
  }

  // The test.
  Start(s);
  uint8_t n = 0;
  int32_t testT = 4;
  uint32_t testFetches = 1;
  switch (op) {
    case 0xB7:
      SetFlags(s, kFlags.szp[s.a]);
      break;
    case 0xA7:
      SetFlags(s, kFlags.szp[s.a] | H);
      break;
    case 0xE6:
    case 0xF6:
    case 0xFE:
      if (!next(n)) return false;
      if (op == 0xE6) {
        s.a &= n;
        SetFlags(s, kFlags.szp[s.a] | H);
      } else if (op == 0xF6) {
        s.a |= n;
        SetFlags(s, kFlags.szp[s.a]);
      } else {
        SetFlags(s, CpFlags(s.a, n));
      }
      testT = 7;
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
      break;
    }
    case 0xCB: {
      if (!next(n)) return false;
      testFetches = 2;
      const int bit = (n >> 3) & 7;
      if ((n & 0xC7) == 0x47) {
        SetFlags(s, BitFlags(s.f, bit, s.a, s.a));
        testT = 8;
      } else if ((n & 0xC7) == 0x46) {
        const int v = Steady(c, r.hl.w);
        if (v < 0) return false;
        p.source = 1;
        p.address = r.hl.w;
        p.value = static_cast<uint8_t>(v);
        const uint8_t xy = static_cast<uint8_t>(s.wz >> 8);
        SetFlags(s, BitFlags(s.f, bit, static_cast<uint8_t>(v), xy));
        testT = 12;
      } else {
        return never();
      }
      break;
    }
    default:
      return never();
  }
  step(testT, testFetches);

  // The branch back, which must be taken.
  Start(s);
  if (!next(op)) return false;
  uint16_t target;
  int32_t branchT;
  // A branch elsewhere rules the code out before its condition is looked at.
  if ((op & 0xE7) == 0x20) {
    if (!next(n)) return false;
    target = static_cast<uint16_t>(at + static_cast<int8_t>(n));
    if (target != head) return never();
    if (!CondTrue((op >> 3) & 3, s.f)) return false;
    branchT = 12;
  } else if ((op & 0xC7) == 0xC2) {
    uint8_t lo = 0, hi = 0;
    if (!next(lo) || !next(hi)) return false;
    target = static_cast<uint16_t>(lo | (hi << 8));
    if (target != head) return never();
    if (!CondTrue((op >> 3) & 7, s.f)) return false;
    branchT = 10;
  } else {
    return never();
  }
  s.wz = target;
  if (!(s == now)) return false;
  const uint16_t length = static_cast<uint16_t>(at - head);
  at = head;
  step(branchT, 1);
  p.head = head;
  p.skips = c.IdleLoops;
  // Kept when eight bytes from its start lie in one page, as the check reads them.
  p.kept = (head & 0xFF) + 8 <= 0x100;
  if (p.kept) {
    p.code = LoopBytes(r.codePage[head >> 8] + (head & 0xFF));
    p.codeMask = length >= 8 ? ~0ull : (1ull << (8 * length)) - 1;
    c.Poll = p;
  }
  AdvancePoll(r, budget, p);
  return true;
}

// `djnz $`, just taken (PC on it): run to its end or to the DJNZ that spends the budget,
// whichever comes first. B passes are left (256 for 0), each 13 T-states but the last, 8.
bool SkipDjnz(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  const uint16_t head = r.pc;
  uint8_t op = 0, d = 0;
  if (!Code(r, head, op) || op != 0x10 || !Code(r, static_cast<uint16_t>(head + 1), d) || d != 0xFE)
    return false;
  const int32_t left = r.bc.b.h ? r.bc.b.h : 256;
  const int32_t passes = std::min(budget / 13 + 1, left);
  r.bc.b.h = static_cast<uint8_t>(r.bc.b.h - passes);
  r.rCount += static_cast<uint32_t>(passes);
  r.q = r.qPrev = 0;  // DJNZ leaves the flags alone
  if (passes == left) {
    budget -= 13 * (left - 1) + 8;
    r.pc = static_cast<uint16_t>(head + 2);
  } else {
    budget -= 13 * passes;
  }
  return true;
}

// What `loops` counted passes of a delay loop leave besides its counter and flags: the previous
// Q holds the flags the counting instruction set and Q is empty (the branch sets none), MEMPTR
// is the loop's start where its branch went, R moves by the opcodes fetched, and the T-states
// are spent.
void CountPasses(Z80Regs& r, uint16_t head, int32_t& budget, uint32_t loops, int32_t tstates,
                 uint32_t fetches) {
  r.qPrev = r.f;
  r.q = 0;
  r.wz = head;
  r.rCount += loops * fetches;
  budget -= static_cast<int32_t>(loops) * tstates;
}

// Delay loops, entered just after their branch was taken (PC at the loop's start):
// `dec r; jr nz,$-1` on any 8-bit register; `dec rr; ld a,hi; or lo; jr nz` (either half
// first) on BC, DE or HL. Each pass but the last takes the branch; the passes that keep the
// budget at or above zero are counted, up to the one before the last. Returns the loop's length
// in bytes, or 0 where PC is not at such a loop.
uint16_t SkipDelay(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  const uint16_t head = r.pc;
  uint8_t op = 0, b1 = 0;
  if (!Code(r, head, op)) return 0;
  // `dec r; jr nz,$-1`.
  if ((op & 0xC7) == 0x05 && op != 0x35) {
    uint8_t b2 = 0;
    if (!Code(r, static_cast<uint16_t>(head + 1), b1) || b1 != 0x20 ||
        !Code(r, static_cast<uint16_t>(head + 2), b2) || b2 != 0xFD)
      return 0;
    uint8_t* regs[8] = {&r.bc.b.h, &r.bc.b.l, &r.de.b.h, &r.de.b.l,
                        &r.hl.b.h, &r.hl.b.l, nullptr,   &r.a};
    uint8_t& reg = *regs[(op >> 3) & 7];
    const uint32_t passes = reg ? reg : 256;
    const uint32_t loops = std::min<uint32_t>(static_cast<uint32_t>(budget) / 16, passes - 1);
    if (loops == 0) return 3;
    reg = static_cast<uint8_t>(reg - loops);
    // The flags of the last DEC counted; C is the one it kept.
    r.f = DecFlags(r.f, static_cast<uint8_t>(reg + 1));
    CountPasses(r, head, budget, loops, 16, 2);
    return 3;
  }

  // `dec rr; ld a,hi; or lo; jr nz` or `dec rr; ld a,lo; or hi; jr nz`.
  if (op == 0x0B || op == 0x1B || op == 0x2B) {
    uint8_t ld = 0, orr = 0, jr = 0, d = 0;
    if (!Code(r, static_cast<uint16_t>(head + 1), ld) ||
        !Code(r, static_cast<uint16_t>(head + 2), orr) ||
        !Code(r, static_cast<uint16_t>(head + 3), jr) ||
        !Code(r, static_cast<uint16_t>(head + 4), d) || jr != 0x20 || d != 0xFB)
      return 0;
    const int hi = (op >> 4) * 2, lo = hi + 1;  // register indices: B C, D E, H L
    if (!((ld == 0x78 + hi && orr == 0xB0 + lo) || (ld == 0x78 + lo && orr == 0xB0 + hi))) return 0;
    uint16_t& pair = op == 0x0B ? r.bc.w : op == 0x1B ? r.de.w : r.hl.w;
    const uint32_t passes = pair ? pair : 65536;
    const uint32_t loops = std::min<uint32_t>(static_cast<uint32_t>(budget) / 26, passes - 1);
    if (loops == 0) return 5;
    pair = static_cast<uint16_t>(pair - loops);
    r.a = static_cast<uint8_t>((pair >> 8) | (pair & 0xFF));
    r.f = kFlags.szp[r.a];
    CountPasses(r, head, budget, loops, 26, 4);
    return 5;
  }
  return 0;
}

// `jp $` or `jr $`, just taken (PC on it): each pass spends its T-states and one opcode fetch
// and leaves everything else as it was (MEMPTR on the loop, no flags written), so the run ends
// on the pass that spends the budget.
// The T-states of the jump to itself at PC, 0 if there is none.
int32_t SelfJumpAt(const Z80Regs& r) {
  const uint16_t head = r.pc;
  // The common case, three bytes in one direct page, read at once.
  if (const uint8_t* page = r.codePage[head >> 8]; page && (head & 0xFF) <= 0xFD) {
    const uint8_t* at = page + (head & 0xFF);
    if (at[0] == 0x18) return at[1] == 0xFE ? 12 : 0;
    return at[0] == 0xC3 && (at[1] | (at[2] << 8)) == head ? 10 : 0;
  }
  uint8_t op = 0, lo = 0, hi = 0;
  if (!Code(r, head, op) || (op != 0x18 && op != 0xC3) ||
      !Code(r, static_cast<uint16_t>(head + 1), lo))
    return 0;
  if (op == 0x18) return lo == 0xFE ? 12 : 0;
  if (!Code(r, static_cast<uint16_t>(head + 2), hi) || (lo | (hi << 8)) != head) return 0;
  return 10;
}

void SkipSelfJump(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  const int32_t t = SelfJumpAt(r);
  if (t == 0) return;
  const int32_t passes = budget / t + 1;
  budget -= passes * t;
  r.rCount += static_cast<uint32_t>(passes);
  r.q = r.qPrev = 0;
}

}  // namespace

void SkipLoop(Z80Context& c, int32_t& budget, uint8_t branch) {
  Z80Regs& r = c.Core;
  // An interrupt that would be taken at the next boundary ends the loop there.
  if (c.IrqPending && (c.IntFlags & 1)) return;
  if (r.ei || r.p) return;
  if (branch == 0x18 || branch == 0xC3) {
    if (c.IdleLoops & kZ80SkipSelfJumps) SkipSelfJump(c, budget);
    return;
  }
  if (branch == 0x10) {
    if (c.IdleLoops & kZ80SkipDelays) SkipDjnz(c, budget);
    return;
  }
  if (branch == 0x20 && (c.IdleLoops & kZ80SkipDelays)) {
    const uint16_t head = r.pc;
    const uint16_t length = SkipDelay(c, budget);
    // The rest of the loop runs here as the run loop would run it (no interrupt can be taken
    // in it): up to the instruction that spends the budget, or until the loop falls through.
    while (budget >= 0 && static_cast<uint16_t>(r.pc - head) < length) {
      r.qPrev = r.q;
      r.q = 0;
      budget -= ExecMain(c, FetchOpcode(c));
    }
    if (length) return;
  }
  if (c.IdleLoops & (kZ80SkipRamPolls | kZ80SkipSteadyPolls)) SkipPoll(c, budget);
}

bool ResumePoll(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  const Z80PollPlan& p = c.Poll;
  if (!p.kept || r.ei || r.p || (c.IrqPending && (c.IntFlags & 1))) return false;
  // The instruction at PC, and the one before it in the pass, whose registers PC must show.
  int k = 0;
  const Z80PollPlan::Step* before = &p.steps[p.count - 1];
  if (r.pc != p.head) {
    while (k < p.count - 1 && p.steps[k].pc != r.pc) ++k;
    if (k == p.count - 1) return false;
    before = &p.steps[k++];
  }
  if (!RegsAfter(r, *before) || !KeptPollSteady(c)) return false;
  for (const Z80PollPlan::Step* st = p.steps + k; st < p.steps + p.count; ++st) {
    TakeStep(r, budget, *st);
    if (budget < 0) return true;
  }
  // Back at the start with the branch taken and the budget not spent: SkipLoop's case.
  AdvancePoll(r, budget, p);
  return true;
}

bool SpinWholeRun(Z80Context& c, int32_t& budget) {
  Z80Regs& r = c.Core;
  if (c.IrqPending && (c.IntFlags & 1)) return false;
  const int32_t t = SelfJumpAt(r);
  if (t == 0) return false;
  // Every pass but the last starts with the budget at or above zero; a run given less than
  // nothing still makes one.
  const int32_t passes = budget >= 0 ? budget / t + 1 : 1;
  budget -= passes * t;
  r.left = budget + t;
  r.rCount += static_cast<uint32_t>(passes);
  r.wz = r.pc;
  // The first pass's start moves Q on and clears the marks an EI or LD A,I/R left.
  r.qPrev = passes == 1 ? r.q : 0;
  r.q = 0;
  r.ei = r.p = 0;
  return true;
}

}  // namespace z80
