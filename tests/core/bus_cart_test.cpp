// Test cartridges assembled from tools/carts, run on the 68000 against the real bus, the I/O
// chip and the VDP; each leaves its read-backs in work RAM and 0x600DC0DE at 0xFF00FC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cart_files.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "video/palette.h"

namespace {

std::vector<uint8_t> ReadCart(const std::string& name) {
  std::ifstream f(std::string(MORVEX_CART_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class BusCart : public testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
  }
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }

  // Loads the bytes through the cartridge loader, as a file, and attaches them.
  void Attach(const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(bytes.empty());
    const std::string path = folder_.Write("cart.bin", bytes);
    int32_t size = 0;
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size), 0);
    CoreSetCartridge(image_, size);
  }

  // Runs the 68000 in line-sized slices until the program marks its end.
  void RunToEnd() {
    for (int slice = 0; slice < 2000 && BusRead32(0xFF00FC) != 0x600DC0DEu; ++slice) M68kRun(488);
    ASSERT_EQ(BusRead32(0xFF00FC), 0x600DC0DEu) << "the program did not finish";
  }

  static uint16_t Word(uint32_t a) { return static_cast<uint16_t>(BusRead16(0xFF0000 + a)); }
  static uint8_t Byte(uint32_t a) { return static_cast<uint8_t>(BusRead8(0xFF0000 + a)); }

  TempFolder folder_;
  uint16_t* image_ = nullptr;
};

TEST_F(BusCart, VdpPortsAndDma) {
  Attach(ReadCart("vdp_ports.bin"));
  Machine.Misc.ScanLine = 0x55;
  RunToEnd();
  // Status reads: header region "JUE " makes a PAL machine (bit 0); bits 2 and 8-9 alternate.
  const uint16_t status[] = {0x3621, 0x3621, 0x3625, 0x3625, 0x3521, 0x3521, 0x3525, 0x3525};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Word(2 * i), status[i]) << i;
  EXPECT_EQ(Word(16) >> 8, 0x55);  // V counter
  EXPECT_EQ(Word(18), 0x1234);
  EXPECT_EQ(Word(20), 0x5678);
  EXPECT_EQ(Word(22), 0x0EEE);
  // VSRAM drives 11 bits; the rest is the word the FIFO entry held, four writes back (0x1234).
  EXPECT_EQ(Word(24), 0x13FF);
  EXPECT_EQ(Machine.Vsram[8], 0x03FF);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Machine.Vram[0x1000 + i], 0xA001 + i) << i;
  EXPECT_EQ(Machine.Vram[0x1800], 0x1111);
  EXPECT_EQ(Machine.Vram[0x1803], 0x4444);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Machine.Vram[0x1C00 + i], 0) << i;
  // 100 words from entry 32 wrap round CRAM: the last of them to reach each entry stays.
  for (int e = 0; e < 64; ++e) {
    int last = 0;
    for (int i = 0; i < 100; ++i)
      if ((32 + i) % 64 == e) last = i;
    EXPECT_EQ(Machine.Cram[e], 0x100 + last) << e;
    EXPECT_EQ(Machine.HighPal[e], CramToPixel(static_cast<uint16_t>(0x100 + last))) << e;
  }
  // The fill wrote 0xAB12 at 0x100, then 0xAB from 0x101 on at the other byte of each word
  // (0x100, 0x103, 0x102, 0x105); 0xCD34 then landed byte-swapped at 0x105. The copy moved
  // 0x100-0x103 to 0x200 by the same rule.
  const uint16_t filled[] = {0xAB12, 0xABAB, 0x34CD, 0x0000, 0xAB12, 0xABAB};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Word(26 + 2 * i), filled[i]) << i;
}

struct IoCase {
  const char* name;
  uint32_t options;
  uint8_t pad[8];     // TH high, TH low, for four rising edges
  uint16_t poll[20];  // 20 word reads of Z80 RAM 0x1000
};

class BusCartIo : public BusCart, public testing::WithParamInterface<IoCase> {};

TEST_P(BusCartIo, PadsZ80AreaAndBatteryRam) {
  const IoCase& c = GetParam();
  CoreOptions = c.options;
  Attach(ReadCart("bus_io.bin"));
  PadButtons[0] = PadZ | PadMode | PadB | PadA;
  RunToEnd();
  EXPECT_EQ(Byte(0), 0xE0);  // "JUE ": Europe
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Byte(1 + i), c.pad[i]) << i;
  // Bit 0 is BUSACK (0 = granted); bits 7-1 float with the next instruction's first word,
  // 0x33FC (move.w #imm, abs.l).
  EXPECT_EQ(Byte(9), 0x32);
  EXPECT_EQ(Byte(10), 0x33);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Word(12 + 2 * i), c.poll[i]) << i;
  EXPECT_EQ(Word(52), 0x1234);
  EXPECT_EQ(Word(54), 0x1234);  // write protected
  EXPECT_EQ(Word(56), 0x0000);  // reads switched off: nothing answers past the image
  EXPECT_EQ(Word(58), 0x1234);
  EXPECT_EQ(BatteryRam.Start, 0x200000u);
  EXPECT_EQ(BatteryRam.Data[0], 0x12);
  EXPECT_EQ(BatteryRam.Data[1], 0x34);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 1);
}

constexpr uint32_t kAll = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    BusCart, BusCartIo,
    testing::Values(
        IoCase{"SixButtonZ80Off",
               kAll & ~OptZ80,
               {0x6F, 0x23, 0x6F, 0x20, 0x66, 0x2F, 0x6F, 0x23},
               {0xABCD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15, 16, 17}},
        IoCase{"ThreeButtonZ80On",
               kAll & ~OptSixButton,
               {0x6F, 0x23, 0x6F, 0x23, 0x6F, 0x23, 0x6F, 0x23},
               {0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB,
                0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB, 0xABAB}}),
    [](const testing::TestParamInfo<IoCase>& p) { return std::string(p.param.name); });

// A 5 MiB image made here: the program, then a marker 0xB000 + k at the end of each bank k.
TEST_F(BusCart, BankSwitchingOfA5MiBImage) {
  std::vector<uint8_t> bytes = ReadCart("bus_bank.bin");
  ASSERT_FALSE(bytes.empty());
  bytes.resize(5 * 0x100000, 0);
  for (uint32_t k = 0; k < 10; ++k) {
    bytes[k * 0x80000 + 0x7FFFE] = 0xB0;
    bytes[k * 0x80000 + 0x7FFFF] = static_cast<uint8_t>(k);
  }
  Attach(bytes);
  ASSERT_NE(BankBuffer, nullptr);
  RunToEnd();
  const uint16_t want[] = {
      0xB001, 0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB007,  // as loaded
      0xB009, 0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB008,  // 9 in slot 1, 8 in slot 7
      0xB001,                                                  // slot 9 took bank 1
      0xB001, 0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB008,  // bank 1 back in slot 1
  };
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(Word(2 * i), want[i]) << i;
  EXPECT_EQ(BankMap[1], 1);
  EXPECT_EQ(BankMap[9], 9);
  EXPECT_EQ(BankMap[8], 7);
  EXPECT_EQ(BankMap[7], 8);
  // The program's own bank never moved, and the image is still a permutation of the banks.
  EXPECT_EQ(BusRead16(0x7FFFE), 0xB000u);
  EXPECT_EQ(BusRead16(0x4FFFFE), 0xB009u);  // slot 9
  EXPECT_EQ(BusRead16(0x47FFFE), 0xB007u);  // slot 8
  EXPECT_EQ(BusRead16(0x3FFFFE), 0xB008u);  // slot 7
}

}  // namespace
