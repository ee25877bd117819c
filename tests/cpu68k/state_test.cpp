// The "cpu" save-state block: its layout, the round trip, and blocks written without the
// extension that carries X, the stopped state and the pending level.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu_fixture.h"

namespace {
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

TEST_F(CpuTest, PackedBlockHasTheFixedLayout) {
  for (int i = 0; i < 16; ++i) M68k.Regs[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
  SetPc(0x123456);
  M68kSetSr(0x271B);  // X N V C
  const uint32_t otherSp = M68k.OtherSp;
  uint8_t block[kM68kStateSize];
  std::memset(block, 0xEE, sizeof block);
  M68kStatePack(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Le32(block + 4 * i), M68k.Regs[i]);
  EXPECT_EQ(Le32(block + 64), 0x123456u);
  EXPECT_EQ(block[68], 0x0B);  // kept in N Z C V order: N 8, C 2, V 1
  EXPECT_EQ(block[69], 0x27);
  EXPECT_EQ(block[70], 0);
  EXPECT_EQ(block[71], 0);
  EXPECT_EQ(Le32(block + 72), otherSp);
}

TEST_F(CpuTest, SaveThenLoadRestoresTheWholeProcessor) {
  for (int i = 0; i < 16; ++i)
    M68k.Regs[i] = 0x2222u * static_cast<uint32_t>(i);  // A7 even: the frame is pushed there
  SetPc(0xFF0100);
  M68kSetSr(0x2314);  // X and Z, mask 3
  M68k.OtherSp = 0x00FF7000;
  M68k.Stopped = 1;
  M68kSetIrq(4);
  uint8_t block[kM68kStateSize];
  M68kStatePack(block);

  SetUp();  // a fresh processor
  M68kStateUnpack(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M68k.Regs[i], 0x2222u * static_cast<uint32_t>(i));
  EXPECT_EQ(Pc(), 0xFF0100u);
  EXPECT_EQ(M68kGetSr(), 0x2314);
  EXPECT_EQ(M68k.OtherSp, 0x00FF7000u);
  EXPECT_NE(M68k.Stopped, 0u);
  EXPECT_EQ(M68k.IrqLevel, 4);
  // Resuming takes the pending interrupt out of the stop, as the saved machine would have.
  M68kRun(0);
  EXPECT_EQ(M68k.Stopped, 0u);
  EXPECT_EQ(GetLong(A(7) + 2), 0x00FF0100u);  // the whole 32-bit program counter
}

TEST_F(CpuTest, BlockWithoutExtensionLeavesXStoppedAndLevelAlone) {
  uint8_t block[kM68kStateSize] = {};
  for (int i = 0; i < 16; ++i) block[4 * i] = static_cast<uint8_t>(i + 1);
  block[64] = 0x00;
  block[65] = 0x20;  // PC 0x2000
  block[68] = 0x04;  // Z
  block[69] = 0x20;
  block[72] = 0x44;   // OtherSp 0x44
  M68kSetSr(0x2710);  // X set before the load
  M68k.Stopped = 1;
  M68kSetIrq(2);
  M68kStateUnpack(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M68k.Regs[i], static_cast<uint32_t>(i + 1));
  EXPECT_EQ(Pc(), 0x2000u);
  EXPECT_EQ(M68kGetSr(), 0x2014);  // SR from the block, X kept from before
  EXPECT_EQ(M68k.OtherSp, 0x44u);
  EXPECT_NE(M68k.Stopped, 0u);
  EXPECT_EQ(M68k.IrqLevel, 2);
}
