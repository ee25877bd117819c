// DMA from 68000 memory, VRAM fill and VRAM copy, and the H/V counter.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "vdp/ports.h"
#include "cpu68k/m68k.h"
#include "video/palette.h"

class VdpDma : public BusTest {
 protected:
  static void Control(uint16_t w) { BusWrite16(0xC00004, w); }
  static void Data(uint16_t w) { BusWrite16(0xC00000, w); }
  static void Reg(int r, uint8_t v) { Control(static_cast<uint16_t>(0x8000 | (r << 8) | v)); }
  static void Command(uint32_t code, uint32_t addr) {
    Control(static_cast<uint16_t>(((code & 3) << 14) | (addr & 0x3FFF)));
    Control(static_cast<uint16_t>(((code & 0x3C) << 2) | (addr >> 14)));
  }
  // Length and source registers for a transfer from 68000 memory.
  static void Setup68k(uint32_t length, uint32_t source) {
    Reg(1, 0x14);  // DMA enabled
    Reg(15, 2);
    Reg(19, length & 0xFF);
    Reg(20, (length >> 8) & 0xFF);
    Reg(21, (source >> 1) & 0xFF);
    Reg(22, (source >> 9) & 0xFF);
    Reg(23, (source >> 17) & 0x7F);
  }
  static uint8_t VramByte(uint32_t b) { return reinterpret_cast<uint8_t*>(Machine.Vram)[b ^ 1]; }
};

TEST_F(VdpDma, FromWorkRamAndImageToVram) {
  for (int i = 0; i < 16; ++i) Machine.Ram[0x100 + i] = static_cast<uint16_t>(0x4400 + i);
  Setup68k(16, 0xFF0200);
  Command(0x21, 0x2000);  // VRAM write with CD5
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Machine.Vram[0x1000 + i], 0x4400 + i) << i;
  EXPECT_EQ(Machine.Vram[0x1010], 0);
  EXPECT_EQ(Machine.Video.Addr, 0x2020);
  EXPECT_EQ(Machine.Video.Reg[19], 16);  // the registers are not consumed
  Setup68k(4, 0x000100);
  Command(0x25, 0x0010);  // VSRAM
  EXPECT_EQ(Machine.Vsram[8], 0x8080);
  EXPECT_EQ(Machine.Vsram[11], 0x8083);
}

TEST_F(VdpDma, SourcesOutsideImageAndRamOrDisabledTransferNothing) {
  Machine.Zram[0] = 0x12;
  Setup68k(8, 0xA00000);
  Command(0x21, 0x0000);
  Setup68k(8, 0xC00000);
  Command(0x21, 0x0000);
  Setup68k(8, 0x000100);
  Reg(1, 0x04);  // DMA disabled
  Command(0x21, 0x0000);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Machine.Vram[i], 0);
  EXPECT_EQ(Machine.Zram[0], 0x12);
  EXPECT_EQ(Machine.Video.Addr, 0);
}

// CRAM transfers stop at 0x80 - Addr words: from 0x40 a length of 100 moves 64 words, the last
// 32 of them into entries 0-31 as the address wraps.
TEST_F(VdpDma, CramLengthClipping) {
  for (int i = 0; i < 100; ++i) Machine.Ram[i] = static_cast<uint16_t>(0x100 + i);
  Setup68k(100, 0xFF0000);
  Command(0x23, 0x0040);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(Machine.Cram[32 + i], 0x100 + i) << i;
    EXPECT_EQ(Machine.Cram[i], 0x100 + 32 + i) << i;
  }
  EXPECT_EQ(Machine.Video.Addr, 0x40 + 128);
  EXPECT_EQ(Machine.HighPal[5], CramToPixel(0x100 + 37));
  // At or past 0x80 nothing is moved.
  Machine.Cram[0] = 0;
  Setup68k(4, 0xFF0000);
  Command(0x23, 0x0080);
  EXPECT_EQ(Machine.Cram[0], 0);
}

// Register 15 = 1, length 4, Addr 0x100, data 0xAB12: 0x12 at byte 0x100, then 0xAB at 0x101,
// 0x100, 0x103, 0x102.
TEST_F(VdpDma, VramFillByteOrder) {
  Reg(1, 0x14);
  Reg(15, 1);
  Reg(19, 4);
  Reg(20, 0);
  Reg(23, 0x80);
  Command(0x21, 0x0100);
  EXPECT_EQ(Machine.Vram[0x80], 0);  // the fill waits for the data write
  Data(0xAB12);
  EXPECT_EQ(VramByte(0x100), 0xAB);
  EXPECT_EQ(VramByte(0x101), 0xAB);
  EXPECT_EQ(VramByte(0x102), 0xAB);
  EXPECT_EQ(VramByte(0x103), 0xAB);
  EXPECT_EQ(VramByte(0x104), 0x00);
  EXPECT_EQ(Machine.Video.Addr, 0x104);
}

