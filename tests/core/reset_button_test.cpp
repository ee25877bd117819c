// The console's reset button against the power-on reset the window's File > "Reset" makes:
// the 68000 restarts from its vectors, the Z80 and the YM2612 are held in reset again and the
// I/O chip returns to its power-on registers, while the memories, battery RAM, the VDP and the
// region are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/test_machine.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"

namespace {

class ResetButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Battery RAM at 0x200000 above the image.
    image_ = TestLoopImage(0x1000);
    TestCoreStart(image_, OptFm | OptPsg | OptZ80 | OptStereo | OptShadow);
    CoreFrame();
  }
  void TearDown() override {
    TestCoreStop();
  }
  // The machine as a game leaves it: memories filled, the VDP set up, the Z80 let run, the
  // pad ports driven, the 68000 somewhere else.
  void Play() {
    for (uint32_t i = 0; i < 0x8000; ++i) {
      Machine.Ram[i] = static_cast<uint16_t>(i * 3 + 1);
      Machine.Vram[i] = static_cast<uint16_t>(i * 5 + 2);
    }
    for (uint32_t i = 0; i < 0x2000; ++i) Machine.Zram[i] = static_cast<uint8_t>(i * 7);
    for (uint32_t i = 0; i < 64; ++i) {
      Machine.Cram[i] = static_cast<uint16_t>(i * 0x22 & 0x0EEE);
      Machine.Vsram[i] = static_cast<uint16_t>(i + 9);
    }
    for (uint32_t r = 0; r < 24; ++r) Machine.Video.Reg[r] = static_cast<uint8_t>(0x10 + r);
    Machine.IoPorts[1] = 0x40;
    Machine.IoPorts[4] = 0x40;
    Machine.Misc.Z80ResetHeld = 0;
    Machine.Misc.Z80Running = 1;
    Machine.Misc.Z80Bank = 0x1AB;
    Machine.Misc.HwVersion = 0x20;  // a front end chose Japan
    Machine.Misc.Pal = 0;
    BatteryRam.Data[7] = 0x77;
    M68k.Regs[3] = 0x12345678;
  }
  std::vector<uint16_t> image_;
};

TEST_F(ResetButtonTest, RestartsTheProcessorsAndKeepsTheRest) {
  Play();
  const MachineState before = Machine;
  ASSERT_EQ(CoreResetButton(), 0);
  EXPECT_EQ(M68kGetPc(), 0x200u);
  EXPECT_EQ(M68k.Regs[15], 0xFFFE00u);
  EXPECT_EQ(M68k.SrHigh & 0x27, 0x27) << "supervisor, interrupts masked";
  EXPECT_EQ(Machine.Misc.Z80ResetHeld, 1);
  EXPECT_EQ(Machine.Misc.Z80Running, 0);
  EXPECT_EQ(Machine.Misc.Z80Bank, 0);
  EXPECT_EQ(std::vector<uint8_t>(Machine.IoPorts, Machine.IoPorts + 16),
            std::vector<uint8_t>(16, 0));
  // Kept: every memory, the VDP's registers and status, the region, battery RAM.
  EXPECT_EQ(std::memcmp(Machine.Ram, before.Ram, sizeof(Machine.Ram)), 0);
  EXPECT_EQ(std::memcmp(Machine.Vram, before.Vram, sizeof(Machine.Vram)), 0);
  EXPECT_EQ(std::memcmp(Machine.Zram, before.Zram, sizeof(Machine.Zram)), 0);
  EXPECT_EQ(std::memcmp(Machine.Cram, before.Cram, sizeof(Machine.Cram)), 0);
  EXPECT_EQ(std::memcmp(Machine.Vsram, before.Vsram, sizeof(Machine.Vsram)), 0);
  EXPECT_EQ(std::memcmp(&Machine.Video, &before.Video, sizeof(Machine.Video)), 0);
  EXPECT_EQ(Machine.Misc.HwVersion, 0x20);
  EXPECT_EQ(BatteryRam.Data[7], 0x77);
  EXPECT_EQ(Machine.Misc.BatteryRamReg, 1) << "battery RAM above the image answers";
  EXPECT_EQ(CoreFrame(), 0) << "the machine runs on";

  // The power-on reset, by contrast, clears the memories and the VDP.
  Play();
  ASSERT_EQ(CoreReset(1), 0);
  EXPECT_EQ(Machine.Ram[5], 0);
  EXPECT_EQ(Machine.Video.Reg[1], 0);
  EXPECT_EQ(BatteryRam.Data[7], 0x77) << "battery RAM survives both";
}

TEST(ResetButton, NeedsACartridge) {
  CoreInit();
  EXPECT_EQ(CoreResetButton(), 1);
  CoreExit();
}

}  // namespace
