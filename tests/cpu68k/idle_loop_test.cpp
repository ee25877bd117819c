// Loops advanced by whole iterations (M68kIdleSkip): for each form, a run that spins, a change
// to the polled memory between runs, and a run that leaves the loop give the same cycles,
// registers, flags, program counter and last value read with the advance on and off; the forms
// that may change something are never advanced.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu_fixture.h"

namespace {

struct LoopForm {
  const char* name;
  std::vector<uint16_t> code;  // at kStart; the loop's exit falls through to kExit's code
  uint32_t flag;               // the word the poll reads
  uint16_t release;            // written there between the runs: the poll's exit value
  bool advanced;               // whether the first run is advanced
};

void PrintTo(const LoopForm& f, std::ostream* os) {
  *os << f.name;
}

struct Outcome {
  int32_t cycles[2];
  uint32_t regs[16];
  uint32_t pc;
  uint16_t sr;
  CpuTest::Access lastRead[2];
  uint64_t advanced;  // iterations advanced in the first run
};

class IdleLoop : public CpuTest, public ::testing::WithParamInterface<LoopForm> {
 protected:
  Outcome Run(int32_t budget, bool skip) {
    SetUp();
    const LoopForm& f = GetParam();
    uint32_t a = kStart;
    for (const uint16_t w : f.code) {
      PutWord(a, w);
      a += 2;
    }
    // After the loop: a mark in D7 and a register that keeps counting, so the exit shows.
    Code(a, {0x7E07, 0x5246, 0x60FC});  // moveq #7,d7; 1: addq.w #1,d6; bra.s 1b
    D(1) = 0x00050000;
    A(0) = 0x00FF0000;
    M68kIdleSkip = skip;
    Outcome o{};
    const uint64_t before = M68kIdleIterations;
    o.cycles[0] = M68kRun(budget);
    o.advanced = M68kIdleIterations - before;
    o.lastRead[0] = LastRead();
    PutWord(f.flag, f.release);
    o.cycles[1] = M68kRun(300);
    o.lastRead[1] = LastRead();
    M68kIdleSkip = false;
    std::memcpy(o.regs, M68k.Regs, sizeof o.regs);
    o.pc = Pc();
    o.sr = M68kGetSr();
    return o;
  }
  static Access LastRead() {
    Access last{};
    for (const Access& x : accesses) {
      if (x.kind == 'r') last = x;
    }
    accesses.clear();
    return last;
  }
};

TEST_P(IdleLoop, SameOutcomeWithTheAdvanceOnAndOff) {
  const LoopForm& f = GetParam();
  for (const int32_t budget : {0, 9, 10, 23, 100, 417, 5000}) {
    SCOPED_TRACE(testing::Message() << "budget " << budget);
    const Outcome off = Run(budget, false);
    const Outcome on = Run(budget, true);
    EXPECT_EQ(off.advanced, 0u);
    EXPECT_EQ(on.cycles[0], off.cycles[0]);
    EXPECT_EQ(on.cycles[1], off.cycles[1]);
    EXPECT_EQ(std::memcmp(on.regs, off.regs, sizeof on.regs), 0);
    EXPECT_EQ(on.pc, off.pc);
    EXPECT_EQ(on.sr, off.sr);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(on.lastRead[i].address, off.lastRead[i].address);
      EXPECT_EQ(on.lastRead[i].value, off.lastRead[i].value);
    }
    // A long slice of a loop that cannot change is advanced; the others never are.
    if (budget == 5000) {
      if (f.advanced) {
        EXPECT_GT(on.advanced, 100u);
      } else {
        EXPECT_EQ(on.advanced, 0u);
      }
      // The poll was left once its memory changed (the forms that poll).
      if (f.release != 0) {
        EXPECT_EQ(off.regs[7], 7u);
      }
    }
  }
}

