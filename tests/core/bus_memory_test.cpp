// Work RAM, the image and battery RAM as the 68000 sees them.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "cpu68k/m68k.h"

using BusMemory = BusTest;

TEST_F(BusMemory, WorkRamWordsBytesAndMirrors) {
  Machine.Ram[0] = 0x1122;
  Machine.Ram[0x7FFE] = 0xAABB;
  Machine.Ram[0x7FFF] = 0xCCDD;
  EXPECT_EQ(BusRead32(0xFFFFFC), 0xAABBCCDDu);
  EXPECT_EQ(BusRead16(0xE00000), 0x1122u);    // the 64 KiB repeat every 64 KiB
  EXPECT_EQ(BusRead16(0x12F50001), 0x1122u);  // top 8 bits and bit 0 ignored
  EXPECT_EQ(BusRead8(0xFF0000), 0x11u);
  EXPECT_EQ(BusRead8(0xFF0001), 0x22u);
  BusWrite8(0xFF0001, 0xFFFFFF99u);  // a byte may arrive sign-extended
  EXPECT_EQ(Machine.Ram[0], 0x1199);
  BusWrite16(0xE80003, 0x12345678u);  // odd address: the word below it
  EXPECT_EQ(Machine.Ram[1], 0x5678);
  BusWrite32(0xFF0010, 0xDEADBEEFu);
  EXPECT_EQ(Machine.Ram[8], 0xDEAD);
  EXPECT_EQ(Machine.Ram[9], 0xBEEF);
}

// A long at the last word of a 64 KiB copy reaches, for its second word, whatever the 24-bit bus
// has at address + 2: the next mirror's first word, or the image's first word past 0xFFFFFE.
// It never reaches the VRAM that follows work RAM in the machine's layout.
TEST_F(BusMemory, LongAtLastWordOfWorkRamWrapsOnTheBus) {
  Machine.Ram[0] = 0x1111;
  Machine.Ram[0x7FFF] = 0x2222;
  Machine.Vram[0] = 0x5555;
  EXPECT_EQ(BusRead32(0xFFFFFE), 0x22228000u);  // image word 0
  EXPECT_EQ(BusRead32(0xE0FFFE), 0x22221111u);  // next mirror
  BusWrite32(0xFFFFFE, 0xAAAABBBBu);            // second word hits the image: dropped
  EXPECT_EQ(Machine.Ram[0x7FFF], 0xAAAA);
  EXPECT_EQ(Machine.Ram[0], 0x1111);
  EXPECT_EQ(Machine.Vram[0], 0x5555);
  EXPECT_EQ(image_[0], 0x8000);
  BusWrite32(0xEEFFFE, 0xCCCCDDDDu);
  EXPECT_EQ(Machine.Ram[0x7FFF], 0xCCCC);
  EXPECT_EQ(Machine.Ram[0], 0xDDDD);
  EXPECT_EQ(Machine.Vram[0], 0x5555);
}

TEST_F(BusMemory, ImageReadsAndIgnoredWrites) {
  EXPECT_EQ(BusRead16(0x000100), 0x8080u);
  EXPECT_EQ(BusRead8(0x000100), 0x80u);
  EXPECT_EQ(BusRead8(0x000101), 0x80u);
  EXPECT_EQ(BusRead8(0x000103), 0x81u);
  EXPECT_EQ(BusRead32(0xFF000104), 0x80828083u);
  // The last word of the image: the long's second half comes from the zero padding.
  EXPECT_EQ(BusRead32(kImageSize - 2), 0xFFFF0000u);
  BusWrite16(0x000100, 0);
  BusWrite8(0x000101, 0);
  BusWrite32(0x000100, 0);
  EXPECT_EQ(image_[0x80], 0x8080);
}

class BusUnmappedTest : public BusTest, public testing::WithParamInterface<uint32_t> {};

// Between the end of the image and the Z80 area nothing answers unless battery RAM does.
TEST_P(BusUnmappedTest, ReadsZero) {
  Machine.Misc.BatteryRamReg = 0;
  uint32_t a = GetParam();
  EXPECT_EQ(BusRead8(a), 0u);
  EXPECT_EQ(BusRead8(a + 1), 0u);
  EXPECT_EQ(BusRead16(a), 0u);
  EXPECT_EQ(BusRead32(a), 0u);
}

INSTANTIATE_TEST_SUITE_P(BusMemory, BusUnmappedTest,
                         testing::Values(BusTest::kImageSize, 0x100000, 0x200000, 0x203FFE,
                                         0x7FFFFE, 0x9FFFFC, 0xA12000, 0xB00000, 0xD00000));

TEST_F(BusMemory, BatteryRamBytesInAddressOrder) {
  BusWrite8(0x200000, 0x12);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 1);
  BusWrite8(0x200001, 0x34);
  EXPECT_EQ(BusRead16(0x200000), 0x1234u);
  EXPECT_EQ(BusRead8(0x200001), 0x34u);
  EXPECT_EQ(BatteryRam.Data[0], 0x12);  // the file is written from Data as it is
  EXPECT_EQ(BatteryRam.Data[1], 0x34);
  BusWrite16(0x200002, 0x5678);  // a word write is two byte writes
  BusWrite32(0x200004, 0x9ABCDEF0u);
  EXPECT_EQ(BusRead32(0x200000), 0x12345678u);
  EXPECT_EQ(BusRead32(0x200004), 0x9ABCDEF0u);
}

TEST_F(BusMemory, BatteryRamChangedOnlyByAChange) {
  BatteryRam.Data[5] = 0x77;
  BusWrite8(0x200005, 0x77);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 0);
  BusWrite8(0x200005, 0x78);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 1);
}

