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

}  // namespace
