// Cheat codes: the formats' decoding (with the published check values), malformed codes, and
// ROM patches as every reader on the cartridge bus sees them while the image stays as it was.
#include "core/cheats.h"

#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "core/z80_bus.h"
#include "cpu68k/m68k.h"

namespace {

struct DecodeCase {
  const char* text;
  uint32_t address;
  uint16_t value;
};

class CheatDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(CheatDecodeTest, GivesAddressAndValue) {
  const DecodeCase& c = GetParam();
  CheatCode code{};
  ASSERT_TRUE(CheatDecode(c.text, &code)) << c.text;
  EXPECT_EQ(code.Address, c.address) << c.text;
  EXPECT_EQ(code.Value, c.value) << c.text;
  // A decoded code encodes back to the Game Genie form, which decodes to the same code.
  CheatCode again{};
  ASSERT_TRUE(CheatDecode(CheatEncodeGameGenie(code), &again));
  EXPECT_EQ(again.Address, code.Address);
  EXPECT_EQ(again.Value, code.Value);
}

INSTANTIATE_TEST_SUITE_P(
    Cheats, CheatDecodeTest,
    testing::Values(DecodeCase{"SCRA-BJX0", 0x009C76, 0x5478},  // the format's own check values
                    DecodeCase{"HHEA-DENE", 0x01C884, 0x3239},
                    DecodeCase{"scra-bjx0", 0x009C76, 0x5478},  // either case
                    DecodeCase{"SCRABJX0", 0x009C76, 0x5478},   // without the dash
                    DecodeCase{" SCRA-BJX0 ", 0x009C76, 0x5478},
                    DecodeCase{"009C76:5478", 0x009C76, 0x5478},  // Action Replay, three ways
                    DecodeCase{"01c884 3239", 0x01C884, 0x3239},
                    DecodeCase{"01C8843239", 0x01C884, 0x3239},
                    DecodeCase{"FFA000:0063", 0xFFA000, 0x0063},  // a work-RAM code
                    DecodeCase{"FFA001:0063", 0xFFA001, 0x0063},  // a RAM byte
                    DecodeCase{"3FFFFE:FFFF", 0x3FFFFE, 0xFFFF}));

TEST(Cheats, MalformedCodesAreRefused) {
  for (const char* text : {"", "SCRA-BJX", "SCRA-BJXI", "SCRA-BJX0Q", "SCRABJX", "SCR-ABJX0",
                           "009C76:54", "009C76-5478", "00G C76:5478", "009C7:65478",
                           "009C77:5478",  // an odd address on the cartridge bus
                           "400000:1234",  // past the cartridge area, not work RAM
                           "A10000:1234"}) {
    CheatCode code{};
    EXPECT_FALSE(CheatDecode(text, &code)) << text;
  }
  std::vector<CheatCode> codes;
  std::string bad;
  EXPECT_TRUE(CheatParseList("SCRA-BJX0+FFA000:0063", &codes, &bad));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1].Address, 0xFFA000u);
  codes.clear();
  for (const char* text : {"SCRA-BJX0+XYZ", "SCRA-BJX0+", "+SCRA-BJX0"}) {
    EXPECT_FALSE(CheatParseList(text, &codes, &bad)) << text;
    EXPECT_TRUE(codes.empty()) << text;
  }
  EXPECT_FALSE(CheatParseList("SCRA-BJX0 + 0000Q0:0000", &codes, &bad));
  EXPECT_EQ(bad, "0000Q0:0000");
  EXPECT_FALSE(CheatsAdd("nonsense", &bad));
  EXPECT_EQ(CheatsCount(), 0u);
}

class CheatBus : public BusTest {
 protected:
  void TearDown() override {
    CheatsClear();
    BusTest::TearDown();
  }
};