// Bit 0 of the control register switches reads between battery RAM and the image beneath it;
// bit 1 protects it from writes, whatever bit 0 says.
TEST_F(BusMemory, ControlRegisterEnableAndWriteProtect) {
  BatteryRam.Start = 0x8000;  // over the image, as on a 4 MiB cartridge
  BatteryRam.End = 0xBFFF;
  BusWrite8(0xA130F1, 0);
  EXPECT_EQ(Machine.Misc.BatteryRamReg, 0);
  BusWrite8(0x8001, 0x5A);  // writes land even while reads show the image
  EXPECT_EQ(BatteryRam.Data[1], 0x5A);
  EXPECT_EQ(BusRead16(0x8000), 0xC000u);
  BusWrite8(0xA130F1, 1);
  EXPECT_EQ(BusRead16(0x8000), 0x005Au);
  BusWrite8(0xA130F1, 3);
  BusWrite8(0x8001, 0x00);
  EXPECT_EQ(BatteryRam.Data[1], 0x5A);
  EXPECT_EQ(BusRead8(0x8001), 0x5Au);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 1);
}

struct BatteryEdgeCase {
  uint32_t end;
  uint32_t address;
  int size;  // 2 or 4
  uint32_t expected;
};

class BatteryEdgeTest : public BusTest, public testing::WithParamInterface<BatteryEdgeCase> {};

// Word and long reads that start inside battery RAM but run past End: the bytes past End come
// from the rest of the bus (here nothing, so 0), never from past the buffer.
TEST_P(BatteryEdgeTest, ReadsStopAtEnd) {
  const BatteryEdgeCase& c = GetParam();
  std::free(BatteryRam.Data);
  uint32_t size = c.end - BatteryRam.Start + 1;
  BatteryRam.End = c.end;
  BatteryRam.Data = static_cast<uint8_t*>(std::malloc(size));
  for (uint32_t i = 0; i < size; ++i) BatteryRam.Data[i] = static_cast<uint8_t>(0xA0 + i);
  uint32_t v = c.size == 2 ? BusRead16(c.address) : BusRead32(c.address);
  EXPECT_EQ(v, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    BusMemory, BatteryEdgeTest,
    testing::Values(BatteryEdgeCase{0x200000, 0x200000, 2, 0xA000},      // one-byte RAM
                    BatteryEdgeCase{0x200000, 0x200000, 4, 0xA0000000},  //
                    BatteryEdgeCase{0x200003, 0x200002, 4, 0xA2A30000},  // long at End - 1
                    BatteryEdgeCase{0x200004, 0x200002, 4, 0xA2A3A400},  // long at End - 2
                    BatteryEdgeCase{0x200004, 0x200004, 2, 0xA400},      // word at End (even)
                    BatteryEdgeCase{0x200003, 0x200000, 4, 0xA0A1A2A3}));

// A failed allocation leaves no buffer: battery RAM is absent, its range reads as the bus
// beneath it and writes change nothing.
TEST_F(BusMemory, MissingBatteryBufferIsAbsent) {
  std::free(BatteryRam.Data);
  BatteryRam.Data = nullptr;
  BatteryRam.Start = 0x8000;
  BatteryRam.End = 0xBFFF;
  Machine.Misc.BatteryRamReg = 1;
  BusWrite8(0x8001, 0x12);
  BusWrite16(0x8002, 0x3456);
  BusWrite32(0x8004, 0);
  EXPECT_EQ(Machine.Misc.BatteryRamChanged, 0);
  EXPECT_EQ(BusRead8(0x8001), 0x00u);  // image word 0x4000 = 0xC000
  EXPECT_EQ(BusRead16(0x8000), 0xC000u);
  EXPECT_EQ(BusRead32(0x8000), 0xC000C001u);
}

TEST_F(BusMemory, RebasePcSelectsTheCodeRegion) {
  struct Case {
    uint32_t pc;
    const uint8_t* start;
    const uint8_t* target;  // host address of the word at pc, none outside host memory
  };
  const uint8_t* rom = reinterpret_cast<const uint8_t*>(image_.data());
  const uint8_t* ram = reinterpret_cast<const uint8_t*>(Machine.Ram);
  const Case cases[] = {
      {0x000200, rom, rom + 0x200},
      {0xFF1000, ram, ram + 0x1000},
      {0xE01000, ram, ram + 0x1000},
      {0xFFFFFFFE, ram, ram + 0xFFFE},
      {0x00F000 + kImageSize, nullptr, nullptr},
      {0xA00000, nullptr, nullptr},
      {0x200000, nullptr, nullptr},
      {0xC00000, nullptr, nullptr},
  };
  M68k.MemBase = nullptr;
  for (const Case& c : cases) {
    // The core passes the current MemBase plus the new program counter as a 32-bit sum.
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.MemBase)) + c.pc;
    M68k.PcStart = M68k.PcEnd = nullptr;
    const uint8_t* pc = BusRebasePc(value);
    uintptr_t address = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(M68k.MemBase);
    EXPECT_EQ(address & 0xFFFFFF, c.pc & 0xFFFFFF) << std::hex << c.pc;
    EXPECT_EQ(M68k.PcStart, c.start) << std::hex << c.pc;
    if (c.target) {
      EXPECT_EQ(pc, c.target) << std::hex << c.pc;
      EXPECT_EQ(M68k.PcEnd, c.start + (c.start == ram ? 0x10000 : kImageSize));
    } else {
      EXPECT_EQ(M68k.PcEnd, nullptr);
    }
  }
}
