// The dispatch loop and its budget, interrupts, STOP, exception entry and the pushed program
// counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "cpu_fixture.h"

namespace {
constexpr uint16_t kNop = 0x4E71;
uint32_t Handler(int vector) {
  return CpuTest::kHandlers + 0x10 * static_cast<uint32_t>(vector);
}
}  // namespace

TEST_F(CpuTest, ResetLoadsStackAndProgramCounter) {
  EXPECT_EQ(A(7), kStack);
  EXPECT_EQ(Pc(), kStart);
  EXPECT_EQ(M68kGetSr(), 0x2700);
  EXPECT_EQ(M68k.Stopped, 0u);
}

TEST_F(CpuTest, BudgetOfZeroRunsExactlyOneInstruction) {
  Code({0x7001, 0x7202});  // MOVEQ #1,D0; MOVEQ #2,D1
  EXPECT_EQ(M68kRun(0), 4);
  EXPECT_EQ(D(0), 1u);
  EXPECT_EQ(D(1), 0u);
  EXPECT_EQ(Pc(), kStart + 2);
}

TEST_F(CpuTest, SliceEndsAfterTheInstructionThatCrossesTheBudget) {
  for (uint32_t a = kStart; a < kStart + 100; a += 2) PutWord(a, kNop);
  EXPECT_EQ(M68kRun(10), 12);  // three NOPs: 10 - 12 leaves -2
  EXPECT_EQ(M68k.CyclesLeft, -2);
  EXPECT_EQ(Pc(), kStart + 6);
}

TEST_F(CpuTest, NegativeBudgetRunsNothingUnlessAnInterruptIsTaken) {
  Code({0x7001});
  EXPECT_EQ(M68kRun(-5), 0);
  EXPECT_EQ(D(0), 0u);
  EXPECT_EQ(Pc(), kStart);
  M68kSetIrq(7);
  EXPECT_EQ(M68kRun(-5), 44);
  EXPECT_EQ(Pc(), Handler(31));
  EXPECT_EQ(D(0), 0u);
}

