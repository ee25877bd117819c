// The interpreter around single instructions: interrupts in every mode, the EI delay, HALT,
// the run budget, fetches and stack traffic routed through the callbacks, and PC wrap-around.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpuz80/z80.h"
#include "core/z80_bus.h"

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

// A word immediate read at once from a direct page, or byte by byte where it runs past the
// page: into a page reached through the callbacks, or across the top of memory.
TEST_F(Z80Interpreter, WordImmediatesAcrossPages) {
  struct Case {
    uint16_t at;  // of `ld hl,0x1234`
    uint32_t directLimit;
    bool hiThroughCallback;
  };
  for (const Case& k : {Case{0x0100, 0x2000, false}, Case{0x01FE, 0x2000, false},
                        Case{0x1FFE, 0x2000, true}, Case{0xFFFE, 0x10000, false}}) {
    SCOPED_TRACE(k.at);
    Reset(k.directLimit);
    Place(k.at, {0x21});
    gMem[static_cast<uint16_t>(k.at + 1)] = 0x34;
    gMem[static_cast<uint16_t>(k.at + 2)] = 0x12;
    c.Core.pc = k.at;
    Z80Execute(c, 0);
    EXPECT_EQ(c.Core.hl.w, 0x1234);
    EXPECT_EQ(c.Core.pc, static_cast<uint16_t>(k.at + 3));
    EXPECT_EQ(gReads, k.hiThroughCallback ? std::vector<uint16_t>{0x2000} : std::vector<uint16_t>{});
  }
}

TEST_F(Z80Interpreter, PushAfKeepsBitsThreeAndFive) {
  c.Core.a = 0x12;
  c.Core.f = 0xFF;
  Place(0x0000, {0xF5});
  Z80Execute(c, 0);
  EXPECT_EQ(StackWord(0x7FFE), 0x12FF);
}

// Loops advanced at once (polls of a byte that cannot change, delay loops), each run with the
// short cuts on and once instruction by instruction, from the same start and budget: the
// registers, R, MEMPTR, q, the T-states, memory and the reads must come out the same. The
// budgets probe where the run stops: before the first whole pass, on and around multiples of
// the pass, around a delay loop's end, and long runs. A poll that ends (its byte set), or a
// delay loop at its end, falls through to a HALT either way.
//
// Memory below 0x2000 is direct; above it every access uses the callbacks, and the peek
// answers for 0x4000-0x5FFF (a status port that holds its value) unless the case says not.
struct LoopCase {
  const char* name;
  std::vector<uint8_t> code;  // at 0x0100, followed by HALT
  int32_t passT;              // T-states of one pass
  uint16_t polled;            // the byte the poll reads
  uint8_t value;
  uint16_t bc, de;
  uint8_t skips;  // the kinds of loop the case's short cut needs
  bool advanced;  // long runs take the short cut (seen in the reads of a poll)
  int32_t endT;   // T-states from the start to the HALT, 0 for a loop that does not end
  bool steady;    // the peek answers
  bool irq;       // interrupts on (mode 1, HALT at 0x38), one requested between the runs
  bool masked = false;  // an interrupt requested all along, with interrupts off
};

class Z80Loop : public Z80Interpreter, public ::testing::WithParamInterface<LoopCase> {
 protected:
  struct Outcome {
    int32_t ran;
    Z80Regs regs;
    uint8_t intFlags;
    std::vector<uint16_t> reads, writes;
    std::vector<uint8_t> memory;
  };
  static bool gSteady;
  static int Peek(uint16_t a) { return gSteady && a >= 0x4000 && a < 0x6000 ? gMem[a] : -1; }
  Outcome Run(uint8_t skips, int32_t budget) {
    const LoopCase& k = GetParam();
    Prepare(skips);
    int32_t ran = Z80Execute(c, budget);
    // A second run resumes where the first stopped, as the frame loop's pieces do, and takes
    // the interrupt there at once.
    if (k.irq) c.IrqPending = 1;
    ran += Z80Execute(c, budget / 3);
    return {ran, c.Core, c.IntFlags, gReads, gWrites, std::vector<uint8_t>(gMem, gMem + 0x10000)};
  }
  // `runs` runs of `piece` T-states each, as the frame loop's lines cut the Z80's time.
  Outcome RunPieces(uint8_t skips, int32_t piece, int runs) {
    Prepare(skips);
    int32_t ran = 0;
    for (int i = 0; i < runs; ++i) ran += Z80Execute(c, piece);
    return {ran, c.Core, c.IntFlags, gReads, gWrites, std::vector<uint8_t>(gMem, gMem + 0x10000)};
  }
  void Prepare(uint8_t skips) {
    const LoopCase& k = GetParam();
    Reset(0x2000);
    gSteady = k.steady;
    c.SteadyPeek = Peek;
    uint16_t at = 0x0100;
    for (uint8_t b : k.code) gMem[at++] = b;
    gMem[at] = 0x76;
    gMem[0x38] = 0x76;
    gMem[k.polled] = k.value;
    Z80Regs& r = c.Core;
    r.pc = 0x0100;
    r.sp = 0x1800;
    r.hl.w = k.polled;
    r.bc.w = k.bc;
    r.de.w = k.de;
    r.a = 0x37;  // not yet a poll's fixed point: the first pass runs normally
    r.f = 0x81;  // C set, which DEC keeps
    r.q = 0x81;
    r.rCount = 0x7E;
    if (k.irq) {
      c.IntMode = 1;
      c.IntFlags = 3;
    }
    if (k.masked) c.IrqPending = 1;
    c.IdleLoops = skips;
  }
};
bool Z80Loop::gSteady;

