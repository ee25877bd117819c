// Address errors: the group-0 frame, where the chip raises them and what the faulting
// instruction leaves behind; the double fault that halts the processor until reset.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cpu_fixture.h"

namespace {

constexpr uint32_t kOdd = 0x3001;
constexpr uint32_t kAddressErrorHandler = CpuTest::kHandlers + 0x10 * 3;

struct FaultCase {
  const char* name;
  std::vector<uint16_t> code;
  uint32_t access;        // low five bits of the access word: R/W 0x10, function code
  uint32_t address;       // the fault address in the frame
  uint32_t pushedOffset;  // pushed program counter, from kStart
  int cycles;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressErrorTest : public CpuTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AddressErrorTest, PushesTheGroupZeroFrameAndLeavesTheOperandAlone) {
  const FaultCase& c = GetParam();
  for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
  A(0) = kOdd;
  D(0) = 0x12345678;
  D(1) = 0x9ABCDEF0;
  PutLong(kOdd - 1, 0xCAFEF00D);
  SetCcr(0x04);
  const uint16_t sr = M68kGetSr();
  EXPECT_EQ(Step(), c.cycles);
  EXPECT_EQ(Pc(), kAddressErrorHandler);
  ASSERT_EQ(A(7), kStack - 14);
  EXPECT_EQ(GetWord(kStack - 14), (c.code[0] & 0xFFE0) | c.access);
  EXPECT_EQ(GetLong(kStack - 12), c.address);
  EXPECT_EQ(GetWord(kStack - 8), c.code[0]);
  EXPECT_EQ(GetWord(kStack - 6), sr);
  EXPECT_EQ(GetLong(kStack - 4), kStart + c.pushedOffset);
  EXPECT_EQ(M68kGetSr() & 0xA000, 0x2000);
  // Nothing of the instruction's own work is done: registers and memory as they were.
  EXPECT_EQ(A(0), kOdd);
  EXPECT_EQ(D(0), 0x12345678u);
  EXPECT_EQ(D(1), 0x9ABCDEF0u);
  EXPECT_EQ(GetLong(kOdd - 1), 0xCAFEF00Du);
  EXPECT_EQ(M68k.Halted, 0u);
}

// Supervisor data 5, supervisor program 6; 0x10 for a read.
INSTANTIATE_TEST_SUITE_P(
    Accesses, AddressErrorTest,
    ::testing::Values(
        FaultCase{"MOVE.W (A0),D0", {0x3010}, 0x15, kOdd, 2, 58},
        FaultCase{"MOVE.L D0,(A0): the write faults", {0x2080}, 0x05, kOdd, 4, 58},
        FaultCase{"JMP (A0): the fetch at the target", {0x4ED0}, 0x16, kOdd, 2, 58},
        FaultCase{"MOVEM.W D0-D1,(A0)", {0x4890, 0x0003}, 0x05, kOdd, 6, 62},
        FaultCase{"MOVEM.L (A0)+,D0-D1: A0 not stepped", {0x4CD8, 0x0003}, 0x15, kOdd, 6, 62},
        FaultCase{"ADDQ.W #1,(A0)", {0x5250}, 0x15, kOdd, 2, 58},
        FaultCase{"SUBQ.L #1,4(A0)", {0x51A8, 0x0004}, 0x15, kOdd + 4, 2, 62},
        FaultCase{"ADDI.W #1,(A0): after the immediate", {0x0650, 0x0001}, 0x15, kOdd, 4, 62},
        FaultCase{"CMPI.W #0,(A0)", {0x0C50, 0x0000}, 0x15, kOdd, 4, 62},
        FaultCase{"BRA.S to an odd address", {0x6001}, 0x16, CpuTest::kStart + 3, 2, 60}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

// -(An) steps the register before the faulting read.
TEST_F(CpuTest, PredecrementIsKeptWhenItsReadFaults) {
  Code({0x3020});  // MOVE.W -(A0),D0
  A(0) = kOdd + 2;
  EXPECT_EQ(Step(), 60);
  EXPECT_EQ(A(0), kOdd);
  EXPECT_EQ(GetLong(kStack - 12), kOdd);
}

// The frame of a trap goes to an odd supervisor stack: that push faults, and so would the address
// error's own frame. The chip stops until reset; the machine's frame loop goes on around it.
TEST_F(CpuTest, ExceptionPushToAnOddStackHalts) {
  Code({0x4E40, 0x7001});  // TRAP #0; MOVEQ #1,D0
  A(7) = 0x00FF7FFF;
  M68kRun(0);
  EXPECT_NE(M68k.Halted, 0u);
  const uint32_t pc = Pc();
  EXPECT_EQ(M68kRun(100), 100);
  M68kSetIrq(7);
  EXPECT_EQ(M68kRun(100), 100);
  EXPECT_EQ(Pc(), pc);
  EXPECT_NE(D(0), 1u);
  M68kReset();
  EXPECT_EQ(M68k.Halted, 0u);
  EXPECT_EQ(Pc(), kStart);
}

TEST_F(CpuTest, AddressErrorWithAnOddStackOrAnOddHandlerIsADoubleFault) {
  Code({0x3010});  // MOVE.W (A0),D0
  A(0) = kOdd;
  A(7) = 0x00FF7FFF;
  M68kRun(0);
  EXPECT_NE(M68k.Halted, 0u);

  M68kReset();
  PutLong(0x0C, 0x5001);  // the address-error vector itself is odd
  Code(kStart, {0x3010});
  A(0) = kOdd;
  M68kRun(0);
  EXPECT_NE(M68k.Halted, 0u);
}

// PEA pushes to an odd A7: the first write faults, at A7 - 4, after the address is worked out.
// From user mode the frame goes to the (even) supervisor stack; an odd supervisor stack cannot
// take the frame either, a double fault.
TEST_F(CpuTest, PeaToAnOddStackRaisesTheAddressError) {
  struct Case {
    bool user;
    std::vector<uint16_t> code;
    int cycles;
  };
  for (const Case& c : {Case{true, {0x4850}, 58},          // PEA (A0)
                        Case{true, {0x4868, 0x0010}, 62},  // PEA 16(A0)
                        Case{false, {0x4850}, 0}}) {       // supervisor: halts
    SetUp();
    for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
    A(0) = 0x3000;
    constexpr uint32_t kOddStack = 0x00FF6001;
    if (c.user) {
      M68kSetSr(0x0000);
      A(7) = kOddStack;
    } else {
      A(7) = kOddStack;
    }
    const uint16_t sr = M68kGetSr();
    const int cycles = Step();
    if (!c.user) {
      EXPECT_NE(M68k.Halted, 0u);
      continue;
    }
    EXPECT_EQ(cycles, c.cycles) << c.code.size();
    EXPECT_EQ(Pc(), kAddressErrorHandler);
    ASSERT_EQ(A(7), kStack - 14);
    EXPECT_EQ(M68k.OtherSp, kOddStack);  // the user stack as it was: nothing pushed
    EXPECT_EQ(GetWord(kStack - 14), (c.code[0] & 0xFFE0) | 0x01);  // a user data write
    EXPECT_EQ(GetLong(kStack - 12), kOddStack - 4);
    EXPECT_EQ(GetWord(kStack - 6), sr);
    EXPECT_EQ(GetLong(kStack - 4), kStart + 2 * c.code.size());
    EXPECT_EQ(M68k.Halted, 0u);
  }
}

// An odd reset address: the first fetch raises the address error, its frame on the stack the
// reset loaded (SR 0x2700, the odd address as the fault address and the program counter, a
// supervisor program read). An odd handler, or an odd reset stack, is a double fault.
TEST_F(CpuTest, OddResetAddressRaisesTheAddressError) {
  PutLong(4, kStart + 1);
  M68kReset();
  EXPECT_EQ(M68k.Halted, 0u);
  EXPECT_EQ(Pc(), kAddressErrorHandler);
  ASSERT_EQ(A(7), kStack - 14);
  EXPECT_EQ(GetWord(kStack - 14) & 0x1F, 0x16);
  EXPECT_EQ(GetLong(kStack - 12), kStart + 1);
  EXPECT_EQ(GetWord(kStack - 6), 0x2700);
  EXPECT_EQ(GetLong(kStack - 4), kStart + 1);
  // The handler runs.
  PutWord(kAddressErrorHandler, 0x7005);  // MOVEQ #5,D0
  Step();
  EXPECT_EQ(D(0), 5u);

  PutLong(0x0C, 0x5001);
  M68kReset();
  EXPECT_NE(M68k.Halted, 0u);
  PutLong(0x0C, kAddressErrorHandler);
  PutLong(0, kStack + 1);
  M68kReset();
  EXPECT_NE(M68k.Halted, 0u);
  PutLong(0, kStack);
  PutLong(4, kStart);
  M68kReset();
  EXPECT_EQ(M68k.Halted, 0u);
  EXPECT_EQ(Pc(), kStart);
}

TEST_F(CpuTest, HaltedStateIsSavedAndRestored) {
  Code({0x4E40});  // TRAP #0 to an odd stack
  A(7) = 0x00FF7FFF;
  M68kRun(0);
  ASSERT_NE(M68k.Halted, 0u);
  uint8_t block[kM68kStateSize];
  M68kStatePack(block);
  EXPECT_EQ(block[83], 1);
  M68kReset();
  M68kStateUnpack(block);
  EXPECT_NE(M68k.Halted, 0u);
  block[83] = 0;
  M68kStateUnpack(block);
  EXPECT_EQ(M68k.Halted, 0u);
}

// Quick and immediate forms on memory at even addresses: read, operate, write back, with flags.
struct MemoryCase {
  const char* name;
  std::vector<uint16_t> code;
  uint32_t before, after;  // the long at 0x3000
  uint16_t ccr;
  int cycles;
};
void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.name;
}
class MemoryFormTest : public CpuTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryFormTest, ReadsOperatesAndWritesBack) {
  const MemoryCase& c = GetParam();
  for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
  A(0) = 0x3000;
  PutLong(0x3000, c.before);
  EXPECT_EQ(Step(), c.cycles);
  EXPECT_EQ(GetLong(0x3000), c.after);
  EXPECT_EQ(Ccr(), c.ccr);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MemoryFormTest,
    ::testing::Values(
        MemoryCase{"ADDQ.B #1,(A0) overflows", {0x5210}, 0x7F000000, 0x80000000, 0x0A, 12},
        MemoryCase{"ADDQ.L #8,(A0) carries", {0x5090}, 0xFFFFFFF8, 0, 0x15, 20},
        MemoryCase{"SUBQ.W #1,(A0) borrows", {0x5350}, 0x00001234, 0xFFFF1234, 0x19, 12},
        MemoryCase{"SUBQ.L #2,0(A0)", {0x55A8, 0x0000}, 3, 1, 0, 24},
        MemoryCase{"ORI.B #$80,(A0)", {0x0010, 0x0080}, 0x01000000, 0x81000000, 0x08, 16},
        MemoryCase{"SUBI.L #1,(A0)", {0x0490, 0x0000, 0x0001}, 0, 0xFFFFFFFF, 0x19, 28},
        MemoryCase{"EORI.W #$FFFF,(A0)", {0x0A50, 0xFFFF}, 0xFFFF0000, 0x00000000, 0x04, 16},
        MemoryCase{
            "ANDI.L #$F0F0F0F0,(A0)", {0x0290, 0xF0F0, 0xF0F0}, 0xFF00FF00, 0xF000F000, 0x08, 28}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

}  // namespace