// Branch displacements count from the word after the branch's opcode.
INSTANTIATE_TEST_SUITE_P(
    Forms, IdleLoop,
    ::testing::Values(
        LoopForm{"bra_s_self", {0x60FE}, 0xFF0000, 0, true},
        LoopForm{"bra_w_self", {0x6000, 0xFFFE}, 0xFF0000, 0, true},
        LoopForm{"jmp_abs_l_self", {0x4EF9, 0x0000, 0x1000}, 0xFF0000, 0, true},
        LoopForm{"jmp_pc_self", {0x4EFA, 0xFFFE}, 0xFF0000, 0, true},
        // tst.w $FF0000; beq.s
        LoopForm{"tst_w_abs_l", {0x4A79, 0x00FF, 0x0000, 0x67F8}, 0xFF0000, 1, true},
        // tst.b $8000.w (work RAM at 0xFF8000); beq.s
        LoopForm{"tst_b_abs_w", {0x4A38, 0x8000, 0x67FA}, 0xFF8000, 0x0100, true},
        // btst #3,$FF0001; beq.s
        LoopForm{"btst_abs", {0x0839, 0x0003, 0x00FF, 0x0001, 0x67F6}, 0xFF0000, 8, true},
        // cmpi.w #5,$FF0000; bne.s
        LoopForm{"cmpi_w_abs", {0x0C79, 0x0005, 0x00FF, 0x0000, 0x66F6}, 0xFF0000, 5, true},
        // cmp.l $FF0000,d1; bne.s (d1 = 0x00050000)
        LoopForm{"cmp_l_abs", {0xB2B9, 0x00FF, 0x0000, 0x66F8}, 0xFF0000, 5, true},
        // move.w $FF0000,d0; andi.w #8,d0; beq.s
        LoopForm{"move_andi", {0x3039, 0x00FF, 0x0000, 0x0240, 0x0008, 0x67F4}, 0xFF0000, 8, true},
        // move.l $FF0000,d0; bpl.s
        LoopForm{"move_l_bpl", {0x2039, 0x00FF, 0x0000, 0x6AF8}, 0xFF0000, 0x8000, true},
        // moveq #1,d2; tst.w $FF0000; beq.s
        LoopForm{"moveq_tst", {0x7401, 0x4A79, 0x00FF, 0x0000, 0x67F6}, 0xFF0000, 1, true},
        // addq.w #1,d0; bra.s: the register counts
        LoopForm{"counting", {0x5240, 0x60FC}, 0xFF0000, 0, false},
        // 1: tst.w $FF0000; bne.s 1b; addq.w #1,d0; bra.s 1b: the poll's branch falls through
        // at every pass
        LoopForm{
            "falls_through", {0x4A79, 0x00FF, 0x0000, 0x66F8, 0x5240, 0x60F4}, 0xFF0002, 0, false},
        // tst.w $A10002 (an I/O port); beq.s
        LoopForm{"io_port", {0x4A79, 0x00A1, 0x0002, 0x67F8}, 0xA10002, 1, false},
        // tst.w (a0); beq.s (a0 = 0xFF0000)
        LoopForm{"indirect", {0x4A50, 0x67FC}, 0xFF0000, 1, true},
        // cmpi.b #3,1(a0); bne.s
        LoopForm{"displaced", {0x0C28, 0x0003, 0x0001, 0x66F8}, 0xFF0000, 3, true},
        // tst.w (a0)+; beq.s: the address moves (through zeros all the way)
        LoopForm{"postincrement", {0x4A58, 0x67FC}, 0xFF0000, 0, false},
        // move.w d0,$FF0002; tst.w $FF0000; beq.s: the body writes
        LoopForm{"writes",
                 {0x33C0, 0x00FF, 0x0002, 0x4A79, 0x00FF, 0x0000, 0x67F2},
                 0xFF0000,
                 1,
                 false}),
    [](const testing::TestParamInfo<LoopForm>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

using IdleLoopCode = CpuTest;

// A body rewritten between runs is decoded again: a poll of work RAM turned into a poll of an
// I/O port is no longer advanced.
TEST_F(IdleLoopCode, RewrittenBodyIsDecodedAgain) {
  Code(kStart, {0x4A79, 0x00FF, 0x0000, 0x67F8});  // 1: tst.w $FF0000; beq.s 1b
  M68kIdleSkip = true;
  uint64_t before = M68kIdleIterations;
  M68kRun(1000);
  EXPECT_GT(M68kIdleIterations, before);
  Code(kStart + 2, {0x00A1, 0x0002});  // tst.w $A10002
  before = M68kIdleIterations;
  M68kRun(1000);
  EXPECT_EQ(M68kIdleIterations, before);
  M68kIdleSkip = false;
}

}  // namespace

namespace {

// Polls of a chip register (0xC00004 here, plain memory to the fixture), with a poll handler
// that records what it is asked and advances nothing, or everything.
class IdleLoopPoll : public CpuTest {
 protected:
  struct Ask {
    uint32_t tested;
    int32_t left;  // the cycles left in the run when asked
  };
  static inline std::vector<Ask> asks;
  static inline bool advanceAll = false;
  static int32_t Handler(uint32_t, int32_t, uint32_t tested, int32_t, int32_t, int32_t count) {
    asks.push_back({tested, M68k.CyclesLeft});
    return advanceAll ? count : 0;
  }
  void Start(bool tested, bool resume) {
    asks.clear();
    advanceAll = false;
    M68kIdleSkip = true;
    M68kPollIo = Handler;
    M68kPollRepeat = 1;
    M68kPollTested = tested;
    M68kPollResume = resume;
  }
  void TearDown() override {
    M68kIdleSkip = false;
    M68kPollIo = nullptr;
    M68kPollTested = false;
    M68kPollResume = false;
    CpuTest::TearDown();
  }
};

struct PollBody {
  const char* name;
  std::vector<uint16_t> code;  // at kStart, closed by a branch back to kStart
  uint32_t tested;             // what the handler is asked for with the refinement on
};

// The bits that decide the branch, when every pass leaves what its read alone decides; every bit
// of the read (0xFFFF, 0xFF) for the other bodies, and for all of them with the refinement off.
TEST_F(IdleLoopPoll, AskedForTheBitsTheBranchTests) {
  const PollBody bodies[] = {
      // move.w $C00004,d0; btst #3,d0; beq.s
      {"move_btst", {0x3039, 0x00C0, 0x0004, 0x0800, 0x0003, 0x67F4}, 0x0008},
      // move.w $C00004,d0; andi.w #$208,d0; beq.s
      {"move_andi", {0x3039, 0x00C0, 0x0004, 0x0240, 0x0208, 0x67F4}, 0x0208},
      // move.b $C00005,d1; btst #3,d1; beq.s: the byte's bit
      {"move_b_btst", {0x1239, 0x00C0, 0x0005, 0x0801, 0x0003, 0x67F4}, 0x08},
      // btst #2,$C00005; beq.s
      {"btst_memory", {0x0839, 0x0002, 0x00C0, 0x0005, 0x67F6}, 0x04},
      // move.w $C00004,d0; tst.w d0; bpl.s: the sign
      {"move_tst_bpl", {0x3039, 0x00C0, 0x0004, 0x4A40, 0x6AF6}, 0x8000},
      // move.w $C00004,d0; andi.w #$FF,d0; bpl.s: a sign the mask clears, that no read moves
      {"andi_bpl", {0x3039, 0x00C0, 0x0004, 0x0240, 0x00FF, 0x6AF4}, 0},
      // move.w $C00004,d0; btst #20,d0; beq.s: a bit above the word read
      {"btst_above", {0x3039, 0x00C0, 0x0004, 0x0800, 0x0014, 0x67F4}, 0},
      // move.w $C00004,d0; btst #3,d1; beq.s: another register's bit
      {"other_register", {0x3039, 0x00C0, 0x0004, 0x0801, 0x0003, 0x67F4}, 0xFFFF},
      // move.w $C00004,d0; btst #3,d0; bcc.s: a condition of other flags
      {"other_condition", {0x3039, 0x00C0, 0x0004, 0x0800, 0x0003, 0x64F4}, 0xFFFF},
      // move.w $C00004,d0; andi.l #8,d0; beq.s: wider than the read
      {"wider_andi", {0x3039, 0x00C0, 0x0004, 0x0280, 0x0000, 0x0008, 0x67F2}, 0xFFFF},
      // cmpi.w #8,$C00004; bne.s: the whole word compared
      {"cmpi", {0x0C79, 0x0008, 0x00C0, 0x0004, 0x66F6}, 0xFFFF},
      // moveq #0,d1; move.w $C00004,d0; btst #3,d0; beq.s: the read is not the first
      {"read_second", {0x7200, 0x3039, 0x00C0, 0x0004, 0x0800, 0x0003, 0x67F2}, 0xFFFF},
  };
  for (const PollBody& b : bodies) {
    for (const bool refined : {true, false}) {
      SCOPED_TRACE(testing::Message() << b.name << (refined ? "" : " unrefined"));
      SetUp();
      for (size_t i = 0; i < b.code.size(); ++i) PutWord(kStart + 2 * uint32_t(i), b.code[i]);
      Start(refined, false);
      M68kRun(400);
      ASSERT_FALSE(asks.empty());
      const uint32_t all = (b.code[0] & 0xF000) == 0x1000 || (b.code[0] & 0xFFC0) == 0x0800
                               ? 0xFFu
                               : 0xFFFFu;
      for (const Ask& a : asks) EXPECT_EQ(a.tested, refined ? b.tested : all);
    }
  }
}

// A poll seen in the last run goes on in the next: its first pass there is asked about, where
// a poll found anew takes two; a program counter set between the runs starts it anew.
TEST_F(IdleLoopPoll, GoesOnFromTheLastRun) {
  auto firstAsk = [&](bool resume, bool setPc) {
    SetUp();
    Code(kStart, {0x3039, 0x00C0, 0x0004, 0x0800, 0x0003, 0x67F4});  // move.w; btst #3; beq.s
    Start(true, resume);
    M68kRun(300);
    if (setPc) M68kSetPc(M68kGetPc());
    asks.clear();
    advanceAll = true;
    const int32_t budget = 1000;
    M68kRun(budget);
    EXPECT_FALSE(asks.empty());
    return asks.empty() ? 0 : budget - asks.front().left;
  };
  const int32_t resumed = firstAsk(true, false);
  const int32_t anew = firstAsk(false, false);
  const int32_t reset = firstAsk(true, true);
  // A pass of the body is 36 cycles: the resumed poll is asked a pass earlier.
  EXPECT_EQ(anew - resumed, 36);
  EXPECT_EQ(reset, anew);
}

// A body refused in one run and rewritten before the next into one that can be advanced is
// decoded again: a refusal holds only for the code it was made for.
TEST_F(IdleLoopPoll, RefusedBodyRewrittenIsDecodedAgain) {
  Code(kStart, {0x4A58, 0x67FC});  // 1: tst.w (a0)+; beq.s 1b: the address moves
  A(0) = 0x00FF0000;
  M68kIdleSkip = true;
  uint64_t before = M68kIdleIterations;
  M68kRun(1000);
  EXPECT_EQ(M68kIdleIterations, before);
  Code(kStart, {0x4A50});  // tst.w (a0)
  A(0) = 0x00FF0000;
  M68kSetPc(kStart);
  before = M68kIdleIterations;
  M68kRun(1000);
  EXPECT_GT(M68kIdleIterations, before);
  M68kIdleSkip = false;
}

}  // namespace
