// VDP data and control ports, status word and H/V counter, reached through the 68000 bus.
#include <gtest/gtest.h>

#include <vector>

#include "bus_fixture.h"
#include "vdp/ports.h"
#include "cpu68k/m68k.h"
#include "video/palette.h"

class VdpPorts : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    Control(0x8104);  // mode 5: registers past 10 answer
  }
  static void Control(uint16_t w) { BusWrite16(0xC00004, w); }
  static void Data(uint16_t w) { BusWrite16(0xC00000, w); }
  static uint16_t ReadData() { return static_cast<uint16_t>(BusRead16(0xC00000)); }
  static uint16_t Status() { return static_cast<uint16_t>(BusRead16(0xC00004)); }
  // An access command: code CD5-CD0 and a 16-bit address, as two control words.
  static void Command(uint32_t code, uint32_t addr) {
    Control(static_cast<uint16_t>(((code & 3) << 14) | (addr & 0x3FFF)));
    Control(static_cast<uint16_t>(((code & 0x3C) << 2) | (addr >> 14)));
  }
};

TEST_F(VdpPorts, RegisterWriteThenVramWrites) {
  Control(0x8F02);
  EXPECT_EQ(Machine.Video.Reg[15], 2);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  Control(0x4000);
  EXPECT_EQ(Machine.Video.CommandPending, 1);
  Control(0x0000);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  EXPECT_EQ(Machine.Video.Code, VdpCodeVramWrite);
  Data(0x1234);
  Data(0x5678);
  EXPECT_EQ(Machine.Vram[0], 0x1234);
  EXPECT_EQ(Machine.Vram[1], 0x5678);
  EXPECT_EQ(Machine.Video.Addr, 4);
}

TEST_F(VdpPorts, CommandDecodeTakesAddressBitsFromBothWords) {
  Command(0x05, 0xC0FE);  // VSRAM write, A15-A14 from the second word
  EXPECT_EQ(Machine.Video.Code, VdpCodeVsramWrite);
  EXPECT_EQ(Machine.Video.Addr, 0xC0FE);
  EXPECT_EQ(Machine.Video.Command, 0x40FE0013u);
  // A register write is a first command word to the chip too: CD1-CD0 and A13-A0 take its
  // bits, with no second word pending and the command latch as it was.
  Control(0x8A55);
  EXPECT_EQ(Machine.Video.Reg[10], 0x55);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  EXPECT_EQ(Machine.Video.Command, 0x40FE0013u);
  EXPECT_EQ(Machine.Video.Addr, 0xCA55);
  EXPECT_EQ(Machine.Video.Code, 0x06);
}

// A first word alone takes effect at once, keeping A15-A14 and CD5-CD2; a data write then drops
// the pending second word.
TEST_F(VdpPorts, FirstWordAloneTakesEffect) {
  Control(0x8F02);
  Command(0x01, 0x0000);  // VRAM write
  Control(0x4100);        // first word only: VRAM write at 0x0100
  EXPECT_EQ(Machine.Video.Addr, 0x100);
  EXPECT_EQ(Machine.Video.CommandPending, 1);
  Data(0xBEEF);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  EXPECT_EQ(Machine.Vram[0x80], 0xBEEF);
  EXPECT_EQ(Machine.Video.Addr, 0x102);
  Command(0x05, 0x8000);  // VSRAM write with A15 set
  Control(0x0004);        // first word only, CD1-CD0 = 0: CD2 stays, a VSRAM read at 0x8004
  EXPECT_EQ(Machine.Video.Code, VdpCodeVsramRead);
  EXPECT_EQ(Machine.Video.Addr, 0x8004);
}

struct AccessCase {
  uint32_t writeCode, readCode, addr;
  const uint16_t* cell;   // where the write lands, none when it lands nowhere
  uint16_t stored, read;  // what the cell holds after writing 0xA5C3, and what a read returns
};

class VdpAccessTest : public VdpPorts, public testing::WithParamInterface<AccessCase> {};

