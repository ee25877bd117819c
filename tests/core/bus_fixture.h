// A machine with a small cartridge image attached by hand, for tests that drive the bus and the
// VDP ports directly. The image is laid out as the loader leaves it: host-order words, padded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/machine.h"
#include "core/z80_bus.h"
#include "vdp/timing.h"

class BusTest : public testing::Test {
 public:
  static constexpr uint32_t kImageSize = 0x10000;

 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
    Z80PollFlag = 0;
    VdpClockReset();  // the FIFO, the code register and the counter latch as a reset leaves them
    image_.assign(kImageSize / 2 + 2, 0);  // the loader's 4 bytes of zero padding
    for (uint32_t i = 0; i < kImageSize / 2; ++i) image_[i] = static_cast<uint16_t>(0x8000 + i);
    Machine.Rom = image_.data();
    Machine.RomSize = kImageSize;
    // The default battery RAM, switched in as a reset does for a range above the image.
    BatteryRam.Start = 0x200000;
    BatteryRam.End = 0x203FFF;
    BatteryRam.Data = static_cast<uint8_t*>(std::calloc(0x4000, 1));
    BatteryRam.Redetect = 0;
    Machine.Misc.BatteryRamReg = 1;
    Machine.Misc.Z80Running = 1;
  }

  void TearDown() override {
    Machine.Rom = nullptr;
    Machine.RomSize = 0;
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }

  std::vector<uint16_t> image_;
};