TEST_P(Z80Loop, AdvancedAtOnceAsItWouldRun) {
  const LoopCase& k = GetParam();
  const int32_t t = k.passT;
  std::vector<int32_t> budgets = {0,     5,         t - 1,       t,       t + 1,       2 * t - 1,
                                  2 * t, 3 * t + 7, 100 * t - 1, 100 * t, 100 * t + 1, 70000};
  for (int32_t d = -14; d <= 1 && k.endT; ++d) budgets.push_back(k.endT + d);
  for (int32_t budget : budgets) {
    if (budget < 0) continue;
    SCOPED_TRACE(budget);
    Outcome slow = Run(0, budget);
    Outcome fast = Run(0xFF, budget);
    EXPECT_EQ(fast.ran, slow.ran);
    const Z80Regs &a = fast.regs, &b = slow.regs;
    EXPECT_EQ(a.tstates, b.tstates);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.bc.w, b.bc.w);
    EXPECT_EQ(a.de.w, b.de.w);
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
    EXPECT_TRUE(fast.memory == slow.memory);
    EXPECT_EQ(fast.writes, slow.writes);
    // Only whole passes of the poll's own read are left out.
    std::vector<uint16_t> left = slow.reads;
    for (uint16_t read : fast.reads) {
      auto it = std::find(left.begin(), left.end(), read);
      ASSERT_NE(it, left.end()) << "a read the interpreter does not make";
      left.erase(it);
    }
    for (uint16_t read : left) EXPECT_EQ(read, k.polled) << "a read left out";
    if (k.advanced && budget >= 10 * t && !k.endT) {
      EXPECT_LT(fast.reads.size() * 4, slow.reads.size()) << "long runs not stepped";
    }
    if (!k.advanced) {
      EXPECT_EQ(fast.reads, slow.reads);
    }
    // Each kind of loop has its own switch: with every other one on it runs as it would.
    Outcome other = Run(static_cast<uint8_t>(~k.skips), budget);
    EXPECT_EQ(other.reads, slow.reads);
    EXPECT_EQ(other.regs.tstates, slow.regs.tstates);
  }
}

// Many short runs, as the accurate frame loop's lines and the 68000's accesses cut the Z80's
// time: each run after the first starts wherever the last stopped, at every point of a pass, and
// a poll is taken up there from the kept plan. Every run must end as it would instruction by
// instruction.
TEST_P(Z80Loop, ShortRunsEndAsTheyWouldRun) {
  const LoopCase& k = GetParam();
  for (int32_t piece = 0; piece <= k.passT + 2; ++piece) {
    SCOPED_TRACE(piece);
    const int runs = 30;
    Outcome slow = RunPieces(0, piece, runs);
    Outcome fast = RunPieces(0xFF, piece, runs);
    const Z80Regs &a = fast.regs, &b = slow.regs;
    EXPECT_EQ(fast.ran, slow.ran);
    EXPECT_EQ(std::vector<uint32_t>({a.pc, a.a, a.f, a.bc.w, a.de.w, a.hl.w, a.wz, a.rCount, a.q,
                                     a.qPrev, static_cast<uint32_t>(a.tstates), fast.intFlags}),
              std::vector<uint32_t>({b.pc, b.a, b.f, b.bc.w, b.de.w, b.hl.w, b.wz, b.rCount, b.q,
                                     b.qPrev, static_cast<uint32_t>(b.tstates), slow.intFlags}));
    EXPECT_EQ(fast.writes, slow.writes);
    EXPECT_TRUE(fast.memory == slow.memory);
  }
}