// While the code is set the 68000's reads (word, byte halves, long), DMA and the Z80's bank
// window all see the code's value; the image keeps its word, and clearing the code brings the
// cartridge's word back to every reader.
TEST_F(CheatBus, RomCodePatchesEveryReaderOnTheCartridgeBus) {
  const uint16_t original = image_[0x180];
  std::string bad;
  ASSERT_TRUE(CheatsAdd("000300:ABCD", &bad));
  EXPECT_EQ(M68k.Read16(0x300), 0xABCDu);
  EXPECT_EQ(M68k.Read8(0x300), 0xABu);
  EXPECT_EQ(M68k.Read8(0x301), 0xCDu);
  EXPECT_EQ(M68k.Read32(0x2FE), (uint32_t{image_[0x17F]} << 16) | 0xABCD);
  EXPECT_EQ(M68k.Fetch16(0x300), 0xABCDu);
  EXPECT_EQ(M68k.Read16(0x302), image_[0x181]);
  EXPECT_EQ(image_[0x180], original);
  Machine.Misc.Z80Bank = 0;
  EXPECT_EQ(Z80MemRead8(0x8300), 0xAB);
  EXPECT_EQ(Z80MemRead8(0x8301), 0xCD);
  // DMA to VRAM 0 from 0x2FE: two words.
  for (uint16_t w : {0x8114, 0x8F02, 0x9302, 0x9400, 0x957F, 0x9601, 0x9700})
    BusWrite16(0xC00004, w);
  BusWrite16(0xC00004, 0x4000);
  BusWrite16(0xC00004, 0x0080);
  EXPECT_EQ(Machine.Vram[0], image_[0x17F]);
  EXPECT_EQ(Machine.Vram[1], 0xABCD);

  CheatsClear();
  EXPECT_EQ(M68k.Read16(0x300), original);
  EXPECT_EQ(Z80MemRead8(0x8301), static_cast<uint8_t>(original));
}

// A patched instruction word runs as patched: the code region stops short of it. After a reset
// the code still holds; once removed, the cartridge's own instruction runs again.
TEST_F(CheatBus, PatchedCodeRunsAndTheImageComesBackWithoutTheCode) {
  image_[0] = 0x00FF;  // SSP 0x00FFFE00, PC 0x200
  image_[1] = 0xFE00;
  image_[2] = 0x0000;
  image_[3] = 0x0200;
  image_[0x100] = 0x7001;  // moveq #1, d0
  image_[0x101] = 0x7201;  // moveq #1, d1
  image_[0x102] = 0x60FE;  // bra.s *
  std::string bad;
  ASSERT_TRUE(CheatsAdd("000200:7005", &bad));  // moveq #5, d0
  struct Step {
    bool clear;
    uint32_t d0;
  };
  for (const Step& step : {Step{false, 5}, Step{false, 5}, Step{true, 1}}) {
    if (step.clear) CheatsClear();
    M68kReset();
    M68kRun(200);
    EXPECT_EQ(M68k.Regs[0], step.d0);
    EXPECT_EQ(M68k.Regs[1], 1u);
  }
  EXPECT_EQ(image_[0x100], 0x7001);
}

// Data-read handlers put on top of the bus's (a debugger's watchpoints) stay in place when a
// code comes or goes; the program's fetches still see the patch.
uint32_t WatchingRead16(uint32_t address) {
  return BusRead16(address);
}

TEST_F(CheatBus, HandlersOnTopOfTheBusStay) {
  M68k.Read16 = WatchingRead16;
  std::string bad;
  ASSERT_TRUE(CheatsAdd("000300:ABCD", &bad));
  EXPECT_EQ(M68k.Read16, &WatchingRead16);
  EXPECT_EQ(M68k.Fetch16(0x300), 0xABCDu);
  CheatsClear();
  EXPECT_EQ(M68k.Read16, &WatchingRead16);
  EXPECT_EQ(M68k.Fetch16(0x300), image_[0x180]);
  M68k.Read16 = BusRead16;
}

// Work-RAM codes are written at every frame, whatever the program wrote since.
TEST_F(CheatBus, RamCodesWriteEveryFrame) {
  std::string bad;
  ASSERT_TRUE(CheatsAdd("FF1000:1234+FF1003:0056", &bad));
  CheatsFrame();
  EXPECT_EQ(BusRead16(0xFF1000), 0x1234u);
  EXPECT_EQ(BusRead8(0xFF1003), 0x56u);
  BusWrite16(0xFF1000, 0);
  BusWrite16(0xFF1002, 0x7777);
  CheatsFrame();
  EXPECT_EQ(BusRead16(0xFF1000), 0x1234u);
  EXPECT_EQ(BusRead16(0xFF1002), 0x7756u);  // only the byte
  // RAM codes alone leave the plain bus handlers in place.
  EXPECT_EQ(M68k.Read16, &BusRead16);
}

}  // namespace
