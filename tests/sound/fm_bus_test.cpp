// The sound chips as the 68000 sees them: FM ports and status, the PSG port.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/machine.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"

namespace {

class SoundBus : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
    FmInit(kFmClockNtsc, 44100);
    PsgInit(kPsgClockNtsc, 44100);
  }
  void TearDown() override {
    CoreOptions = 0xFFFFFFFFu;
    CoreExit();
  }
};

TEST_F(SoundBus, FmPortsTakeBytesAndWords) {
  BusWrite8(0xA04000, 0x2A);
  BusWrite8(0xA04001, 0xC0);
  EXPECT_EQ(FmChip.DacValue, 64 * 64);
  // A word write is the address byte then the data byte.
  BusWrite16(0xA04000, 0x2B80);
  EXPECT_EQ(FmChip.DacEnable, 0x80u);
  BusWrite8(0xA04002, 0xB4);
  BusWrite8(0xA04003, 0x40);
  EXPECT_EQ(FmChip.FmRegs[0x1B4], 0x40);
  // Without OptFm the ports are gone.
  CoreOptions &= ~static_cast<uint32_t>(OptFm);
  BusWrite16(0xA04000, 0x2B00);
  EXPECT_EQ(FmChip.DacEnable, 0x80u);
}

TEST_F(SoundBus, FmStatusInTheEvenByte) {
  BusWrite16(0xA04000, 0x24FF);         // timer A 0x3FF: one sample
  BusWrite16(0xA04000, 0x2503);
  BusWrite16(0xA04000, 0x2700 | 0x05);  // running and flagging
  FmTimerLine();
  ASSERT_EQ(FmReadStatus(), 1);
  for (uint32_t a : {0xA04000u, 0xA04002u}) {
    EXPECT_EQ(BusRead8(a), 1u) << a;
    EXPECT_EQ(BusRead8(a + 1), 0u) << a;
    EXPECT_EQ(BusRead16(a), 0x0100u) << a;
  }
  // Reading does not clear the flag, and the chip never reports itself busy.
  EXPECT_EQ(BusRead8(0xA04000) & 0x80, 0u);
  EXPECT_EQ(FmReadStatus(), 1);
  EXPECT_EQ(Machine.Misc.ToggleCounter, 0);
}

TEST_F(SoundBus, PsgPortTakesBytesOnly) {
  BusWrite8(0xC00011, 0x90 | 4);
  EXPECT_EQ(PsgChip.Volume[0], PsgVolumeTable[4]);
  BusWrite8(0xA07F11, 0xB0 | 2);
  EXPECT_EQ(PsgChip.Volume[1], PsgVolumeTable[2]);
  BusWrite16(0xC00010, 0x00D0 | 1);  // a word write goes to the VDP instead
  EXPECT_EQ(PsgChip.Volume[2], 0);
  CoreOptions &= ~static_cast<uint32_t>(OptPsg);
  BusWrite8(0xC00011, 0x90);
  EXPECT_EQ(PsgChip.Volume[0], PsgVolumeTable[4]);
}

}  // namespace
