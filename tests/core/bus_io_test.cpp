// The Z80 area, the I/O chip with the pads, and the registers around them, from the 68000 side.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "bus_fixture.h"

using BusIo = BusTest;

// Z80 RAM is 8 bits wide: a word write stores its high byte at the even address only, a word
// read gives the even byte in both halves, a byte read at an odd address its own byte.
TEST_F(BusIo, Z80RamFromThe68000) {
  BusWrite8(0xA11100, 1);  // the bus, with the reset released (the fixture's state)
  BusWrite8(0xA00010, 0x12);
  BusWrite8(0xA00011, 0x34);
  BusWrite16(0xA02012, 0x5678);  // mirrored every 8 KiB
  EXPECT_EQ(Machine.Zram[0x10], 0x12);
  EXPECT_EQ(Machine.Zram[0x11], 0x34);
  EXPECT_EQ(Machine.Zram[0x12], 0x56);
  EXPECT_EQ(Machine.Zram[0x13], 0x00);
  EXPECT_EQ(BusRead16(0xA00010), 0x1212u);
  EXPECT_EQ(BusRead16(0xA02010), 0x1212u);
  EXPECT_EQ(BusRead8(0xA00011), 0x34u);
  EXPECT_EQ(BusRead32(0xA00010), 0x12125656u);
  BusWrite32(0xA00020, 0xAABBCCDD);
  EXPECT_EQ(Machine.Zram[0x20], 0xAA);
  EXPECT_EQ(Machine.Zram[0x21], 0x00);
  EXPECT_EQ(Machine.Zram[0x22], 0xCC);
  BusWrite8(0xA04000 - 1, 0x99);  // 0xA03FFF: last mirror byte
  EXPECT_EQ(Machine.Zram[0x1FFF], 0x99);
}