struct IrqCase {
  int level;
  int mask;
  bool taken;
};
void PrintTo(const IrqCase& c, std::ostream* os) {
  *os << "level " << c.level << " mask " << c.mask;
}
class IrqAcceptTest : public CpuTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqAcceptTest, LevelAboveMaskOrSevenIsTaken) {
  const IrqCase& c = GetParam();
  Code({kNop});
  M68kSetSr(static_cast<uint16_t>(0x2000 | (c.mask << 8)));
  M68kSetIrq(c.level);
  M68kRun(0);
  if (c.taken) {
    EXPECT_EQ(Pc(), Handler(24 + c.level));  // the entry used the whole budget
    EXPECT_EQ(M68kGetSr() & 0x0700, c.level << 8);
    EXPECT_EQ(M68k.IrqLevel, 0);
    EXPECT_EQ(GetWord(A(7)), 0x2000 | (c.mask << 8));  // SR before the interrupt
    EXPECT_EQ(GetLong(A(7) + 2), kStart);
  } else {
    EXPECT_EQ(Pc(), kStart + 2);
    EXPECT_EQ(M68k.IrqLevel, c.level);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, IrqAcceptTest,
                         ::testing::Values(IrqCase{7, 7, true}, IrqCase{4, 4, false},
                                           IrqCase{6, 3, true}, IrqCase{4, 3, true},
                                           IrqCase{6, 6, false}, IrqCase{1, 0, true},
                                           IrqCase{0, 0, false}));

TEST_F(CpuTest, PendingLevelIsTakenWhenAnSrWriteLowersTheMask) {
  M68kSetSr(0x2400);
  Code({kNop, 0x027C, 0xFBFF, kNop});  // NOP; ANDI #$FBFF,SR (mask 4 -> 0); NOP
  M68kSetIrq(4);
  EXPECT_EQ(M68kRun(0), 4);  // NOP, not taken
  EXPECT_EQ(M68k.IrqLevel, 4);
  EXPECT_EQ(M68kRun(0), 20 + 44);
  EXPECT_EQ(Pc(), Handler(28));
  EXPECT_EQ(GetLong(A(7) + 2), kStart + 6);  // after the ANDI
  EXPECT_EQ(GetWord(A(7)), 0x2000);
  EXPECT_EQ(M68kGetSr(), 0x2400);
}

TEST_F(CpuTest, InterruptInUserModeUsesTheSupervisorStack) {
  M68kSetSr(0x0000);  // user mode: A7 becomes the user stack
  A(7) = 0x00FF4000;
  ASSERT_EQ(M68k.OtherSp, kStack);
  Code({kNop});
  M68kSetIrq(6);
  M68kRun(0);
  EXPECT_EQ(M68k.OtherSp, 0x00FF4000u);
  EXPECT_EQ(A(7), kStack - 6);
  EXPECT_EQ(GetWord(kStack - 6), 0x0000);
  EXPECT_EQ(M68kGetSr() & 0x2700, 0x2600);
}

TEST_F(CpuTest, AutovectorOfZeroGoesThroughVectorFifteen) {
  PutLong(0x78, 0);  // level 6 autovector
  M68kSetSr(0x2000);
  M68kSetIrq(6);
  M68kRun(0);
  EXPECT_EQ(Pc(), Handler(15));
}

TEST_F(CpuTest, StopWaitsForAnInterrupt) {
  Code({0x4E72, 0x2000, 0x7001});  // STOP #$2000; MOVEQ #1,D0
  EXPECT_EQ(M68kRun(100), 104);
  EXPECT_NE(M68k.Stopped, 0u);
  EXPECT_EQ(Pc(), kStart + 4);
  const uint32_t regs = D(0);
  EXPECT_EQ(M68kRun(50), 50);
  EXPECT_EQ(M68kRun(-3), -3);
  EXPECT_EQ(D(0), regs);
  EXPECT_EQ(Pc(), kStart + 4);
  M68kSetIrq(4);
  EXPECT_EQ(M68kRun(0), 44);
  EXPECT_EQ(Pc(), Handler(28));
  EXPECT_EQ(M68k.Stopped, 0u);
  EXPECT_EQ(GetLong(A(7) + 2), kStart + 4);
}

// The program counter keeps the top byte of the address it was entered at: work RAM entered at
// 0xFFFF1000 pushes 0xFFFFxxxx, entered at 0x00FF1000 pushes 0x00FFxxxx.
TEST_F(CpuTest, BsrAndRtsPushTheProgramCounterWithTheTopByteOfItsEntry) {
  for (const uint32_t entry : {0x00FF1000u, 0xFFFF1000u}) {
    Code(0xFF0F00, {0x4EF9, static_cast<uint16_t>(entry >> 16), 0x1004});  // JMP entry + 4
    Code(0xFF1004, {0x6106});                                              // BSR.S *+8
    Code(0xFF100C, {0x4E75});                                              // RTS
    SetPc(0xFF0F00);
    Step();
    EXPECT_EQ(Step(), 18);
    EXPECT_EQ(GetLong(A(7)), entry + 6);
    EXPECT_EQ(Pc(), 0xFF100Cu);
    EXPECT_EQ(Step(), 16);
    EXPECT_EQ(Pc(), 0xFF1006u);
    A(7) = kStack;
  }
}

TEST_F(CpuTest, PcRelativeAddressCarriesTheTopByteOfTheEntry) {
  for (const uint32_t entry : {0x00FF2000u, 0xFFFF2000u}) {
    Code(0xFF1000, {0x4EF9, static_cast<uint16_t>(entry >> 16), 0x2000});  // JMP entry
    Code(0xFF2000, {0x41FA, 0x0010});                                      // LEA *+18(PC),A0
    SetPc(0xFF1000);
    Step();
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(A(0), entry + 0x12);
  }
}

struct TrapCase {
  const char* name;
  std::vector<uint16_t> code;
  bool user;
  uint16_t sr;  // set before the instruction (bit 13 is cleared for user mode)
  int vector;
  uint32_t pushedOffset;  // from kStart
  int cycles;
};
void PrintTo(const TrapCase& c, std::ostream* os) {
  *os << c.name;
}
class ExceptionTest : public CpuTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(ExceptionTest, EntersTheVectorWithItsFrameAndCost) {
  const TrapCase& c = GetParam();
  for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
  A(0) = 0x3000;
  D(1) = 0;
  D(0) = 0x12345678;
  M68kSetSr(c.sr);
  if (c.user) {
    M68kSetSr(c.sr & 0xDFFF);
    A(7) = 0x00FF6000;
  }
  EXPECT_EQ(Step(), c.cycles) << c.name;
  EXPECT_EQ(Pc(), Handler(c.vector)) << c.name;
  EXPECT_EQ(A(7), kStack - 6) << c.name;
  EXPECT_EQ(GetLong(kStack - 4), kStart + c.pushedOffset) << c.name;
  EXPECT_EQ(GetWord(kStack - 6), c.user ? (c.sr & 0xDFFF) : c.sr) << c.name;
  EXPECT_EQ(M68kGetSr() & 0xA000, 0x2000) << c.name;
  EXPECT_EQ(A(0), 0x3000u) << c.name;  // no operand was evaluated
  EXPECT_EQ(D(0), 0x12345678u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ExceptionTest,
    ::testing::Values(TrapCase{"ILLEGAL", {0x4AFC}, false, 0x2004, 4, 0, 34},
                      TrapCase{"MOVEA.B", {0x1040}, false, 0x2004, 4, 0, 34},
                      TrapCase{"DIVU D1,D0 by zero", {0x80C1}, false, 0x2004, 5, 2, 38},
                      TrapCase{"DIVS (A0),D0 by zero", {0x81D0}, false, 0x2004, 5, 2, 38 + 4},
                      TrapCase{"CHK D1,D0 above the bound", {0x4181}, false, 0x2000, 6, 2, 38},
                      TrapCase{"TRAPV with V", {0x4E76}, false, 0x2002, 7, 2, 34},
                      TrapCase{"MOVE (A0)+,SR in user mode", {0x46D8}, true, 0x2004, 8, 0, 34},
                      TrapCase{"STOP in user mode", {0x4E72, 0x2700}, true, 0x2004, 8, 0, 34},
                      TrapCase{"line A", {0xA123}, false, 0x2004, 10, 0, 34},
                      TrapCase{"line F", {0xF800}, false, 0x2004, 11, 0, 34},
                      TrapCase{"TRAP #15", {0x4E4F}, false, 0x2004, 47, 2, 34}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

TEST_F(CpuTest, MoveFromSrWorksInUserMode) {
  M68kSetSr(0x0015);
  Code({0x40C0});  // MOVE SR,D0
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(D(0) & 0xFFFF, 0x0015u);
}

// The chip sees an unsigned overflow before it divides: 10 cycles, N and V set, Z and C cleared,
// the register kept.
TEST_F(CpuTest, DivideOverflowSetsNAndVAndKeepsTheRegister) {
  D(0) = 0x00010000;
  D(1) = 1;
  SetCcr(0x15);  // X Z C
  Code({0x80C1});
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(D(0), 0x00010000u);
  EXPECT_EQ(Ccr(), 0x1A);
}

TEST_F(CpuTest, DbfCountsTheLowWordOnly) {
  D(0) = 0x12340000;
  Code({0x51C8, 0xFFFE});  // DBF D0,*
  EXPECT_EQ(Step(), 14);
  EXPECT_EQ(D(0), 0x1234FFFFu);
  EXPECT_EQ(Pc(), kStart + 4);
  SetPc(kStart);
  D(0) = 2;
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(Pc(), kStart);
  Code({0x50C8, 0xFFFE});  // DBT
  EXPECT_EQ(Step(), 12);
  EXPECT_EQ(D(0), 1u);
}

TEST_F(CpuTest, TasOnMemoryTestsWithoutWriting) {
  A(0) = 0x3000;
  Code({0x4AD0});  // TAS (A0)
  EXPECT_EQ(Step(), 14);
  EXPECT_EQ(Ccr(), 0x04);
  EXPECT_EQ(GetByte(0x3000), 0);
  for (const auto& a : accesses) EXPECT_NE(a.kind, 'w');
}

// A long move to -(An) writes its low word first, at the higher address (a device behind the
// two words, such as the VDP's data and control ports, sees them in that order); other
// destinations write the high word first.
TEST_F(CpuTest, LongMoveToPredecrementWritesTheLowWordFirst) {
  struct Case {
    const char* name;
    uint16_t op;
    uint32_t first, second;  // addresses of the word writes, in order
  } cases[] = {{"MOVE.L D0,-(A1)", 0x2300, 0x3006, 0x3004},
               {"MOVE.L D0,(A1)", 0x2280, 0x3008, 0x300A}};
  for (const Case& c : cases) {
    SetUp();
    D(0) = 0x11223344;
    A(1) = 0x3008;
    Code({c.op});
    Step();
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (const auto& a : accesses) {
      if (a.kind != 'w') continue;
      if (a.size == 4) {
        words.push_back({a.address, a.value >> 16});
        words.push_back({a.address + 2, a.value & 0xFFFF});
      } else {
        words.push_back({a.address, a.value});
      }
    }
    ASSERT_EQ(words.size(), 2u) << c.name;
    EXPECT_EQ(words[0].first, c.first) << c.name;
    EXPECT_EQ(words[1].first, c.second) << c.name;
    EXPECT_EQ(GetLong(std::min(c.first, c.second)), 0x11223344u) << c.name;
  }
}

TEST_F(CpuTest, ShiftCountFromRegisterIsModulo64) {
  SetCcr(0x10);  // X set
  D(0) = 0x8001;
  D(1) = 64;
  Code({0xE368, 0xE368});  // LSL.W D1,D0 twice
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(D(0), 0x8001u);
  EXPECT_EQ(Ccr(), 0x18);  // X kept, N from the result, C cleared
  D(1) = 65;
  EXPECT_EQ(Step(), 8);
  EXPECT_EQ(D(0), 0x0002u);
  EXPECT_EQ(Ccr(), 0x11);  // X and C the bit shifted out
}

TEST_F(CpuTest, ByteStepsThroughA7AreTwo) {
  A(6) = 0x4000;
  Code({0x1F00, 0x1D00});  // MOVE.B D0,-(A7); MOVE.B D0,-(A6)
  Step();
  Step();
  EXPECT_EQ(A(7), kStack - 2);
  EXPECT_EQ(A(6), 0x3FFFu);
}

namespace {
int32_t gSeenCount = 0;
uint32_t CountingRead16(uint32_t a) {
  gSeenCount = M68k.CyclesLeft;
  return CpuTest::GetWord(a);
}
void StallingWrite16(uint32_t a, uint32_t v) {
  CpuTest::PutWord(a, static_cast<uint16_t>(v));
  M68k.CyclesLeft -= 10;  // as a VDP port write that has to wait
}
}  // namespace

TEST_F(CpuTest, CallbacksSeeTheCountAndAWriteMayChargeAStall) {
  M68k.Read16 = CountingRead16;
  M68k.Write16 = StallingWrite16;
  A(0) = 0x3000;
  Code({kNop, 0x3010, 0x3080});  // NOP; MOVE.W (A0),D0; MOVE.W D0,(A0)
  M68kRun(100);
  EXPECT_EQ(gSeenCount, 96);  // after the NOP, before the MOVE's own cost
  SetPc(kStart + 4);
  EXPECT_EQ(Step(), 8 + 10);
}

TEST_F(CpuTest, NbcdSubtractsFromZeroInDecimal) {
  D(0) = 0x1200;
  SetCcr(0x04);            // Z set, X clear
  Code({0x4800, 0x4800});  // NBCD D0 twice
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(D(0), 0x1200u);
  EXPECT_EQ(Ccr(), 0x04);  // zero: Z kept, nothing borrowed
  D(0) = 0x01;
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(D(0), 0x99u);  // 0 - 1 in decimal
  EXPECT_EQ(Ccr(), 0x19);  // X, N, C; Z cleared by the non-zero result
}

struct BranchCase {
  const char* name;
  std::vector<uint16_t> code;
  uint16_t ccr;
  uint32_t wantPc;  // from kStart
  int cycles;
  uint32_t pushed;  // return address from kStart, 0 for none
};
void PrintTo(const BranchCase& c, std::ostream* os) {
  *os << c.name;
}
class BranchTest : public CpuTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(BranchTest, TargetCostAndReturnAddress) {
  const BranchCase& c = GetParam();
  for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
  SetCcr(c.ccr);
  EXPECT_EQ(Step(), c.cycles);
  EXPECT_EQ(Pc(), kStart + c.wantPc);
  if (c.pushed) {
    EXPECT_EQ(A(7), kStack - 4);
    EXPECT_EQ(GetLong(A(7)), kStart + c.pushed);
  } else {
    EXPECT_EQ(A(7), kStack);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Displacements, BranchTest,
    ::testing::Values(BranchCase{"BRA.S", {0x6010}, 0, 0x12, 10, 0},
                      BranchCase{"BRA.W back", {0x6000, 0xFFFE}, 0, 0, 10, 0},
                      BranchCase{
                          "BEQ.S -1 not taken: no long form", {0x67FF, 0x0001, 0x0000}, 0, 2, 8, 0},
                      BranchCase{"BEQ.S taken", {0x6710}, 0x04, 0x12, 10, 0},
                      BranchCase{"BEQ.S not taken", {0x6710}, 0, 2, 8, 0},
                      BranchCase{"BEQ.W not taken", {0x6700, 0x0010}, 0, 4, 12, 0},
                      BranchCase{"BSR.S", {0x6120}, 0, 0x22, 18, 2},
                      BranchCase{"BSR.W", {0x6100, 0x0040}, 0, 0x42, 18, 4}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

// The frame scheduler's idle-loop test: two snapshots around two single steps.
TEST_F(CpuTest, SnapshotShowsWhetherTheProgramSpinsWithoutChange) {
  auto spins = [] {
    uint8_t before[kM68kSnapshotSize], after[kM68kSnapshotSize];
    M68kSnapshot(before);
    M68kRun(0);
    M68kRun(0);
    M68kSnapshot(after);
    return std::memcmp(before, after, sizeof before) == 0;
  };
  Code({0x4A79, 0x00C0, 0x0004, 0x67F8});  // 1: TST.W $C00004; BEQ.S 1b
  EXPECT_TRUE(spins());
  Code(0x2000, {0x5280, 0x60FC});  // 1: ADDQ.L #1,D0; BRA.S 1b
  SetPc(0x2000);
  EXPECT_FALSE(spins());
}

// A bus handler called in mid-instruction sees the word after the instruction as the prefetch:
// a read of the status port by MOVE.W abs.L,D0 floats the next opcode on the undriven lines.
TEST_F(CpuTest, PrefetchWordIsTheNextInstructionWord) {
  Code({0x3039, 0x00C0, 0x0004, 0x4E71});  // MOVE.W $C00004,D0; NOP
  static uint16_t seen;
  M68k.Read16 = [](uint32_t) -> uint32_t {
    seen = M68kPrefetchWord();
    return 0;
  };
  Step();
  EXPECT_EQ(seen, 0x4E71);
  EXPECT_EQ(M68kPrefetchWord(), 0x4E71);  // between instructions too
}

namespace {

// MOVEM with work RAM bound for direct moves (DirectRam, here the fixture's memory from
// 0xFF0000 with its own handlers): the registers, memory and cycles the handlers give, without
// calling them; a run that leaves the 64 KiB mirror, or handlers other than the bound ones,
// go through the handlers.
struct MovemCase {
  const char* name;
  std::vector<uint16_t> code;
  uint32_t a0, a7;
  bool direct;  // moved without the handlers
};

struct MovemOutcome {
  uint32_t regs[16];
  std::vector<uint8_t> memory;  // 0xFEFF00-0xFF3000
  int cycles;
  size_t dataAccesses;
};

TEST_F(CpuTest, MovemToAndFromWorkRamMovesDirectlyAsTheHandlersWould) {
  const MovemCase cases[] = {
      {"store_l_predec", {0x48E7, 0xFFFE}, 0xFF1000, 0xFF2800, true},  // d0-d7/a0-a6,-(a7)
      {"store_w_indirect", {0x4890, 0x040A}, 0xFF1000, kStack, true},  // d1/d3/a2,(a0)
      {"load_l_postinc", {0x4CD8, 0x0107}, 0xFF2000, kStack, true},    // (a0)+,d0-d2/a0
      {"load_w_sign", {0x4C90, 0x0021}, 0xFF2000, kStack, true},       // (a0),d0/d5
      {"store_l_across", {0x48E7, 0xF000}, 0xFF1000, 0xFF0004, false}, // d0-d3,-(a7)
      {"load_l_across", {0x4CD0, 0x000F}, 0xFFFFF8, kStack, false},    // (a0),d0-d3
  };
  for (const MovemCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool bound, bool otherHandler) {
      SetUp();
      for (uint32_t a = 0xFEFF00; a < 0xFF3000; a += 2) PutWord(a, static_cast<uint16_t>(a * 7919));
      PutWord(0xFF2002, 0x8001);  // a negative word for the sign extension
      for (int r = 0; r < 15; ++r) M68k.Regs[r] = 0x11111111u * static_cast<uint32_t>(r + 1);
      A(0) = c.a0;
      A(7) = c.a7;
      for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * uint32_t(i), c.code[i]);
      if (bound) {
        M68k.DirectRam = reinterpret_cast<uint16_t*>(Bytes() + 0xFF0000);
        M68k.DirectRead16 = M68k.Read16;
        M68k.DirectRead32 = M68k.Read32;
        M68k.DirectWrite16 = M68k.Write16;
        M68k.DirectWrite32 = M68k.Write32;
        if (otherHandler) {
          M68k.Write32 = M68k.Write16;
          M68k.Write16 = M68k.Write8;
          M68k.Read32 = M68k.Read16;
          M68k.Read16 = M68k.Read8;
        }
      }
      accesses.clear();
      MovemOutcome o{};
      o.cycles = Step();
      for (const Access& x : accesses) o.dataAccesses += x.kind != 'f';
      std::memcpy(o.regs, M68k.Regs, sizeof o.regs);
      for (uint32_t a = 0xFEFF00; a < 0xFF3000; ++a) o.memory.push_back(GetByte(a));
      return o;
    };
    const MovemOutcome plain = run(false, false);
    const MovemOutcome direct = run(true, false);
    EXPECT_EQ(direct.cycles, plain.cycles);
    EXPECT_EQ(std::memcmp(direct.regs, plain.regs, sizeof plain.regs), 0);
    EXPECT_TRUE(direct.memory == plain.memory);
    EXPECT_GT(plain.dataAccesses, 0u);
    EXPECT_EQ(direct.dataAccesses, c.direct ? 0u : plain.dataAccesses);
    // Handlers swapped after the binding are called, whatever the run.
    EXPECT_GT(run(true, true).dataAccesses, 0u);
  }
}

}  // namespace

namespace {

M68kRebaseFn gPlainRebase;
int gRebases = 0;
const uint8_t* CountedRebase(uint32_t value) {
  ++gRebases;
  return gPlainRebase(value);
}

// A transfer to code inside the buffer in use keeps it without asking the host; once the host
// has cleared the bounds (what a buffer holds changed), the next transfer asks again.
TEST_F(CpuTest, TransfersInsideTheBufferAskAgainOnlyOnceItsBoundsAreCleared) {
  Code(kStart, {0x5280, 0x6000, 0xFFFC});  // 1: addq.l #1,d0; bra.w 1b
  gPlainRebase = M68k.RebasePc;
  M68k.RebasePc = CountedRebase;
  gRebases = 0;
  M68kRun(200);
  EXPECT_EQ(gRebases, 0);
  const uint32_t passes = D(0);
  EXPECT_GT(passes, 5u);
  M68k.PcStart = M68k.PcEnd = nullptr;
  M68kRun(200);
  EXPECT_EQ(gRebases, 1);  // the first branch, and the bounds it brought back serve the others
  EXPECT_GT(D(0), passes);
  M68k.RebasePc = gPlainRebase;
}

}  // namespace
