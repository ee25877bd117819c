// The handler table: the number of legal first words, the special slots, and a sample of words
// that only later family members (or nobody) define.
#include <gtest/gtest.h>

#include <vector>

#include "cpu68k/opcode_table.h"
#include "cpu_fixture.h"

using m68k::OpcodeTable;

// Words without a handler of their own share IllegalInstruction, so the legal words can be counted
// by elimination: whatever is neither that handler nor in the two 4096-word line ranges. 0x4AFC
// uses the same handler, so it counts as illegal here and kM68kLegalOpcodes has to leave it out.
TEST_F(CpuTest, TableHasEveryLegalWordOnceAndTheSpecialSlots) {
  EXPECT_EQ(m68k::LegalOpcodeCount(), kM68kLegalOpcodes);
  EXPECT_EQ(OpcodeTable[0x4AFC], &m68k::IllegalInstruction);
  for (uint32_t op = 0xA000; op < 0xB000; ++op) ASSERT_EQ(OpcodeTable[op], &m68k::LineA) << op;
  for (uint32_t op = 0xF000; op < 0x10000; ++op) ASSERT_EQ(OpcodeTable[op], &m68k::LineF) << op;
  int illegal = 0;
  for (uint32_t op = 0; op < 0x10000; ++op) {
    // A null slot differs from IllegalInstruction and would pass for a legal word in the count, so
    // it ends the test first.
    ASSERT_NE(OpcodeTable[op], nullptr);
    if (OpcodeTable[op] == &m68k::IllegalInstruction) ++illegal;
  }
  EXPECT_EQ(illegal, 65536 - 4096 - 4096 - kM68kLegalOpcodes);
}

TEST_F(CpuTest, SecondInitLeavesTheTableUnchanged) {
  // The handlers are copied out because OpcodeTable is one global array; without a copy the
  // comparison would be of the array with itself.
  std::vector<m68k::Handler> before(OpcodeTable, OpcodeTable + 65536);
  M68kInit();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), OpcodeTable));
}

struct WordCase {
  uint16_t op;
  // True when the slot holds anything but IllegalInstruction, so a case shows that a word decodes,
  // not which handler it gets.
  bool legal;
  const char* what;
};
void PrintTo(const WordCase& c, std::ostream* os) {
  *os << c.what;
}

class OpcodeWordTest : public CpuTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(OpcodeWordTest, DecodesAsTheMC68000Does) {
  const WordCase& c = GetParam();
  EXPECT_EQ(OpcodeTable[c.op] != &m68k::IllegalInstruction, c.legal) << c.what;
}

// Many cases pair a word with a near neighbour. 0x1040 and 0x3040 differ only in the size field,
// and an address register takes no byte move. 0x60FF is legal because the MC68000 reads its low
// byte as the displacement -1, where later members take 0xFF as the mark of a 32-bit one.
INSTANTIATE_TEST_SUITE_P(
    Words, OpcodeWordTest,
    ::testing::Values(
        WordCase{0x1040, false, "MOVEA.B"}, WordCase{0x3040, true, "MOVEA.W D0,A0"},
        WordCase{0x1008, false, "MOVE.B A0,D0"}, WordCase{0x3008, true, "MOVE.W A0,D0"},
        WordCase{0x00C0, false, "size 11 in the immediate group"},
        WordCase{0x42C0, false, "MOVE from CCR"}, WordCase{0x40C0, true, "MOVE from SR"},
        WordCase{0x0E10, false, "MOVES"}, WordCase{0x4E7A, false, "MOVEC"},
        WordCase{0x4E74, false, "RTD"}, WordCase{0x4848, false, "BKPT"},
        WordCase{0x0C3A, false, "CMPI d16(PC)"}, WordCase{0x0C39, true, "CMPI abs.L"},
        WordCase{0x4A48, false, "TST.W An"}, WordCase{0x4A3C, false, "TST #imm"},
        WordCase{0x4A3B, false, "TST d8(PC,Xn)"}, WordCase{0x4808, false, "LINK.L"},
        WordCase{0xE8C0, false, "BFTST"}, WordCase{0x4C00, false, "MULU.L"},
        WordCase{0x4100, false, "CHK.L"}, WordCase{0x49C0, false, "EXTB.L"},
        WordCase{0x8140, false, "PACK"}, WordCase{0x8180, false, "UNPK"},
        WordCase{0x083C, false, "BTST #n,#imm"}, WordCase{0x013C, true, "BTST Dn,#imm"},
        WordCase{0x0AFC, false, "CAS2"}, WordCase{0x5248, true, "ADDQ.W #1,A0"},
        WordCase{0x5208, false, "ADDQ.B #1,A0"}, WordCase{0x4E72, true, "STOP"},
        WordCase{0x60FF, true, "BRA with a 32-bit displacement"},
        WordCase{0xC148, true, "EXG A0,A0"}, WordCase{0xC108, true, "ABCD -(A0),-(A0)"},
        WordCase{0x4CD8, true, "MOVEM.L (A0)+,list"}, WordCase{0x4CE0, false, "MOVEM.L -(A0),list"},
        WordCase{0x48D8, false, "MOVEM.L list,(A0)+"},
        WordCase{0xE7C0, false, "ROL memory with Dn"}));
