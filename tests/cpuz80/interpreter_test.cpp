// The interpreter around single instructions: interrupts in every mode, the EI delay, HALT,
// the run budget, fetches and stack traffic routed through the callbacks, and PC wrap-around.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpuz80/z80.h"
#include "sound/z80_binding.h"

namespace {

uint8_t gMem[0x10000];
std::vector<uint16_t> gReads, gWrites;
int gAcks;
// Pages below this address are direct host memory; above it every access uses the callbacks.
uint32_t gDirectLimit;

uint8_t Read8(uint16_t a) {
  gReads.push_back(a);
  return gMem[a];
}
uint16_t Read16(uint16_t a) {
  return static_cast<uint16_t>(Read8(a) | (Read8(static_cast<uint16_t>(a + 1)) << 8));
}
void Write8(uint8_t v, uint16_t a) {
  gWrites.push_back(a);
  gMem[a] = v;
}
void Write16(uint16_t v, uint16_t a) {
  Write8(static_cast<uint8_t>(v), a);
  Write8(static_cast<uint8_t>(v >> 8), static_cast<uint16_t>(a + 1));
}
uint8_t PortIn(uint16_t) {
  return 0xFF;
}
void PortOut(uint16_t, uint8_t) {}
uint8_t* Direct(uint16_t a) {
  return a < gDirectLimit ? gMem + a : nullptr;
}
void Ack() {
  ++gAcks;
}

class Z80Interpreter : public ::testing::Test {
 protected:
  Z80Context c{};
  void SetUp() override { Reset(0x10000); }
  void Reset(uint32_t directLimit) {
    std::memset(gMem, 0, sizeof gMem);
    std::memset(&c, 0, sizeof c);
    gReads.clear();
    gWrites.clear();
    gAcks = 0;
    gDirectLimit = directLimit;
    c.IrqAcknowledged = Ack;
    Z80Attach(c, {Read8, Read16, Write8, Write16, PortIn, PortOut, Direct});
    Z80CoreLoad(c);
    c.Core.sp = 0x8000;
  }
  void Place(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) gMem[at++] = b;
  }
  uint16_t StackWord(uint16_t at) { return static_cast<uint16_t>(gMem[at] | (gMem[at + 1] << 8)); }
};

struct IrqCase {
  const char* name;
  uint8_t mode;
  uint32_t vector;
  uint16_t target;
  int32_t tstates;
};