// Each target's write, and its read back through the matching read code. Odd addresses reach
// the word below them (a VRAM word lands byte-swapped); the small memories wrap at 64 words.
// CRAM and VSRAM reads drive only their bits: the rest is the FIFO entry's old word, 0 here.
TEST_P(VdpAccessTest, WriteAndReadBack) {
  const AccessCase& c = GetParam();
  Control(0x8F02);
  Command(c.writeCode, c.addr);
  Data(0xA5C3);
  if (c.cell) {
    EXPECT_EQ(*c.cell, c.stored);
    Command(c.readCode, c.addr);
    EXPECT_EQ(ReadData(), c.read);
    EXPECT_EQ(Machine.Video.Addr, static_cast<uint16_t>(c.addr + 2));
  } else {
    for (uint16_t w : Machine.Vram) ASSERT_EQ(w, 0);
    for (uint16_t w : Machine.Cram) ASSERT_EQ(w, 0);
    for (uint16_t w : Machine.Vsram) ASSERT_EQ(w, 0);
    Command(c.readCode, c.addr);
    Machine.Vram[(c.addr >> 1) & 0x7FFF] = 0x1111;
    EXPECT_EQ(ReadData(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    VdpPorts, VdpAccessTest,
    testing::Values(AccessCase{0x01, 0x00, 0x1000, &Machine.Vram[0x800], 0xA5C3, 0xA5C3},
                    AccessCase{0x01, 0x00, 0xFFFF, &Machine.Vram[0x7FFF], 0xC3A5, 0xC3A5},
                    AccessCase{0x03, 0x08, 0x0022, &Machine.Cram[0x11], 0xA5C3, 0x04C2},
                    AccessCase{0x03, 0x08, 0x00C3, &Machine.Cram[0x21], 0xA5C3, 0x04C2},
                    AccessCase{0x05, 0x04, 0x004E, &Machine.Vsram[0x27], 0xA5C3, 0x05C3},
                    AccessCase{0x05, 0x04, 0x0080, &Machine.Vsram[0], 0xA5C3, 0x05C3},
                    // neither reads nor writes
                    AccessCase{0x02, 0x02, 0x0100, nullptr, 0, 0},
                    AccessCase{0x09, 0x06, 0x0100, nullptr, 0, 0}));

TEST_F(VdpPorts, CramWriteRefreshesHighPalThroughTheHook) {
  Command(0x03, 0x7E);
  Data(0x0EEE);
  EXPECT_EQ(Machine.Cram[63], 0x0EEE);
  EXPECT_EQ(Machine.HighPal[63], 0xEF5D);
  Machine.Video.Addr = 0x00;
  Data(0x003F);  // stray bits kept in CRAM, ignored by the conversion
  EXPECT_EQ(Machine.Cram[0], 0x003F);
  EXPECT_EQ(Machine.HighPal[0], 0xE941);
  PixelConvertHook = [](uint16_t w) -> DevicePixel { return static_cast<DevicePixel>(w ^ 0xFFFF); };
  Machine.Video.Addr = 0x02;
  Data(0x0F0F);
  PixelConvertHook = CramToPixel;
  EXPECT_EQ(Machine.HighPal[1], 0xF0F0);
}

TEST_F(VdpPorts, OtherPortAddresses) {
  Control(0x8F02);
  Command(0x01, 0x0000);
  BusWrite16(0xC00002, 0x1111);  // data port mirror
  BusWrite16(0xC00006, 0x8A33);  // control port mirror
  EXPECT_EQ(Machine.Vram[0], 0x1111);
  EXPECT_EQ(Machine.Video.Reg[10], 0x33);
  Command(0x01, 0x0002);  // the register write took the address bits
  // The H/V counter ignores writes; 0xC0000C-0xC0001F read 0 and ignore writes, and a word write
  // to 0xC00010 does not reach the PSG either.
  for (uint32_t a : {0xC00008u, 0xC0000Cu, 0xC00010u, 0xC00014u, 0xC0001Cu}) {
    BusWrite16(a, 0x8F7F);
    BusWrite8(a + 1, 0x93);
  }
  EXPECT_EQ(Machine.Video.Reg[15], 2);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  EXPECT_EQ(Machine.Vram[1], 0);
  for (uint32_t a = 0xC0000C; a < 0xC00020; a += 2) EXPECT_EQ(BusRead16(a), 0u) << std::hex << a;
  // A byte write reaches the port with the byte in both halves.
  BusWrite8(0xC00001, 0x5A);
  EXPECT_EQ(Machine.Vram[1], 0x5A5A);
}

TEST_F(VdpPorts, StatusAlternatingBits) {
  Machine.Video.Status = 0xE9;  // vertical interrupt, sprite flags, vertical blank, PAL
  Machine.Misc.ToggleCounter = 0;
  Control(0x4000);  // a status read drops the pending second word
  std::vector<uint16_t> got;
  for (int i = 0; i < 9; ++i) got.push_back(Status());
  // The first read shows the sprite flags and clears them.
  EXPECT_EQ(got, (std::vector<uint16_t>{0x36E9, 0x36A9, 0x36AD, 0x36AD, 0x35A9, 0x35A9, 0x35AD,
                                        0x35AD, 0x36A9}));
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  EXPECT_EQ(Machine.Video.Addr, 0);  // the first word's bits stay
  EXPECT_EQ(Machine.Video.Code, VdpCodeVramWrite);
  EXPECT_EQ(Machine.Video.Status, 0x89u);
  EXPECT_EQ(Machine.Misc.ToggleCounter, 9);
  EXPECT_EQ(BusRead8(0xC00004), 0x36u);  // a byte read takes its half
  EXPECT_EQ(BusRead8(0xC00005), 0xADu);
}
