// Guest programs can do anything: random accesses of every size at random addresses (odd, with
// the top 8 bits set) through every handler, over a machine with battery RAM, a bank-switched
// image and random VDP registers, so DMA, fills and copies run from random settings. Run under
// the sanitizer build, any access outside the machine's buffers fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bus_fixture.h"
#include "vdp/ports.h"
#include "cpu68k/m68k.h"

namespace {

struct RandomSetup {
  const char* name;
  uint32_t imageSize;  // bytes; over 4 MiB gets bank switching
  uint32_t batteryStart, batteryEnd;
  bool batteryBuffer;
};

class BusRandomTest : public BusTest, public testing::WithParamInterface<RandomSetup> {};

TEST_P(BusRandomTest, EveryHandlerStaysInsideTheMachine) {
  const RandomSetup& s = GetParam();
  // An image exactly as large as the loader allocates: size rounded up to 4, plus 4.
  std::vector<uint16_t> image(((s.imageSize + 3) & ~3u) / 2 + 2, 0x4E71);
  Machine.Rom = image.data();
  Machine.RomSize = s.imageSize;
  if (s.imageSize > 0x400000) {
    BankBuffer = static_cast<uint8_t*>(std::malloc(kBankBufferSize));  // freed by CoreExit
    for (int i = 0; i < 16; ++i) BankMap[i] = static_cast<uint8_t>(i);
  }
  std::free(BatteryRam.Data);
  BatteryRam.Start = s.batteryStart;
  BatteryRam.End = s.batteryEnd;
  BatteryRam.Data = s.batteryBuffer
                        ? static_cast<uint8_t*>(std::calloc(s.batteryEnd - s.batteryStart + 1, 1))
                        : nullptr;

  std::mt19937 rng(12345);
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  // Addresses weighted towards the interesting regions, with random top bits and low bits.
  const uint32_t regions[] = {0x000000, 0x200000, 0x3FFFF0,         0x4FFFF0,
                              0xA00000, 0xA04000, 0xA06000,         0xA10000,
                              0xA11100, 0xA11200, 0xA130F0,         0xC00000,
                              0xE0FFF0, 0xFFFFF0, s.batteryEnd - 4, s.imageSize - 4};
  for (int i = 0; i < 400000; ++i) {
    uint32_t a = regions[pick(std::size(regions))] + pick(64);
    if (pick(4) == 0) a = static_cast<uint32_t>(rng());
    a |= pick(256) << 24;
    uint32_t v = static_cast<uint32_t>(rng());
    CoreOptions = static_cast<uint32_t>(rng());
    M68k.CyclesLeft = static_cast<int32_t>(rng()) >> pick(32);
    Machine.Misc.ScanLine = static_cast<int16_t>(rng());
    if (pick(16) == 0) {
      // A VDP register with a random value, sometimes with DMA enabled.
      BusWrite16(0xC00004, 0x8000 | (pick(32) << 8) | (v & 0xFF));
      if (pick(4) == 0) BusWrite16(0xC00004, 0x8114);
      continue;
    }
    switch (pick(7)) {
      case 0:
        BusRead8(a);
        break;
      case 1:
        BusRead16(a);
        break;
      case 2:
        BusRead32(a);
        break;
      case 3:
        BusWrite8(a, v);
        break;
      case 4:
        BusWrite16(a, v);
        break;
      case 5:
        BusWrite32(a, v);
        break;
      case 6: {
        M68k.MemBase = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(rng()));
        const uint8_t* pc = BusRebasePc(v);
        if (M68k.PcStart) {
          ASSERT_GE(pc, M68k.PcStart);
          ASSERT_LT(pc, M68k.PcEnd);
          volatile uint8_t touch = *pc;  // readable, as the core relies on
          (void)touch;
        }
        break;
      }
    }
  }
  // The bank map is still a permutation of the image's banks.
  if (BankBuffer) {
    uint32_t slots = s.imageSize / 0x80000, seen = 0;
    for (uint32_t k = 0; k < slots; ++k) seen |= 1u << BankMap[k];
    EXPECT_EQ(seen, (1u << slots) - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BusRandom, BusRandomTest,
    testing::Values(RandomSetup{"SmallOddImage", 0x1235, 0x200000, 0x203FFF, true},
                    RandomSetup{"BankedImageBatteryAbove", 0x500000, 0x600000, 0x60FFFE, true},
                    RandomSetup{"BatteryOverImage", 0x40000, 0x20000, 0x20000, true},
                    RandomSetup{"NoBatteryBuffer", 0x8000, 0x200000, 0x203FFF, false}),
    [](const testing::TestParamInfo<RandomSetup>& p) { return std::string(p.param.name); });

}  // namespace