// The 68000 reaches Z80 RAM only with the bus granted and the reset released; a refused read
// answers 0xFF in every byte and a refused write is lost. Without the Z80 (OptZ80 off) the RAM
// is always there.
TEST_F(BusIo, Z80RamOnlyWithTheBusGrantedAndTheResetReleased) {
  struct Case {
    const char* name;
    uint8_t request, reset, z80On, reached;
  };
  const Case cases[] = {
      {"neither", 0, 0, 1, 0},
      {"reset held, bus requested", 1, 0, 1, 0},
      {"bus not requested", 0, 1, 1, 0},
      {"bus granted", 1, 1, 1, 1},
      {"no Z80", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreOptions = c.z80On ? 0xFFFFFFFFu : ~uint32_t{OptZ80};
    Machine.Zram[0x40] = 0x5A;
    Machine.Zram[0x41] = 0xA5;
    BusWrite8(0xA11200, c.reset);
    BusWrite8(0xA11100, c.request);
    BusWrite8(0xA00041, 0x77);
    Z80PollFlag = 0;
    Machine.Misc.Z80PollAddr = 0xFFFF;  // the poll answer's first read gives the RAM
    if (c.reached) {
      EXPECT_EQ(Machine.Zram[0x41], 0x77);
      EXPECT_EQ(BusRead8(0xA00040), 0x5Au);
    } else {
      EXPECT_EQ(Machine.Zram[0x41], 0xA5);
      EXPECT_EQ(BusRead8(0xA00040), 0xFFu);
      EXPECT_EQ(BusRead16(0xA00040), 0xFFFFu);
    }
  }
}

// With the Z80 off a repeated read of one location answers the RAM word, then a counter with an
// extra 0 each time its low four bits are all set; a read elsewhere starts over.
TEST_F(BusIo, Z80PollAnswerWithoutTheZ80) {
  CoreOptions &= ~OptZ80;
  Machine.Zram[0x1000] = 0xAB;
  Machine.Zram[0x1001] = 0xCD;
  std::vector<uint32_t> got;
  for (int i = 0; i < 20; ++i) got.push_back(BusRead16(0xA01000));
  std::vector<uint32_t> want = {0xABCD, 0,  1,  2,  3,  4,  5, 6,  7,  8,
                                9,      10, 11, 12, 13, 14, 0, 15, 16, 17};
  EXPECT_EQ(got, want);
  for (int i = 0; i < 13; ++i) BusRead16(0xA01000);  // up to 30
  EXPECT_EQ(BusRead16(0xA01000), 0u);
  EXPECT_EQ(BusRead16(0xA01000), 31u);
  // Another location: the RAM word again, and the count restarts. A byte read at the odd
  // address of the pair takes the low byte of the answer.
  EXPECT_EQ(BusRead8(0xA01001 + 0x100), 0u);
  EXPECT_EQ(Machine.Misc.Z80PollAddr, 0x1100);
  BusRead16(0xA01100);
  EXPECT_EQ(BusRead8(0xA01101), 1u);
  EXPECT_EQ(BusRead8(0xA01100), 0u);
  EXPECT_EQ(BusRead16(0xA01000), 0xABCDu);
}

TEST_F(BusIo, Z80BusRequest) {
  BusWrite16(0xA11100, 0x0100);
  EXPECT_EQ(Machine.Misc.Z80Running, 0);
  EXPECT_EQ(BusRead8(0xA11100), 0u);
  EXPECT_EQ(BusRead8(0xA11101), 0u);
  BusWrite8(0xA11100, 0);
  EXPECT_EQ(Machine.Misc.Z80Running, 1);
  EXPECT_EQ(BusRead16(0xA11100), 0x0100u);
  // Only bit 0 requests the bus: Z80Running stays a 0/1 flag.
  BusWrite8(0xA11100, 0x81);
  EXPECT_EQ(Machine.Misc.Z80Running, 0);
  BusWrite8(0xA11100, 0xFE);
  EXPECT_EQ(Machine.Misc.Z80Running, 1);
  // Neither the odd byte nor the reset register touches the request.
  BusWrite8(0xA11101, 1);
  BusWrite16(0xA11200, 0);
  EXPECT_EQ(Machine.Misc.Z80Running, 1);
}

// The bank register takes one bit per write, shifting in from the top: nine writes of the bits
// of 0x1A5, low bit first, leave 0x1A5.
TEST_F(BusIo, Z80BankRegisterShiftsInBits) {
  Machine.Misc.Z80Bank = 0x1FF;
  for (int i = 0; i < 9; ++i) BusWrite8(0xA06000, (0x1A5 >> i) & 1);
  EXPECT_EQ(Machine.Misc.Z80Bank, 0x1A5);
  BusWrite16(0xA06000, 0x0100);  // a word write: the high byte reaches 0xA06000
  EXPECT_EQ(Machine.Misc.Z80Bank, (0x1A5 >> 1) | 0x100);
  BusWrite8(0xA06001, 0);  // not the register
  EXPECT_EQ(Machine.Misc.Z80Bank, (0x1A5 >> 1) | 0x100);
}

TEST_F(BusIo, FmStatusWithoutTheChipCycles) {
  CoreOptions &= ~OptFm;
  Machine.Misc.ToggleCounter = 0;
  std::vector<uint32_t> got;
  for (uint32_t a : {0xA04000u, 0xA04002u, 0xA04000u, 0xA04002u, 0xA04000u})
    got.push_back(BusRead16(a));
  EXPECT_EQ(got, (std::vector<uint32_t>{0x000, 0x100, 0x200, 0x300, 0x000}));
  EXPECT_EQ(BusRead8(0xA04001), 0u);
  EXPECT_EQ(BusRead8(0xA04000), 2u);
  EXPECT_EQ(Machine.Misc.ToggleCounter, 7);
}

TEST_F(BusIo, IoRegisters) {
  Machine.Misc.HwVersion = 0xA0;
  EXPECT_EQ(BusRead16(0xA10000), 0xA0A0u);
  EXPECT_EQ(BusRead8(0xA10001), 0xA0u);
  BusWrite8(0xA10001, 0x55);  // lands in IoPorts[0]; the version still answers
  EXPECT_EQ(Machine.IoPorts[0], 0x55);
  EXPECT_EQ(BusRead8(0xA10001), 0xA0u);
  BusWrite8(0xA10009, 0x40);  // pad 1 control
  BusWrite16(0xA1000A, 0x1234);
  BusWrite8(0xA1001F, 0x77);  // register 15, plain storage
  EXPECT_EQ(Machine.IoPorts[4], 0x40);
  EXPECT_EQ(Machine.IoPorts[5], 0x34);
  EXPECT_EQ(BusRead16(0xA1001E), 0x7777u);
  EXPECT_EQ(BusRead16(0xA1000C), 0u);  // register 6, untouched
}

struct PadCase {
  uint32_t buttons;
  uint8_t data;     // what the program wrote to the data register
  uint8_t control;  // which data bits are outputs
  uint8_t expected;
};

class PadThreeButtonTest : public BusTest, public testing::WithParamInterface<PadCase> {};

TEST_P(PadThreeButtonTest, AnswersByTh) {
  const PadCase& c = GetParam();
  CoreOptions &= ~OptSixButton;
  PadButtons[0] = c.buttons;
  Machine.IoPorts[1] = c.data;
  Machine.IoPorts[4] = c.control;
  EXPECT_EQ(BusRead8(0xA10003), c.expected);
  EXPECT_EQ(BusRead16(0xA10002), c.expected * 0x0101u);
}

// 0 = pressed. TH high: C B R L D U; TH low: Start A 0 0 D U. Output bits read back the data
// register, and bit 7 of the data register always does.
INSTANTIATE_TEST_SUITE_P(
    BusIo, PadThreeButtonTest,
    testing::Values(PadCase{0, 0x40, 0x40, 0x7F}, PadCase{0, 0x00, 0x40, 0x33},
                    PadCase{PadUp | PadC, 0x40, 0x40, 0x5E},
                    PadCase{PadA | PadStart | PadDown, 0x00, 0x40, 0x01},
                    // No output bits read back; TH, which the pad does not drive, reads high.
                    PadCase{PadB | PadRight, 0x40, 0x00, 0x67},
                    PadCase{0, 0xC0, 0x40, 0xFF},
                    PadCase{PadZ | PadX | PadMode, 0x40, 0x40, 0x7F},  // 6-button keys unseen
                    // D3-D0 outputs: they read back; TH is an input, pulled up.
                    PadCase{PadLeft, 0x0F, 0x0F, 0x7F}));

// Three rising edges of TH put the pad in phase 3; while TH is still high it answers Z Y X Mode in
// bits 0-3 (and B, C), and a fourth rising edge brings back the 3-button answers.
TEST_F(BusIo, SixButtonProtocol) {
  PadButtons[0] = PadZ | PadMode | PadB | PadA;
  BusWrite8(0xA10009, 0x40);
  BusWrite8(0xA10003, 0x00);
  std::vector<uint8_t> answers;
  for (int edge = 1; edge <= 4; ++edge) {
    BusWrite8(0xA10003, 0x40);
    answers.push_back(static_cast<uint8_t>(BusRead8(0xA10003)));
    BusWrite16(0xA10002, 0x0000);
    answers.push_back(static_cast<uint8_t>(BusRead8(0xA10003)));
    if (edge == 3) {
      EXPECT_EQ(Machine.Misc.PadPhase[0], 3);
    }
  }
  EXPECT_EQ(answers, (std::vector<uint8_t>{
                         0x6F, 0x23,  // phase 1: 3-button answers
                         0x6F, 0x20,  // phase 2: TH low reads 0 in bits 0-3
                         0x66, 0x2F,  // phase 3: Z and Mode pressed; TH low bits 0-3 high
                         0x6F, 0x23,  // phase 4: 3-button again
                     }));
  EXPECT_EQ(Machine.Misc.PadTimeout[0], 0);
}

TEST_F(BusIo, SixButtonPhaseCountingRules) {
  // Raising writes without OptSixButton count nothing.
  CoreOptions &= ~OptSixButton;
  BusWrite8(0xA10003, 0x40);
  BusWrite8(0xA10003, 0x00);
  BusWrite8(0xA10003, 0x40);
  EXPECT_EQ(Machine.Misc.PadPhase[0], 0);
  CoreOptions |= OptSixButton;
  // A write that keeps TH high is no edge, but clears the timeout.
  Machine.Misc.PadTimeout[0] = 9;
  BusWrite8(0xA10003, 0x40);
  EXPECT_EQ(Machine.Misc.PadPhase[0], 0);
  EXPECT_EQ(Machine.Misc.PadTimeout[0], 0);
  // Pad 2 (TH an output): byte and word writes both count and clear its timeout.
  BusWrite8(0xA1000B, 0x40);
  Machine.Misc.PadTimeout[1] = 9;
  BusWrite8(0xA10005, 0x40);
  EXPECT_EQ(Machine.Misc.PadPhase[1], 1);
  EXPECT_EQ(Machine.Misc.PadTimeout[1], 0);
  BusWrite8(0xA10005, 0x00);
  Machine.Misc.PadTimeout[1] = 9;
  BusWrite16(0xA10004, 0x0040);
  EXPECT_EQ(Machine.Misc.PadPhase[1], 2);
  EXPECT_EQ(Machine.Misc.PadTimeout[1], 0);
  // Pad 2 answers from its own buttons and registers.
  PadButtons[1] = PadC;
  Machine.IoPorts[5] = 0x40;
  EXPECT_EQ(BusRead8(0xA10005), 0x5Fu);
}

// Each pad has its own type: three rising edges put a 6-button pad in the phase that answers
// Z Y X Mode, while a 3-button pad on the other port keeps its 3-button answers.
struct PadTypeCase {
  const char* name;
  uint32_t sixButtonBits;
  uint8_t pad1Answer;  // TH high after three rising edges
  uint8_t pad2Answer;
};

class PadTypeTest : public BusTest, public testing::WithParamInterface<PadTypeCase> {};

TEST_P(PadTypeTest, PhaseFollowsEachPadsType) {
  const PadTypeCase& c = GetParam();
  CoreOptions = (CoreOptions & ~(OptSixButton | OptSixButtonPad2)) | c.sixButtonBits;
  PadButtons[0] = PadButtons[1] = PadZ | PadMode;
  BusWrite8(0xA10009, 0x40);
  BusWrite8(0xA1000B, 0x40);
  for (int edge = 0; edge < 3; ++edge) {
    BusWrite16(0xA10002, 0x0000);
    BusWrite16(0xA10002, 0x0040);
    BusWrite16(0xA10004, 0x0000);
    BusWrite16(0xA10004, 0x0040);
  }
  EXPECT_EQ(BusRead8(0xA10003), c.pad1Answer);
  EXPECT_EQ(BusRead8(0xA10005), c.pad2Answer);
}

INSTANTIATE_TEST_SUITE_P(BusIo, PadTypeTest,
                         testing::Values(PadTypeCase{"Both", OptSixButton | OptSixButtonPad2, 0x76,
                                                     0x76},
                                         PadTypeCase{"Pad1Only", OptSixButton, 0x76, 0x7F},
                                         PadTypeCase{"Pad2Only", OptSixButtonPad2, 0x7F, 0x76},
                                         PadTypeCase{"Neither", 0, 0x7F, 0x7F}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A program that jumps into the bus request register runs its code through the bus, and each
// fetch there floats the prefetched word, which is that same register: the nested read answers
// all ones rather than recursing (found by the cartridge fuzzer as a stack overflow). The
// opcode fetched is then 0xFFFF, a line 1111 instruction, so the 68000 takes vector 11 with
// the register's address stacked as the instruction's.
TEST_F(BusIo, CodeRunningFromTheBusRegistersFloatsAllOnes) {
  image_[0] = 0x00FF;  // SSP 0x00FF8000
  image_[1] = 0x8000;
  image_[2] = 0x00A1;  // PC 0xA11100
  image_[3] = 0x1100;
  image_[0x2C / 2] = 0x0000;  // line 1111 vector: 0x400
  image_[0x2E / 2] = 0x0400;
  const uint16_t handler[] = {0x33FC, 0x1111, 0x00FF, 0x0000,  // move.w #$1111,$FF0000
                              0x60FE};                         // bra.s *
  std::copy(std::begin(handler), std::end(handler), image_.begin() + 0x400 / 2);
  for (const uint32_t options : {0xFFFFFFFFu, 0xFFFFFFFFu & ~OptFastRender}) {
    SCOPED_TRACE(options);
    CoreOptions = options;
    ASSERT_EQ(CoreReset(1), 0);
    CoreFrame();
    EXPECT_EQ(Machine.Ram[0], 0x1111);
    // The exception frame at SSP - 6: the status register, then the stacked PC.
    EXPECT_EQ(Machine.Ram[0x7FFC / 2], 0x00A1);
    EXPECT_EQ(Machine.Ram[0x7FFE / 2], 0x1100);
  }
}