// An interrupt whose handler changes A returns into the middle of a kept poll; a run that
// starts there must run the pass with the new A (here it leaves the loop), not the kept one.
TEST_F(Z80Interpreter, RunStartingInAPollWithOtherRegistersRunsIt) {
  for (int32_t first = 200; first < 229; ++first) {
    for (int32_t piece = 30; piece < 40; ++piece) {
      SCOPED_TRACE(testing::Message() << first << " " << piece);
      auto run = [&](uint8_t skips) {
        Reset(0x10000);
        // ld a,(0x1000); or a; jr z,-6; HALT, and at 0x38 ld a,0x55; ei; ret
        Place(0x0100, {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA, 0x76});
        Place(0x0038, {0x3E, 0x55, 0xFB, 0xC9});
        c.Core.pc = 0x0100;
        c.Core.sp = 0x1800;
        c.IntMode = 1;
        c.IntFlags = 3;
        c.IdleLoops = skips;
        int32_t ran = Z80Execute(c, first);
        c.IrqPending = 1;
        ran += Z80Execute(c, piece);
        c.IrqPending = 0;
        for (int i = 0; i < 8; ++i) ran += Z80Execute(c, 9);
        ran += Z80Execute(c, 1000);
        return std::vector<uint32_t>{static_cast<uint32_t>(ran), c.Core.pc, c.Core.a, c.Core.f,
                                     c.Core.wz, c.Core.rCount, c.Core.q, c.IntFlags};
      };
      EXPECT_EQ(run(kZ80SkipRamPolls), run(0));
    }
  }
}

// Code that branches back to a shape the poll short cut rules out is remembered as no poll;
// once the 68000 rewrites it into a poll between runs, the poll must be advanced again.
TEST_F(Z80Interpreter, CodeRuledOutAsAPollIsLookedAtAgainOnceChanged) {
  auto run = [this](uint8_t skips) {
    Reset(0x2000);
    c.SteadyPeek = [](uint16_t a) { return a == 0x4000 ? int{gMem[a]} : -1; };
    // ld a,(0x4000); or a; jr nz,+2 (elsewhere); jr z,0x0100; HALT
    Place(0x0100, {0x3A, 0x00, 0x40, 0xB7, 0x20, 0x02, 0x28, 0xF8, 0x76});
    c.Core.pc = 0x0100;
    c.IdleLoops = skips;
    int32_t ran = Z80Execute(c, 1000);
    const size_t firstReads = gReads.size();
    // Now ld a,(0x4000); or a; jr z,0x0100: a poll of a byte that stays 0.
    gMem[0x0104] = 0x28;
    gMem[0x0105] = 0xFA;
    ran += Z80Execute(c, 70000);
    return std::make_pair(std::vector<uint32_t>{static_cast<uint32_t>(ran), c.Core.pc, c.Core.a,
                                                c.Core.f, c.Core.wz, c.Core.rCount, c.Core.q,
                                                c.Core.qPrev},
                          std::make_pair(firstReads, gReads.size() - firstReads));
  };
  const auto slow = run(0), fast = run(kZ80SkipSteadyPolls);
  EXPECT_EQ(fast.first, slow.first);
  // Every pass of the first loop reads the byte; the poll is advanced after one.
  EXPECT_EQ(fast.second.first, slow.second.first);
  EXPECT_GT(slow.second.second, 1000u);
  EXPECT_LT(fast.second.second, 5u);
}

