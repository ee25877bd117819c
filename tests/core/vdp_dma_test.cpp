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
  // The length runs down to 0 and the source moves on by it; the end clears CD5.
  EXPECT_EQ(Machine.Video.Reg[19], 0);
  EXPECT_EQ(Machine.Video.Reg[20], 0);
  EXPECT_EQ(Machine.Video.Reg[21], 0x10);
  EXPECT_EQ(Machine.Video.Reg[22], 0x81);
  EXPECT_EQ(Machine.Video.Command & 0x80, 0u);
  Setup68k(4, 0x000100);
  Command(0x25, 0x0010);  // VSRAM
  EXPECT_EQ(Machine.Vsram[8], 0x8080);
  EXPECT_EQ(Machine.Vsram[11], 0x8083);
}

// The source's low 16 bits wrap and register 23 stays: a transfer wraps inside 128 KiB.
TEST_F(VdpDma, SourceWrapsInside128KiB) {
  Machine.Ram[0x7FFF] = 0xAAAA;
  Machine.Ram[0] = 0xBBBB;
  Setup68k(2, 0xFFFFFE);
  Command(0x21, 0x0000);
  EXPECT_EQ(Machine.Vram[0], 0xAAAA);
  EXPECT_EQ(Machine.Vram[1], 0xBBBB);  // from 0xFE0000, work RAM's mirror, not the image at 0
  EXPECT_EQ(Machine.Video.Reg[23], 0x7F);
}

// Areas that do not drive the bus for the VDP give zeros; with DMA off a CD5 command is a plain
// command.
TEST_F(VdpDma, UndrivenSourcesGiveZerosAndDisabledDmaNothing) {
  for (uint16_t& w : Machine.Vram) w = 0x5555;
  Machine.Zram[0] = 0x12;
  Setup68k(8, 0xA00000);
  Command(0x21, 0x0000);
  Setup68k(8, 0xC00000);
  Command(0x21, 0x0010);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Machine.Vram[i], 0) << i;
  EXPECT_EQ(Machine.Vram[16], 0x5555);
  EXPECT_EQ(Machine.Zram[0], 0x12);
  Setup68k(8, 0x000100);
  Reg(1, 0x04);  // DMA disabled
  Command(0x21, 0x0100);
  EXPECT_EQ(Machine.Vram[0x80], 0x5555);
  EXPECT_EQ(Machine.Video.Addr, 0x100);
  EXPECT_EQ(Machine.Video.Reg[19], 8);
}

// A CRAM transfer's address wraps round CRAM's 64 entries: from 0x40 a length of 100 writes
// entries 32-63, 0-63 and 0-3, the last word to reach each staying.
TEST_F(VdpDma, CramTransferWrapsRoundCram) {
  for (int i = 0; i < 100; ++i) Machine.Ram[i] = static_cast<uint16_t>(0x100 + i);
  Setup68k(100, 0xFF0000);
  Command(0x23, 0x0040);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Machine.Cram[e], 0x100 + 96 + e) << e;
  for (int e = 4; e < 64; ++e) EXPECT_EQ(Machine.Cram[e], 0x100 + 32 + e) << e;
  EXPECT_EQ(Machine.Video.Addr, 0x40 + 200);
  EXPECT_EQ(Machine.HighPal[5], CramToPixel(0x100 + 37));
}

// Register 15 = 1, length 4, Addr 0x100, data 0xAB12: the word lands at 0x100, then 0xAB goes
// to the other byte of each address from 0x101 on: 0x100, 0x103, 0x102, 0x105.
TEST_F(VdpDma, VramFillByteOrder) {
  Reg(1, 0x14);
  Reg(15, 1);
  Reg(19, 4);
  Reg(20, 0);
  Reg(23, 0x80);
  Command(0x21, 0x0100);
  EXPECT_EQ(Machine.Vram[0x80], 0);  // the fill waits for the data write
  const uint8_t want[] = {0xAB, 0x12, 0xAB, 0xAB, 0x00, 0xAB, 0x00};
  Data(0xAB12);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(VramByte(0x100 + i), want[i]) << i;
  EXPECT_EQ(Machine.Video.Addr, 0x105);
  // The fill is over: the next word is a plain write, byte-swapped at the odd address.
  Data(0xCD34);
  EXPECT_EQ(Machine.Vram[0x82], 0x34CD);
}

// A length of 0 fills 0x10000 bytes: with increment 1, the whole of VRAM.
TEST_F(VdpDma, FillLengthZeroCoversVram) {
  Reg(1, 0x14);
  Reg(15, 1);
  Reg(19, 0);
  Reg(20, 0);
  Reg(23, 0x80);
  Command(0x21, 0x0000);
  Data(0x7766);
  for (uint32_t i = 0; i < 0x8000; ++i) ASSERT_EQ(Machine.Vram[i], 0x7777) << i;
}

// Under a CRAM or VSRAM code a fill writes whole words there, and what it writes is the FIFO
// entry after the data word's: the word written three writes before it.
TEST_F(VdpDma, CramAndVsramFillsWriteTheFifosOldWord) {
  for (uint32_t code : {0x23u, 0x25u}) {
    Reg(1, 0x14);
    Reg(15, 2);
    Command(0x01, 0x0000);
    for (uint16_t w : {0x1111, 0x2222, 0x3333, 0x4444}) Data(w);
    Reg(19, 2);
    Reg(20, 0);
    Reg(23, 0x80);
    Command(code, 0x0010);
    Data(0x0766);
    const uint16_t* mem = code == 0x23 ? Machine.Cram : Machine.Vsram;
    EXPECT_EQ(mem[8], 0x0766) << code;
    EXPECT_EQ(mem[9], 0x2222) << code;
    EXPECT_EQ(mem[10], 0x2222) << code;
    EXPECT_EQ(mem[11], 0) << code;
    EXPECT_EQ(Machine.Vram[3], 0x4444) << code;  // VRAM keeps the plain writes only
    EXPECT_EQ(Machine.Vram[4], 0) << code;
    EXPECT_EQ(Machine.Vram[8], 0) << code;
  }
}

// VRAM copy moves length bytes from the VRAM byte address in registers 21-22, the source
// stepping by one and the destination by the auto-increment, both at the other byte of the
// word (address bit 0 inverted), whatever the command's code.
TEST_F(VdpDma, VramCopyMovesBytes) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(Machine.Vram);
  for (int i = 0; i < 8; ++i) bytes[(0x200 + i) ^ 1] = static_cast<uint8_t>(0xC0 + i);
  Reg(1, 0x14);
  Reg(15, 1);
  Reg(19, 4);
  Reg(20, 0);
  Reg(21, 0x00);
  Reg(22, 0x02);
  Reg(23, 0xC0);
  Control(0x0400);  // copy to 0x0400: CD5-CD4 set, code 0
  Control(0x00C0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VramByte(0x400 + i), 0xC0 + i) << i;
  EXPECT_EQ(VramByte(0x404), 0);
  EXPECT_EQ(Machine.Video.Addr, 0x404);
  EXPECT_EQ(Machine.Video.Reg[21], 4);  // the source moved on
  // One byte from 0x201 to 0x501 moves 0x200's byte to 0x500.
  Reg(19, 1);
  Reg(21, 0x01);
  Control(0x0501);
  Control(0x00C0);
  EXPECT_EQ(VramByte(0x500), 0xC0);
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