class Z80IrqModes : public Z80Interpreter, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(Z80IrqModes, TakesTheInterruptAtTheFirstBoundary) {
  const IrqCase& k = GetParam();
  c.IntMode = k.mode;
  c.IntFlags = 3;
  c.Core.i = 0x12;
  c.Core.pc = 0x0200;
  Place(0x12FF, {0x34, 0x56});  // mode 2 table entry for vector 0xFF
  Place(0x12FC, {0x34, 0x12});  // ... and for 0xFC (word 0x1234)
  c.IrqVector = k.vector;
  c.IrqPending = 1;
  uint32_t r0 = c.Core.rCount;
  // A budget below zero still lets the interrupt through, and nothing runs after it.
  EXPECT_EQ(Z80Execute(c, -1), k.tstates);
  EXPECT_EQ(c.Core.pc, k.target);
  EXPECT_EQ(c.Core.wz, k.target);
  EXPECT_EQ(c.Core.sp, 0x7FFE);
  EXPECT_EQ(StackWord(0x7FFE), 0x0200);
  EXPECT_EQ(c.IntFlags, 0) << "IFF1, IFF2 and halted all clear";
  EXPECT_EQ(c.Core.rCount - r0, 1u);
  EXPECT_EQ(gAcks, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, Z80IrqModes,
                         ::testing::Values(IrqCase{"im0_rst38", 0, 0xFF, 0x0038, 13},
                                           IrqCase{"im0_rst10", 0, 0xD7, 0x0010, 13},
                                           IrqCase{"im1", 1, 0x00, 0x0038, 13},
                                           IrqCase{"im2", 2, 0xFF, 0x5634, 19},
                                           IrqCase{"im2_fc", 2, 0xFC, 0x1234, 19}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Z80Interpreter, MaskedInterruptStaysPendingAcrossRuns) {
  c.IntMode = 1;
  c.IrqPending = 1;
  // DI; NOP x8; EI; NOP; NOP
  Place(0x0000, {0xF3, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB, 0x00, 0x00});
  Z80Execute(c, 4);  // DI, NOP
  Z80Execute(c, 4);
  EXPECT_EQ(c.IrqPending, 1);
  EXPECT_EQ(gAcks, 0);
  Z80Execute(c, 30);  // through the EI and the NOP after it
  EXPECT_EQ(gAcks, 1);
  // EI at 9 holds the interrupt off until the NOP at 10 has run: the pushed PC is 11.
  EXPECT_EQ(StackWord(0x7FFE), 11);
}

TEST_F(Z80Interpreter, EiDelaysTheCheckByOneInstruction) {
  c.IntMode = 1;
  c.IrqPending = 1;
  Place(0x0000, {0xFB, 0xFB, 0x00, 0x00});  // EI; EI; NOP: a second EI extends the hold-off
  Z80Execute(c, 0);
  Z80Execute(c, 0);
  EXPECT_EQ(gAcks, 0);
  EXPECT_EQ(c.Core.ei, 1);
  Z80Execute(c, 0);  // the NOP at 2
  EXPECT_EQ(gAcks, 0);
  Z80Execute(c, 0);
  EXPECT_EQ(gAcks, 1);
  EXPECT_EQ(StackWord(0x7FFE), 3);
}

TEST_F(Z80Interpreter, HaltStopsTheRunAndAnInterruptResumesAfterIt) {
  c.IntMode = 1;
  c.IntFlags = 3;
  Place(0x0100, {0x76, 0x3C});  // HALT; INC A
  c.Core.pc = 0x0100;
  EXPECT_EQ(Z80Execute(c, 1000), 4) << "the run returns at once on HALT";
  EXPECT_EQ(c.IntFlags & 4, 4);
  EXPECT_EQ(c.Core.pc, 0x0101) << "PC passes the HALT";
  // Halted with nothing pending: the slice is spent in NOP cycles and R keeps counting.
  uint32_t r0 = c.Core.rCount;
  EXPECT_EQ(Z80Execute(c, 99), 100);
  EXPECT_EQ(c.Core.rCount - r0, 25u);
  EXPECT_EQ(c.Core.pc, 0x0101);
  c.IrqPending = 1;
  c.IrqVector = 0xFF;
  Z80Execute(c, 0);
  EXPECT_EQ(StackWord(0x7FFE), 0x0101) << "the interrupt returns past the HALT";
  EXPECT_EQ(c.IntFlags & 4, 0);
}

TEST_F(Z80Interpreter, InterruptAfterLdAIClearsParity) {
  c.IntMode = 1;
  c.IntFlags = 3;
  c.Core.ei = 1;  // hold the pending interrupt off for LD A,I itself
  c.IrqPending = 1;
  Place(0x0000, {0xED, 0x57});
  Z80Execute(c, 0);
  EXPECT_TRUE(c.Core.f & kZ80FlagPV) << "LD A,I copies IFF2";
  Z80Execute(c, -1);
  EXPECT_FALSE(c.Core.f & kZ80FlagPV) << "accepted right after it, P/V reads 0";
}

struct BudgetCase {
  int32_t budget;
  int32_t ran;
};
class Z80Budget : public Z80Interpreter, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(Z80Budget, ReturnsAfterTheInstructionThatGoesBelowZero) {
  // NOPs (4 T) everywhere.
  EXPECT_EQ(Z80Execute(c, GetParam().budget), GetParam().ran);
  EXPECT_EQ(c.Core.pc, GetParam().ran / 4);
  EXPECT_EQ(c.Core.tstates, static_cast<uint64_t>(GetParam().ran));
}
INSTANTIATE_TEST_SUITE_P(Budgets, Z80Budget,
                         ::testing::Values(BudgetCase{0, 4}, BudgetCase{3, 4}, BudgetCase{4, 8},
                                           BudgetCase{10, 12}, BudgetCase{228, 232}));

TEST_F(Z80Interpreter, CodeAndStackOutsideDirectMemoryUseTheCallbacks) {
  Reset(0x2000);  // only the first 8 KiB is host memory, as on the console
  c.Core.pc = 0x8000;
  c.Core.sp = 0x9000;
  Place(0x8000, {0x3E, 0x5A, 0xF5, 0xC1});  // LD A,0x5A; PUSH AF; POP BC
  Z80Execute(c, 24);
  EXPECT_EQ(c.Core.bc.b.h, 0x5A);
  EXPECT_EQ(gReads, (std::vector<uint16_t>{0x8000, 0x8001, 0x8002, 0x8003, 0x8FFE, 0x8FFF}))
      << "opcodes, the operand and the popped bytes all went through MemRead8";
  EXPECT_EQ(gWrites, (std::vector<uint16_t>{0x8FFF, 0x8FFE}));
  // Inside direct memory nothing reaches the callbacks.
  Reset(0x2000);
  c.Core.sp = 0x1000;
  Place(0x0000, {0x3E, 0x5A, 0xF5, 0xC1});
  Z80Execute(c, 24);
  EXPECT_EQ(c.Core.bc.b.h, 0x5A);
  EXPECT_TRUE(gReads.empty());
  EXPECT_TRUE(gWrites.empty());
}

TEST_F(Z80Interpreter, FetchesWrapAtTheTopOfMemory) {
  c.Core.pc = 0xFFFF;
  Place(0xFFFF, {0x3E});
  Place(0x0000, {0x42});
  Z80Execute(c, 0);
  EXPECT_EQ(c.Core.a, 0x42);
  EXPECT_EQ(c.Core.pc, 0x0001);
}

TEST_F(Z80Interpreter, PushAfKeepsBitsThreeAndFive) {
  c.Core.a = 0x12;
  c.Core.f = 0xFF;
  Place(0x0000, {0xF5});
  Z80Execute(c, 0);
  EXPECT_EQ(StackWord(0x7FFE), 0x12FF);
}

// A poll of a byte in RAM, run once with idle polls advanced at once and once instruction by
// instruction, from the same start and budget: the registers, R, MEMPTR, q and the T-states
// must come out the same. The loop cannot end inside a run, so the budgets probe where the
// run stops: before the first whole loop, on and around multiples of the loop's length, and
// long runs. A byte that is not 0 lets the loop fall through to a HALT either way.
struct IdlePollCase {
  const char* name;
  std::vector<uint8_t> code;  // at 0x0100, followed by HALT
  int32_t loopT;
  uint8_t polled;  // the byte at 0x1000
  bool advanced;   // the long runs take the short cut
};

class Z80IdlePoll : public Z80Interpreter, public ::testing::WithParamInterface<IdlePollCase> {
 protected:
  struct Outcome {
    int32_t ran;
    Z80Regs regs;
    uint8_t intFlags;
    size_t reads;
  };
  Outcome Run(uint8_t idleLoops, int32_t budget) {
    Reset(0x10000);
    uint16_t at = 0x0100;
    for (uint8_t b : GetParam().code) gMem[at++] = b;
    gMem[at] = 0x76;
    gMem[0x1000] = GetParam().polled;
    Z80Regs& r = c.Core;
    r.pc = 0x0100;
    r.hl.w = 0x1000;
    r.a = 0x37;  // not yet the loop's fixed point: the first pass runs normally
    r.f = 0x81;
    r.q = 0x81;
    r.rCount = 0x7E;
    c.IdleLoops = idleLoops;
    int32_t ran = Z80Execute(c, budget);
    // A second run resumes where the first stopped, as the frame loop's pieces do.
    ran += Z80Execute(c, budget / 3);
    return {ran, c.Core, c.IntFlags, gReads.size()};
  }
};

TEST_P(Z80IdlePoll, AdvancedAtOnceAsItWouldRun) {
  const int32_t t = GetParam().loopT;
  for (int32_t budget : {0, 5, t - 1, t, t + 1, 2 * t - 1, 2 * t, 3 * t + 7, 100 * t - 1, 100 * t,
                         100 * t + 1, 70000}) {
    SCOPED_TRACE(budget);
    Outcome slow = Run(0, budget);
    Outcome fast = Run(1, budget);
    EXPECT_EQ(fast.ran, slow.ran);
    const Z80Regs &a = fast.regs, &b = slow.regs;
    EXPECT_EQ(a.tstates, b.tstates);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.hl.w, b.hl.w);
    EXPECT_EQ(a.sp, b.sp);
    EXPECT_EQ(a.wz, b.wz);
    EXPECT_EQ(a.rCount, b.rCount);
    EXPECT_EQ(Z80ReadR(a), Z80ReadR(b));
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.qPrev, b.qPrev);
    EXPECT_EQ(a.ei, b.ei);
    EXPECT_EQ(a.p, b.p);
    EXPECT_EQ(fast.intFlags, slow.intFlags);
    if (GetParam().advanced) {
      if (budget >= 10 * t) {
        EXPECT_LT(fast.reads * 4, slow.reads) << "long runs not stepped";
      }
    } else {
      EXPECT_EQ(fast.reads, slow.reads);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, Z80IdlePoll,
    ::testing::Values(
        // ld a,(0x1000); or a; jr z,-6
        IdlePollCase{"ld_nn_or", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA}, 29, 0, true},
        // ld a,(hl); and a; jr z,-4
        IdlePollCase{"ld_hl_and", {0x7E, 0xA7, 0x28, 0xFC}, 23, 0, true},
        IdlePollCase{"ld_nn_or_set", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA}, 29, 0x80, false},
        // jr z,-3 spins on `or a; jr z` alone, which is not the poll: it runs normally
        IdlePollCase{"jr_to_the_test", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFD}, 16, 0, false}),
    [](const ::testing::TestParamInfo<IdlePollCase>& k) { return std::string(k.param.name); });

}  // namespace
