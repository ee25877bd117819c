// The Z80 interpreter's run loop: interrupts, HALT, the EI delay, the unprefixed opcodes, and
// the saved flag order.
#include "cpuz80/z80.h"

#include "cpuz80/z80_cb_ops.h"
#include "cpuz80/z80_main_ops.h"

namespace z80 {

static inline int32_t Dispatch(Z80Context& c, uint8_t op) {
  switch (op) {
#define Z80_MAIN_CASE(n) \
  case (n):              \
    return Main<(n), 0>(c);
    Z80_CASES_256(Z80_MAIN_CASE)
#undef Z80_MAIN_CASE
  }
  return 4;
}

int32_t ExecMain(Z80Context& c, uint8_t op) {
  return Dispatch(c, op);
}

// Accepts the maskable interrupt; returns its T-states.
static int32_t TakeIrq(Z80Context& c) {
  Z80Regs& r = c.Core;
  // An interrupt accepted right after LD A,I or LD A,R sees the NMOS chip's fault: P/V,
  // which was copied from IFF2, reads 0.
  if (r.p) r.f &= static_cast<uint8_t>(~PV);
  c.IntFlags = 0;  // IFF1, IFF2 and halted; PC is already past a HALT
  ++r.rCount;
  Push(c, r.pc);
  int32_t t;
  uint8_t vector = static_cast<uint8_t>(c.IrqVector);
  if (c.IntMode == 2) {
    r.pc = Read16(c, static_cast<uint16_t>((r.i << 8) | vector));
    t = 19;
  } else {
    // Mode 0 executes the byte on the bus; the devices here only ever put RST 38h (0xFF)
    // there, so any RST opcode is honoured and anything else is taken as RST 38h.
    r.pc = (c.IntMode == 0 && (vector & 0xC7) == 0xC7) ? (vector & 0x38) : 0x38;
    t = 13;
  }
  r.wz = r.pc;
  r.q = 0;
  if (c.IrqAcknowledged) c.IrqAcknowledged();
  return t;
}

}  // namespace z80

using namespace z80;

// Only HALT itself, or HALT behind an index prefix, stops the run.
static constexpr bool MayHalt(int op) {
  return op == 0x76 || op == 0xDD || op == 0xFD;
}

// Only EI (also behind an index prefix) and the ED group's LD A,I / LD A,R set the marks
// that the next instruction boundary reads.
static constexpr bool MaySetMarks(int op) {
  return op == 0xFB || op == 0xED || op == 0xDD || op == 0xFD;
}

// The state of one instruction: q moves to qPrev, and the EI and LD A,I/R marks clear.
// The marks are only ever set by the instruction just before, so `afterMarker` says whether
// that one could have set them; otherwise they are 0 already.
static inline void StartInstruction(Z80Regs& r, bool afterMarker = true) {
  r.qPrev = r.q;
  r.q = 0;
  if (afterMarker) {
    r.ei = 0;
    r.p = 0;
  }
}

// The branches that may close a poll or delay loop: DJNZ, JR cc and JP cc, and JR and JP, which
// close a loop that never ends. A taken one leaves MEMPTR on the new PC, which is all the run
// loop looks at before SkipLoop decodes the loop.
static constexpr bool MayCloseLoop(int op) {
  return op == 0x10 || op == 0x18 || op == 0xC3 || (op & 0xE7) == 0x20 || (op & 0xC7) == 0xC2;
}

// A JR or JP closes a loop only by jumping to itself: any other lands on another opcode first,
// which is told without a call. The conditional branches leave the decoding to SkipLoop.
static inline bool MayBeLoop(const Z80Regs& r, int op) {
  if (op != 0x18 && op != 0xC3) return true;
  const uint8_t* page = r.codePage[r.pc >> 8];
  return page != nullptr && page[r.pc & 0xFF] == op;
}