// The fill test looks at the latched command and the registers: every later data write fills
// again until a command without CD5 comes; it goes to VRAM whatever the code says.
TEST_F(VdpDma, FillRepeatsUntilACommandWithoutDma) {
  Reg(1, 0x14);
  Reg(15, 2);
  Reg(19, 0);  // length 0: only the first byte
  Reg(20, 0);
  Reg(23, 0x80);
  Command(0x23, 0x0010);  // CRAM code with CD5
  Data(0x7766);
  EXPECT_EQ(VramByte(0x10), 0x66);
  EXPECT_EQ(VramByte(0x11), 0x00);
  EXPECT_EQ(Machine.Cram[8], 0);
  Reg(19, 2);
  Data(0x5544);  // Addr is still 0x10
  EXPECT_EQ(VramByte(0x10), 0x44);
  EXPECT_EQ(VramByte(0x11), 0x55);
  EXPECT_EQ(VramByte(0x13), 0x55);
  EXPECT_EQ(Machine.Video.Addr, 0x14);
  Command(0x01, 0x0020);
  Data(0x3322);
  EXPECT_EQ(Machine.Vram[0x10], 0x3322);
  EXPECT_EQ(VramByte(0x23), 0x00);
}

// VRAM copy moves length bytes from the VRAM byte address in registers 21-22, stepping the
// source by one and the destination by the auto-increment, whatever the command's code.
TEST_F(VdpDma, VramCopyMovesBytes) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(Machine.Vram);
  for (int i = 0; i < 8; ++i) bytes[(0x201 + i) ^ 1] = static_cast<uint8_t>(0xC0 + i);
  Reg(1, 0x14);
  Reg(15, 1);
  Reg(19, 5);
  Reg(20, 0);
  Reg(21, 0x01);
  Reg(22, 0x02);
  Reg(23, 0xC0);
  Control(0x0401);  // copy to 0x0401: CD5-CD4 set, code 0
  Control(0x00C0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VramByte(0x401 + i), 0xC0 + i) << i;
  EXPECT_EQ(VramByte(0x406), 0);
  EXPECT_EQ(Machine.Video.Addr, 0x406);
  // Overlapping copy with increment 2 spreads the source over every other byte.
  Reg(15, 2);
  Reg(19, 3);
  Control(0x0500);
  Control(0x00C0);
  EXPECT_EQ(VramByte(0x500), 0xC0);
  EXPECT_EQ(VramByte(0x502), 0xC1);
  EXPECT_EQ(VramByte(0x504), 0xC2);
  EXPECT_EQ(VramByte(0x501), 0);
}

TEST_F(VdpDma, HvTableShape) {
  for (int row = 0; row < 2; ++row) {
    uint32_t last = 0, jumps = 0;
    for (int i = 0; i < kHvTableSize; ++i) {
      uint32_t c = HvTable[row][i];
      if (i > 0 && c != last && c != last + 1) ++jumps;
      ASSERT_GE(c, last) << row << " " << i;
      last = c;
    }
    EXPECT_EQ(jumps, 1u) << row;
    EXPECT_EQ(HvTable[row][0], 0);
    EXPECT_EQ(HvTable[row][2], 0);
    EXPECT_EQ(HvTable[row][kHvTableSize - 1], 0xFF);
  }
  // 32-cell: 0x00-0x93 then 0xE9-0xFF; 40-cell: 0x00-0xB6 then 0xE4-0xFF.
  auto has = [](int row, uint8_t v) {
    for (uint8_t c : HvTable[row])
      if (c == v) return true;
    return false;
  };
  EXPECT_TRUE(has(0, 0x93) && !has(0, 0x94) && !has(0, 0xE8) && has(0, 0xE9));
  EXPECT_TRUE(has(1, 0xB6) && !has(1, 0xB7) && !has(1, 0xE3) && has(1, 0xE4));
}

struct HvCase {
  int16_t scanLine;
  uint8_t reg12;
  int32_t cyclesLeft;
  uint16_t expected;
};

class HvCounterTest : public BusTest, public testing::WithParamInterface<HvCase> {};

TEST_P(HvCounterTest, LineAndPosition) {
  const HvCase& c = GetParam();
  Machine.Misc.ScanLine = c.scanLine;
  Machine.Misc.ToggleCounter = 0x42;
  Machine.Video.Reg[12] = c.reg12;
  M68k.CyclesLeft = c.cyclesLeft;
  EXPECT_EQ(BusRead16(0xC00008), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    VdpDma, HvCounterTest,
    testing::Values(HvCase{0, 0, 0, 0x0000}, HvCase{100, 0x00, 487, 0x64FF},
                    HvCase{223, 0x81, 487, 0xDFFF},
                    HvCase{10, 0x00, 200, static_cast<uint16_t>(0x0A00 | (200 * 342 / 975))},
                    HvCase{10, 0x01, 200, static_cast<uint16_t>(0x0A00 | (200 * 422 / 975))},
                    HvCase{10, 0x01, 488 + 200, static_cast<uint16_t>(0x0A00 | (200 * 422 / 975))},
                    // A slice overrun leaves the count negative: it wraps into the table.
                    HvCase{10, 0x00, -1, 0x0AFF}, HvCase{10, 0x01, -488, 0x0A00},
                    HvCase{10, 0x01, -100000, static_cast<uint16_t>(0x0A00 | (40 * 422 / 975))},
                    // The fast loop: the V counter comes from ToggleCounter.
                    HvCase{-100, 0x00, 0, 0x4200}, HvCase{-120, 0x00, 0, 0x4200}));

TEST_F(VdpDma, FastLoopVCounterMoves) {
  Machine.Misc.ScanLine = -100;
  Machine.Misc.ToggleCounter = 0xFF;
  M68k.CyclesLeft = 0;
  EXPECT_EQ(BusRead16(0xC00008), 0xFF00u);
  EXPECT_EQ(BusRead8(0xC00008), 0x00u);  // a byte read of the V counter moves it too
  EXPECT_EQ(Machine.Misc.ToggleCounter, 1);
}
