// ADDQ, SUBQ and the immediate forms to an effective address (ORI, ANDI, SUBI, ADDI, EORI,
// CMPI): results, condition codes and costs, which the reference vectors do not cover.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace {

// One instruction with the state before and after it. Operands that a case does not use still need
// their wanted value, normally the starting one, since every field is compared. Memory is
// big-endian, so a byte or word operand at (A0) is the top part of mem: SUBQ.B #8 on 0x08000000
// leaves 0.
struct AluCase {
  const char* name;
  std::vector<uint16_t> code;
  uint32_t d0, a1, mem;  // mem: the long word at 0x2000, which A0 points to
  uint16_t ccrIn;
  uint32_t wantD0, wantA1, wantMem;
  uint16_t wantCcr;
  int cycles;
};
// The names hold spaces and punctuation that gtest does not accept in test names, so the tests are
// numbered CaseN and this text tells which case failed.
void PrintTo(const AluCase& c, std::ostream* os) {
  *os << c.name;
}

class AluTest : public CpuTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(AluTest, ResultFlagsAndCost) {
  const AluCase& c = GetParam();
  // Extension words follow the opcode in the order listed, one every two bytes.
  for (size_t i = 0; i < c.code.size(); ++i) PutWord(kStart + 2 * i, c.code[i]);
  D(0) = c.d0;
  A(0) = 0x2000;
  A(1) = c.a1;
  PutLong(0x2000, c.mem);
  // Operand for the 16(A0) case. If the displacement were taken before the immediate, it would be
  // 0 and the immediate 0x00010010, and the long at 0x2000 would change from its wanted 0.
  PutLong(0x2010, 0x11223344);
  // Starting flags show which bits an instruction leaves alone: ADDQ to A1 must return 0x1F as it
  // was.
  SetCcr(c.ccrIn);
  EXPECT_EQ(Step(), c.cycles);
  // The full register is compared, so bits above the operand size must survive. ADDQ.W #8 on
  // 0xABCDFFFF adds to the low word only: 0xFFFF + 8 = 0x10007 leaves 0xABCD0007, with X and C set
  // (0x11). The count 8 is encoded as 0 in the opcode.
  EXPECT_EQ(D(0), c.wantD0);
  EXPECT_EQ(A(1), c.wantA1);
  EXPECT_EQ(GetLong(0x2000), c.wantMem);
  EXPECT_EQ(Ccr(), c.wantCcr);
  // The program counter must end just past the last extension word, which catches an immediate or
  // displacement that was not consumed.
  EXPECT_EQ(Pc(), kStart + 2 * c.code.size());
}