// Every opcode as a hex literal, in order, for the run loop's label tables.
#define Z80_HEX_ROW(G, h)                                                                         \
  G(0x##h##0)                                                                                     \
  G(0x##h##1)                                                                                     \
  G(0x##h##2)                                                                                     \
  G(0x##h##3)                                                                                     \
  G(0x##h##4)                                                                                     \
  G(0x##h##5) G(0x##h##6) G(0x##h##7) G(0x##h##8) G(0x##h##9) G(0x##h##A) G(0x##h##B) G(0x##h##C) \
      G(0x##h##D) G(0x##h##E) G(0x##h##F)
#define Z80_HEX_256(G)                                                                          \
  Z80_HEX_ROW(G, 0)                                                                             \
  Z80_HEX_ROW(G, 1)                                                                             \
  Z80_HEX_ROW(G, 2)                                                                             \
  Z80_HEX_ROW(G, 3)                                                                             \
  Z80_HEX_ROW(G, 4)                                                                             \
  Z80_HEX_ROW(G, 5) Z80_HEX_ROW(G, 6) Z80_HEX_ROW(G, 7) Z80_HEX_ROW(G, 8) Z80_HEX_ROW(G, 9)     \
      Z80_HEX_ROW(G, A) Z80_HEX_ROW(G, B) Z80_HEX_ROW(G, C) Z80_HEX_ROW(G, D) Z80_HEX_ROW(G, E) \
          Z80_HEX_ROW(G, F)

namespace {

// The interpreter proper, from an instruction boundary of a chip that is not halted, or that an
// interrupt wakes: runs until the instruction that takes the budget below zero, or a HALT.
// Returns the budget left. Kept apart from Z80Execute, so that a run the loop short cuts spend
// whole does not pay for the threaded code's registers.
__attribute__((noinline)) int32_t Interpret(Z80Context& c, int32_t budget) {
  Z80Regs& r = c.Core;
  auto irqAccepted = [&c, &r] { return c.IrqPending && (c.IntFlags & 1) && !r.ei; };
  {
    // Threaded dispatch: every opcode (and every CB opcode) is its own block, ending in the
    // next instruction's start, so there is no call per instruction and each block has its
    // own indirect jumps, which the host predicts far better than one shared jump. A CB
    // prefix is decoded in that same start, straight into the CB table.
#define Z80_MAIN_ADDR(n) ((n) == 0xCB ? &&cb_prefix : &&main_##n),
#define Z80_CB_ADDR(n) &&cb_##n,
    static const void* const kMainOps[256] = {Z80_HEX_256(Z80_MAIN_ADDR)};
    static const void* const kCbOps[256] = {Z80_HEX_256(Z80_CB_ADDR)};
#undef Z80_MAIN_ADDR
#undef Z80_CB_ADDR

    // The interrupt is sampled at every instruction boundary, except right after EI.
#define Z80_NEXT(n)                                          \
  do {                                                       \
    r.left = budget;                                         \
    if (__builtin_expect(c.IrqPending != 0, 0)) goto sample; \
    StartInstruction(r, MaySetMarks(n));                     \
    uint8_t op_ = FetchOpcode(c);                            \
    if (op_ == 0xCB) goto* kCbOps[FetchOpcode(c)];           \
    goto* kMainOps[op_];                                     \
  } while (0)
    // A block ends the run once the budget is spent; HALT (also behind an index prefix)
    // ends it at once, with PC past it and the halted flag set. No other opcode halts.
#define Z80_END(n)                                                   \
  do {                                                               \
    if (budget < 0 || (MayHalt(n) && (c.IntFlags & 4))) goto finish; \
    if constexpr (MayCloseLoop(n)) {                                 \
      if (c.IdleLoops && r.wz == r.pc && MayBeLoop(r, (n))) {        \
        SkipLoop(c, budget, (n));                                    \
        if (budget < 0) goto finish;                                 \
      }                                                              \
    }                                                                \
    Z80_NEXT(n);                                                     \
  } while (0)

    Z80_NEXT(0xFB);  // the run may start right after EI
  sample:
    if (irqAccepted()) {
      budget -= TakeIrq(c);
      r.ei = r.p = 0;
      if (budget < 0) goto finish;
      r.left = budget;
    }
    StartInstruction(r);
    goto* kMainOps[FetchOpcode(c)];
  cb_prefix:  // only after the interrupt sample; every block decodes CB itself
    goto* kCbOps[FetchOpcode(c)];

#define Z80_MAIN_OP(n)                  \
  main_##n : budget -= Main<(n), 0>(c); \
  Z80_END(n);
#define Z80_CB_OP(n)               \
  cb_##n : budget -= CbOp<(n)>(c); \
  Z80_END(0xCB);
    Z80_HEX_256(Z80_MAIN_OP)
    Z80_HEX_256(Z80_CB_OP)
#undef Z80_MAIN_OP
#undef Z80_CB_OP
#undef Z80_END
#undef Z80_NEXT
  }
finish:
  return budget;
}

}  // namespace

int32_t Z80Execute(Z80Context& c, int32_t cycles) {
  Z80Regs& r = c.Core;
  int32_t budget = cycles;
  auto irqAccepted = [&c, &r] { return c.IrqPending && (c.IntFlags & 1) && !r.ei; };
  if ((c.IntFlags & 4) && !irqAccepted()) {
    // Halted: the chip runs NOP cycles (R keeps counting) until an interrupt; the slice
    // ends here, as a run that meets HALT returns at once.
    if (budget >= 0) {
      int32_t nops = budget / 4 + 1;
      r.rCount += static_cast<uint32_t>(nops);
      budget -= nops * 4;
    }
    r.ei = r.p = 0;
  } else if (!((c.IdleLoops & kZ80SkipSelfJumps) && SpinWholeRun(c, budget)) &&
             !((c.IdleLoops & (kZ80SkipRamPolls | kZ80SkipSteadyPolls)) &&
               ResumePoll(c, budget))) {
    budget = Interpret(c, budget);
  }
  int32_t done = cycles - budget;
  r.tstates += static_cast<uint64_t>(done);
  return done;
}

void Z80CoreMap(Z80Context& c) {
  c.Poll.kept = 0;
  c.NotPoll.kept = 0;
  for (int page = 0; page < 256; ++page) {
    uint16_t a = static_cast<uint16_t>(page << 8);
    c.Core.codePage[page] = c.PcToHost ? c.PcToHost(a) : nullptr;
    c.Core.stackPage[page] = c.SpToHost ? c.SpToHost(a) : nullptr;
  }
}

uint8_t Z80FlagsToSaved(uint8_t f) {
  return static_cast<uint8_t>(((f & PV) ? 0x01 : 0) | ((f & C) ? 0x02 : 0) | ((f & Z) ? 0x04 : 0) |
                              ((f & S) ? 0x08 : 0) | ((f & H) ? 0x10 : 0) | ((f & N) ? 0x20 : 0));
}

uint8_t Z80FlagsFromSaved(uint32_t s) {
  return static_cast<uint8_t>(((s & 0x01) ? PV : 0) | ((s & 0x02) ? C : 0) | ((s & 0x04) ? Z : 0) |
                              ((s & 0x08) ? S : 0) | ((s & 0x10) ? H : 0) | ((s & 0x20) ? N : 0));
}