// The short cut keeps the last poll it decoded; what the 68000 changes between runs, the
// loop's code or the polled byte, must be seen at once. The runs stop at every point of a pass.
TEST_F(Z80Interpreter, KeptPollFollowsChangesBetweenRuns) {
  struct Change {
    const char* name;
    uint16_t at;
    uint8_t value;
  };
  // ld a,(0x1000); or a; jr z,-6; HALT, with 0x80 at 0x1001
  for (const Change& k :
       {Change{"jr_to_the_test", 0x0105, 0xFD}, Change{"load_address", 0x0101, 0x01},
        Change{"byte_set", 0x1000, 0x80}, Change{"other_byte", 0x1002, 0x80}}) {
    for (int32_t budget = 1000; budget < 1029; ++budget) {
      SCOPED_TRACE(testing::Message() << k.name << " " << budget);
      auto run = [&](uint8_t skips) {
        Reset(0x10000);
        Place(0x0100, {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA, 0x76});
        gMem[0x1001] = 0x80;
        c.Core.pc = 0x0100;
        c.IdleLoops = skips;
        int32_t ran = Z80Execute(c, budget);
        ran += Z80Execute(c, budget);
        gMem[k.at] = k.value;
        ran += Z80Execute(c, budget);
        ran += Z80Execute(c, budget);
        return std::vector<uint32_t>{static_cast<uint32_t>(ran),
                                     c.Core.pc,
                                     c.Core.a,
                                     c.Core.f,
                                     c.Core.wz,
                                     c.Core.rCount,
                                     c.Core.qPrev,
                                     c.IntFlags};
      };
      EXPECT_EQ(run(kZ80SkipRamPolls), run(0));
    }
  }
}