// ccr bits: X 0x10, N 8, Z 4, V 2, C 1.
INSTANTIATE_TEST_SUITE_P(
    Quick, AluTest,
    ::testing::Values(
        AluCase{"ADDQ.B #1,D0 overflows", {0x5200}, 0x7F, 0, 0, 0, 0x80, 0, 0, 0x0A, 4},
        AluCase{"ADDQ.W #8,D0 carries", {0x5040}, 0xABCDFFFF, 0, 0, 0, 0xABCD0007, 0, 0, 0x11, 4},
        AluCase{"ADDQ.L #8,D0 to zero", {0x5080}, 0xFFFFFFF8, 0, 0, 0, 0, 0, 0, 0x15, 8},
        AluCase{"ADDQ.W #1,A1 is 32-bit, flags kept",
                {0x5249},
                0,
                0xFFFF,
                0,
                0x1F,
                0,
                0x10000,
                0,
                0x1F,
                8},
        AluCase{"ADDQ.L #1,A1", {0x5289}, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 8},
        AluCase{"SUBQ.W #1,A1", {0x5349}, 0, 0x10000, 0, 0x04, 0, 0xFFFF, 0, 0x04, 8},
        AluCase{"SUBQ.B #1,D0 borrows", {0x5300}, 0x1200, 0, 0, 0, 0x12FF, 0, 0, 0x19, 4},
        AluCase{"SUBQ.L #2,(A0)", {0x5590}, 0, 0, 1, 0, 0, 0, 0xFFFFFFFF, 0x19, 20},
        AluCase{"ADDQ.W #3,(A0)", {0x5650}, 0, 0, 0x7FFF0000, 0x10, 0, 0, 0x80020000, 0x0A, 12},
        AluCase{"SUBQ.B #8,(A0)", {0x5110}, 0, 0, 0x08000000, 0x10, 0, 0, 0, 0x04, 12}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

// A byte immediate still fills a whole extension word, and a long one takes two, high word first.
// The logical forms keep X and clear V and C: ORI.B #$0F on 0x80 gives 0x8F and turns 0x13 into
// 0x18. CMPI sets flags as a subtraction but keeps X and stores nothing, so CMPI.L to (A0) costs
// 20 where SUBI.L costs 28.
INSTANTIATE_TEST_SUITE_P(
    Immediate, AluTest,
    ::testing::Values(
        AluCase{
            "ORI.B #$0F,D0", {0x0000, 0x000F}, 0x12345680, 0, 0, 0x13, 0x1234568F, 0, 0, 0x18, 8},
        AluCase{"ORI.L #1,D0", {0x0080, 0x0000, 0x0001}, 0, 0, 0, 0x07, 1, 0, 0, 0, 16},
        AluCase{
            "ORI.W #$8000,(A0)", {0x0050, 0x8000}, 0, 0, 0x00010000, 0, 0, 0, 0x80010000, 0x08, 16},
        AluCase{"ANDI.W #$00FF,(A0)",
                {0x0250, 0x00FF},
                0,
                0,
                0x12340000,
                0x10,
                0,
                0,
                0x00340000,
                0x10,
                16},
        AluCase{
            "ANDI.L #0,D0", {0x0280, 0x0000, 0x0000}, 0xFFFFFFFF, 0, 0, 0x0B, 0, 0, 0, 0x04, 16},
        AluCase{"ANDI.B #$80,D0", {0x0200, 0x0080}, 0xFF, 0, 0, 0, 0x80, 0, 0, 0x08, 8},
        AluCase{"SUBI.W #1,D0", {0x0440, 0x0001}, 0x10000, 0, 0, 0, 0x1FFFF, 0, 0, 0x19, 8},
        AluCase{"SUBI.L #1,(A0)",
                {0x0490, 0x0000, 0x0001},
                0,
                0,
                0x80000000,
                0,
                0,
                0,
                0x7FFFFFFF,
                0x02,
                28},
        AluCase{"SUBI.L #1,D0", {0x0480, 0x0000, 0x0001}, 5, 0, 0, 0, 4, 0, 0, 0, 16},
        AluCase{"ADDI.B #$80,D0", {0x0600, 0x0080}, 0x80, 0, 0, 0, 0, 0, 0, 0x17, 8},
        AluCase{"ADDI.L #1,16(A0): immediate before displacement",
                {0x06A8, 0x0000, 0x0001, 0x0010},
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                32},
        AluCase{
            "ADDI.W #1,(A0)", {0x0650, 0x0001}, 0, 0, 0xFFFF0000, 0, 0, 0, 0x00000000, 0x15, 16},
        AluCase{"EORI.W #$FFFF,D0", {0x0A40, 0xFFFF}, 0x0000FFFF, 0, 0, 0x13, 0, 0, 0, 0x14, 8},
        AluCase{"EORI.L #-1,D0", {0x0A80, 0xFFFF, 0xFFFF}, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0x08, 16},
        AluCase{"EORI.B #1,(A0)", {0x0A10, 0x0001}, 0, 0, 0x01000000, 0, 0, 0, 0, 0x04, 16},
        AluCase{"CMPI.B #1,D0 keeps X", {0x0C00, 0x0001}, 0, 0, 0, 0x10, 0, 0, 0, 0x19, 8},
        AluCase{"CMPI.W #$1234,(A0)",
                {0x0C50, 0x1234},
                0,
                0,
                0x12340000,
                0,
                0,
                0,
                0x12340000,
                0x04,
                12},
        AluCase{"CMPI.L #1,D0",
                {0x0C80, 0x0000, 0x0001},
                0x80000000,
                0,
                0,
                0,
                0x80000000,
                0,
                0,
                0x02,
                14},
        AluCase{"CMPI.L #0,(A0)", {0x0C90, 0x0000, 0x0000}, 0, 0, 0x00000001, 0, 0, 0, 1, 0, 20}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

// The table-driven case only looks at 0x2000, which must stay untouched; this one confirms that
// the sum lands at 0x2000 + 16.
TEST_F(CpuTest, AddiToDisplacementAddressesTheRightLong) {
  Code({0x06A8, 0x0000, 0x0001, 0x0010});  // ADDI.L #1,16(A0)
  A(0) = 0x2000;
  PutLong(0x2010, 0x11223344);
  Step();
  EXPECT_EQ(GetLong(0x2010), 0x11223345u);
}

TEST_F(CpuTest, ImmediateToMemoryReadsThenWritesTheSameAddress) {
  Code({0x0050, 0x0001});  // ORI.W #1,(A0)
  A(0) = 0x2002;
  Step();
  // The list holds the data accesses alone, without the fetches of the opcode and its immediate.
  // The size is asserted because the lines below index both entries.
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[0].kind, 'r');
  EXPECT_EQ(accesses[1].kind, 'w');
  EXPECT_EQ(accesses[0].address, 0x2002u);
  EXPECT_EQ(accesses[1].address, 0x2002u);
  // 0 | 1, which relies on the word at 0x2002 being clear when the test starts.
  EXPECT_EQ(accesses[1].value, 1u);
}

}  // namespace