// A poll of `polled` (the steady port from 0x2000 up, RAM below) that reads `value`.
LoopCase Poll(const char* name, std::vector<uint8_t> code, int32_t passT, uint16_t polled,
              uint8_t value) {
  const uint8_t skips = polled >= 0x2000 ? kZ80SkipSteadyPolls : kZ80SkipRamPolls;
  return {name, std::move(code), passT, polled, value, 0x1000, 0x1000, skips, true, 0, true, false};
}
// A delay loop from BC and DE that reaches the HALT after `endT` T-states (0: not in a run).
LoopCase Delay(const char* name, std::vector<uint8_t> code, int32_t passT, uint16_t bc, uint16_t de,
               int32_t endT) {
  return {name, std::move(code), passT, 0x1000, 0,    bc,
          de,   kZ80SkipDelays,  false, endT,   true, false};
}
// A loop that never ends and reads nothing.
LoopCase Spin(const char* name, std::vector<uint8_t> code, int32_t passT) {
  return {name, std::move(code), passT, 0x1000, 0, 0, 0, kZ80SkipSelfJumps, false, 0, true, false};
}
LoopCase Masked(LoopCase k) {
  k.masked = true;
  return k;
}
LoopCase Runs(LoopCase k) {
  k.advanced = false;
  return k;
}
LoopCase NotSteady(LoopCase k) {
  k.steady = k.advanced = false;
  return k;
}
LoopCase WithIrq(LoopCase k) {
  k.irq = true;
  return k;
}
std::string CaseName(const ::testing::TestParamInfo<LoopCase>& k) {
  return k.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Polls, Z80Loop,
    ::testing::Values(
        // ld a,(0x1000); or a; jr z,-6 / ld a,(hl); and a; jr z,-4
        Poll("ld_nn_or_jr_z", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA}, 29, 0x1000, 0),
        Poll("ld_hl_and_jr_z", {0x7E, 0xA7, 0x28, 0xFC}, 23, 0x1000, 0),
        // ld a,(de); or a; jr nz,-4: waits for the byte to clear
        Poll("ld_de_or_jr_nz", {0x1A, 0xB7, 0x20, 0xFC}, 23, 0x1000, 0x44),
        // ld a,(bc); cp 5; jr nz,-5 / ld a,(0x1000); cp 0; jr z,-7
        Poll("ld_bc_cp_jr_nz", {0x0A, 0xFE, 0x05, 0x20, 0xFB}, 26, 0x1000, 0),
        Poll("ld_nn_cp_jr_z", {0x3A, 0x00, 0x10, 0xFE, 0x00, 0x28, 0xF9}, 32, 0x1000, 0),
        // ld a,(0x1000); and 3; jr z,-7
        Poll("ld_nn_and_n_jr_z", {0x3A, 0x00, 0x10, 0xE6, 0x03, 0x28, 0xF9}, 32, 0x1000, 0x80),
        // ld a,(0x1000); or a; jp z,0x0100 / and a; jp nz,0x0100
        Poll("ld_nn_or_jp_z", {0x3A, 0x00, 0x10, 0xB7, 0xCA, 0x00, 0x01}, 27, 0x1000, 0),
        Poll("ld_nn_and_jp_nz", {0x3A, 0x00, 0x10, 0xA7, 0xC2, 0x00, 0x01}, 27, 0x1000, 1),
        // bit 0,(hl); jr z,-4: MEMPTR shows in bits 3 and 5 of every pass after the first
        Poll("bit_hl_jr_z", {0xCB, 0x46, 0x28, 0xFC}, 24, 0x1000, 0x02),
        // ld a,(0x1000); bit 7,a; jr nz,-7 / rrca; jr c,-6
        Poll("ld_nn_bit_a_jr_nz", {0x3A, 0x00, 0x10, 0xCB, 0x7F, 0x20, 0xF9}, 33, 0x1000, 0x80),
        Poll("ld_nn_rrca_jr_c", {0x3A, 0x00, 0x10, 0x0F, 0x38, 0xFA}, 29, 0x1000, 0x01),
        // The YM's status: rlca; jr c while busy, and 3; jr z or bit 7,(hl) for a flag
        Poll("status_rlca_jr_c", {0x3A, 0x00, 0x40, 0x07, 0x38, 0xFA}, 29, 0x4000, 0x80),
        Poll("status_and_n_jr_z", {0x3A, 0x00, 0x40, 0xE6, 0x03, 0x28, 0xF9}, 32, 0x4000, 0x80),
        Poll("status_bit_hl_jr_nz", {0xCB, 0x7E, 0x20, 0xFC}, 24, 0x4000, 0x80),
        // An interrupt between runs is taken where the run left the poll.
        WithIrq(Poll("ld_nn_or_irq", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA}, 29, 0x1000, 0)),
        // Run normally: the byte ends the poll; the port's value may change; the branch spins
        // on the test alone.
        Runs(Poll("ld_nn_or_set", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFA}, 29, 0x1000, 0x80)),
        NotSteady(Poll("status_may_change", {0x3A, 0x00, 0x40, 0xE6, 0x03, 0x28, 0xF9}, 32, 0x4000,
                       0x80)),
        Runs(Poll("jr_to_the_test", {0x3A, 0x00, 0x10, 0xB7, 0x28, 0xFD}, 16, 0x1000, 0))),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Delays, Z80Loop,
    ::testing::Values(
        // djnz $: B = 200 gives 199 passes of 13 and a last one of 8; B = 0 counts 256
        Delay("djnz", {0x10, 0xFE}, 13, 0xC800, 0, 199 * 13 + 8),
        Delay("djnz_from_0", {0x10, 0xFE}, 13, 0x0000, 0, 255 * 13 + 8),
        // dec b; jr nz,-3 and dec e (C stays set through the DECs)
        Delay("dec_b_jr_nz", {0x05, 0x20, 0xFD}, 16, 0x8000, 0, 127 * 16 + 11),
        Delay("dec_e_jr_nz", {0x1D, 0x20, 0xFD}, 16, 0, 0x0081, 128 * 16 + 11),
        // dec bc; ld a,b; or c; jr nz,-5 and dec de; ld a,e; or d
        Delay("dec_bc_or_jr_nz", {0x0B, 0x78, 0xB1, 0x20, 0xFB}, 26, 0x0300, 0, 767 * 26 + 21),
        Delay("dec_de_or_jr_nz", {0x1B, 0x7B, 0xB2, 0x20, 0xFB}, 26, 0, 0x0105, 260 * 26 + 21),
        // BC = 0 counts 65536 passes, longer than any run here
        Delay("dec_bc_from_0", {0x0B, 0x79, 0xB0, 0x20, 0xFB}, 26, 0, 0, 0),
        WithIrq(Delay("djnz_irq", {0x10, 0xFE}, 13, 0xC800, 0, 0)),
        // Runs normally: a NOP inside the DJNZ loop
        Delay("djnz_over_nop", {0x00, 0x10, 0xFD}, 17, 0xC800, 0, 199 * 17 + 12)),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    SelfJumps, Z80Loop,
    ::testing::Values(
        // jp $ (the idle loop of a sound driver that is not playing) and jr $
        Spin("jp_self", {0xC3, 0x00, 0x01}, 10), Spin("jr_self", {0x18, 0xFE}, 12),
        // Interrupts off: one requested all along is never taken; on, one requested between
        // the runs is taken where the first run left the loop.
        Masked(Spin("jp_self_masked", {0xC3, 0x00, 0x01}, 10)),
        WithIrq(Spin("jr_self_irq", {0x18, 0xFE}, 12)),
        // Run normally: a jump to the next instruction (then the HALT) and a jump elsewhere
        // (a loop through a NOP)
        Delay("jp_next", {0xC3, 0x03, 0x01}, 10, 0, 0, 14),
        Spin("jp_over_nop", {0x00, 0xC3, 0x00, 0x01}, 14)),
    CaseName);

}  // namespace
