// Machine records and core operations: initialise, reset with its clearing rules, region and
// battery-RAM detection from the cartridge header, sound set-up, and running a frame.
#include "core/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"

namespace {

// A cartridge image in host words, with the zero padding the loader leaves after it.
class TestCart {
 public:
  // The size is rounded up to four bytes and four more zero bytes follow: 0x400 bytes give 514
  // words, or 1028 bytes. Bytes that no test sets read as zero, so a header left alone counts as
  // undeclared.
  explicit TestCart(size_t size) : size_(size), words_((size + 3) / 4 * 2 + 2, 0) {}
  // Nothing checks the range here, so the address plus the length must stay inside the size given
  // to the constructor.
  void Put(uint32_t a, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) Byte(a + i) = static_cast<uint8_t>(bytes[i]);
  }
  // The most significant byte goes to the lowest address, as the 68000 reads longs: 0x200001 at
  // 0x1B4 becomes 00 20 00 01 in 68000 order.
  void PutLong(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(a + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // Battery RAM declared in the header: "RA", flags, start and end addresses.
  void DeclareBatteryRam(uint32_t start, uint32_t end, uint8_t flags = 0xF8) {
    Put(0x1B0, "RA");
    Byte(0x1B2) = flags;
    Byte(0x1B3) = 0x20;
    PutLong(0x1B4, start);
    PutLong(0x1B8, end);
  }
  // The core runs from this very buffer, not a copy, so the TestCart must outlive any reset or
  // frame that uses it. Attaching also resets the machine and reads the header, so header fields
  // have to be put in place first.
  void Attach() { CoreSetCartridge(words_.data(), static_cast<int32_t>(size_)); }

 private:
  // Flipping the low address bit finds a 68000 byte within little-endian host words: address 0x1F0
  // is host byte 0x1F1.
  uint8_t& Byte(uint32_t a) { return reinterpret_cast<uint8_t*>(words_.data())[a ^ 1]; }
  size_t size_;
  std::vector<uint16_t> words_;
};

class MachineTest : public ::testing::Test {
 protected:
  // The sample rate has to be set before a test attaches its cartridge, because the attach works
  // out SamplesPerFrame from it.
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
    SampleRate = 44100;
    SoundBuffer = nullptr;
  }
  // Some tests have already called CoreExit by the time this runs, so detaching and exiting must
  // tolerate being repeated.
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    SoundBuffer = nullptr;
    CoreExit();
  }
};

TEST_F(MachineTest, InitClearsEverythingAndExitFreesBuffers) {
  // The fill also leaves garbage in the Rom pointer, so CoreInit has to overwrite the record
  // without following what was there. The check below covers raw bytes, padding between fields
  // included.
  std::memset(&Machine, 0x5A, sizeof(Machine));
  PadButtons[0] = PadButtons[1] = 0xFFF;
  EXPECT_EQ(CoreInit(), 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&Machine);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof(Machine), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(PadButtons[0] | PadButtons[1], 0u);
  EXPECT_EQ(BatteryRam.Data, nullptr);
  EXPECT_EQ(BatteryRam.Redetect, 1);

  // Even a cartridge that declares no battery RAM gets the default range, which gives CoreExit a
  // buffer to free.
  TestCart cart(0x1000);
  cart.Attach();
  ASSERT_NE(BatteryRam.Data, nullptr);
  CoreExit();
  EXPECT_EQ(BatteryRam.Data, nullptr);
  EXPECT_EQ(BankBuffer, nullptr);
}

TEST_F(MachineTest, WithoutCartridgeResetAndFrameDoNothing) {
  Machine.Ram[0] = 0x1234;
  // Clearing is requested here, yet RAM keeps its value: without a cartridge the reset returns 1
  // before touching anything. Redetect also stays set, so detection is still pending for the first
  // cartridge.
  EXPECT_EQ(CoreReset(1), 1);
  EXPECT_EQ(Machine.Ram[0], 0x1234);
  EXPECT_EQ(BatteryRam.Redetect, 1);
  EXPECT_EQ(BatteryRam.Data, nullptr);
  EXPECT_NE(CoreFrame(), 0);
}

// VRAM, the VDP registers and Misc are cleared by every reset; the other memories only when
// asked. The cartridge stays attached either way.
TEST_F(MachineTest, ResetClearingRules) {
  TestCart cart(0x1000);
  cart.Attach();
  const uint16_t* rom = Machine.Rom;
  // Every field is dirtied again in each pass, so the clearing pass can't succeed on zeros left by
  // the one before.
  for (int clear : {0, 1}) {
    Machine.Ram[100] = Machine.Vram[100] = 0x1111;
    Machine.Zram[100] = Machine.IoPorts[3] = 0x22;
    Machine.HighPal[5] = Machine.Cram[5] = Machine.Vsram[5] = 0x3333;
    Machine.Video.Reg[1] = 0x44;
    Machine.Video.Addr = 0x4444;
    Machine.Misc.Z80Bank = 0x55;
    Machine.Misc.ToggleCounter = 0x55;
    EXPECT_EQ(CoreReset(clear), 0);
    EXPECT_EQ(Machine.Vram[100], 0);
    EXPECT_EQ(Machine.Video.Reg[1], 0);
    EXPECT_EQ(Machine.Video.Addr, 0);
    EXPECT_EQ(Machine.Misc.Z80Bank, 0);
    EXPECT_EQ(Machine.Misc.ToggleCounter, 0);
    const uint16_t kept = clear ? 0 : 0x1111;
    EXPECT_EQ(Machine.Ram[100], kept) << clear;
    EXPECT_EQ(Machine.Zram[100], clear ? 0 : 0x22) << clear;
    EXPECT_EQ(Machine.IoPorts[3], clear ? 0 : 0x22) << clear;
    EXPECT_EQ(Machine.HighPal[5], clear ? 0 : 0x3333) << clear;
    EXPECT_EQ(Machine.Cram[5], clear ? 0 : 0x3333) << clear;
    EXPECT_EQ(Machine.Vsram[5], clear ? 0 : 0x3333) << clear;
    EXPECT_EQ(Machine.Rom, rom);
    EXPECT_EQ(Machine.RomSize, 0x1000u);
  }
}

struct RegionCase {
  const char* name;
  // Exactly four bytes are taken from this pointer, so a shorter literal would be read past its
  // end.
  const char* field;  // the four bytes at 0x1F0
  uint8_t version;
  uint8_t pal;
};
void PrintTo(const RegionCase& c, std::ostream* os) {
  *os << c.name;
}

class MachineRegionTest : public MachineTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(MachineRegionTest, CountryFieldSetsVersionAndRate) {
  const RegionCase& c = GetParam();
  TestCart cart(0x400);
  cart.Put(0x1F0, std::string(c.field, 4));
  cart.Attach();
  EXPECT_EQ(Machine.Misc.HwVersion, c.version);
  EXPECT_EQ(Machine.Misc.Pal, c.pal);
  EXPECT_EQ(Machine.Video.Status & 1, c.pal);
  EXPECT_EQ(LinesPerFrame, c.pal ? 312u : 262u);
  // The first frame's samples at 44,100 Hz: 312 lines of 3,420 master cycles at 53,203,424 Hz
  // hold 884.46 of them, 262 at 53,693,175 Hz 735.94.
  EXPECT_EQ(SamplesPerFrame, c.pal ? 884u : 735u);
}

// Rows naming several regions fix the preference: "JU  " gives 0xA0 as "U" alone does, "JUE "
// gives 0xE0, and "1 2 " gives the same 0x60 as "2". Position and letter case don't matter, and a
// field with nothing recognisable falls back to 0xA0 at 60 Hz.
INSTANTIATE_TEST_SUITE_P(
    Fields, MachineRegionTest,
    ::testing::Values(RegionCase{"JUE", "JUE ", 0xE0, 1}, RegionCase{"U", "U   ", 0xA0, 0},
                      RegionCase{"J", "J   ", 0x20, 0}, RegionCase{"JU", "JU  ", 0xA0, 0},
                      RegionCase{"Spaces", "    ", 0xA0, 0},
                      RegionCase{"ControlBytes", "\x01\x0A\x1F\x20", 0xA0, 0},
                      RegionCase{"NotHex", "XYZW", 0xA0, 0}, RegionCase{"Hex1", "1   ", 0x20, 0},
                      RegionCase{"Hex2", "2   ", 0x60, 1}, RegionCase{"Hex4", "4   ", 0xA0, 0},
                      RegionCase{"Hex8", "8   ", 0xE0, 1}, RegionCase{"HexA", "A   ", 0xE0, 1},
                      RegionCase{"HexF", "F   ", 0xE0, 1}, RegionCase{"LowerE", "e   ", 0xE0, 1},
                      RegionCase{"LateJ", "   J", 0x20, 0},
                      RegionCase{"DigitsCombine", "1 2 ", 0x60, 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A cartridge too short to have a header reads zeros there: America, default battery RAM.
TEST_F(MachineTest, ShortImageHasNoHeader) {
  TestCart cart(0x100);
  cart.Attach();
  EXPECT_EQ(Machine.Misc.HwVersion, 0xA0);
  EXPECT_EQ(Machine.Misc.Pal, 0);
  EXPECT_EQ(BatteryRam.Start, 0x200000u);
  EXPECT_EQ(BatteryRam.End, 0x203FFFu);
}

struct BatteryCase {
  const char* name;
  bool declared;
  uint8_t flags;
  uint32_t start, end;
  uint32_t wantStart, wantEnd;
};
void PrintTo(const BatteryCase& c, std::ostream* os) {
  *os << c.name;
}

class MachineBatteryTest : public MachineTest, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(MachineBatteryTest, HeaderDeclaresRange) {
  const BatteryCase& c = GetParam();
  TestCart cart(0x10000);
  if (c.declared) cart.DeclareBatteryRam(c.start, c.end, c.flags);
  cart.Attach();
  EXPECT_EQ(BatteryRam.Start, c.wantStart);
  EXPECT_EQ(BatteryRam.End, c.wantEnd);
  EXPECT_EQ(BatteryRam.Redetect, 0);
  ASSERT_NE(BatteryRam.Data, nullptr);
  // The end address is inclusive, hence the extra one: 0x200000 to 0x203FFF is 0x4000 bytes, and
  // the OneByte case is 1.
  const size_t size = c.wantEnd - c.wantStart + 1;
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(BatteryRam.Data[i], 0) << i;
  BatteryRam.Data[size - 1] = 0xA5;          // the whole range is the buffer's (checked by ASan)
  EXPECT_EQ(Machine.Misc.BatteryRamReg, 1);  // above a 64 KiB image
}

// An odd start is rounded down to even, and a refused declaration is replaced whole by the default
// range, never clamped. FlagBit6Clear shows this: 0xB8 differs from 0xF8 only in bit 6, and its
// range is dropped.
INSTANTIATE_TEST_SUITE_P(
    Headers, MachineBatteryTest,
    ::testing::Values(
        BatteryCase{"None", false, 0, 0, 0, 0x200000, 0x203FFF},
        BatteryCase{"OddStart", true, 0xF8, 0x200001, 0x20FFFF, 0x200000, 0x20FFFF},
        BatteryCase{"OneByte", true, 0xF8, 0x300000, 0x300000, 0x300000, 0x300000},
        // Anywhere up to the end of the cartridge area, 256 KiB and more included.
        BatteryCase{"HalfMiBAtTheTop", true, 0xE0, 0x380000, 0x3FFFFF, 0x380000, 0x3FFFFF},
        BatteryCase{"Largest", true, 0xF8, 0x200000, 0x3FFFFF, 0x200000, 0x3FFFFF},
        BatteryCase{"PastTheCartridgeArea", true, 0xF8, 0x200000, 0x400000, 0x200000, 0x203FFF},
        BatteryCase{"EndBelowStart", true, 0xF8, 0x210000, 0x20FFFF, 0x200000, 0x203FFF},
        BatteryCase{"FlagBit6Clear", true, 0xB8, 0x200001, 0x20FFFF, 0x200000, 0x203FFF},
        BatteryCase{"TopByteIgnored", true, 0xF8, 0xFF200001, 0x2003FF, 0x200000, 0x2003FF}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Battery RAM inside the image's addresses stays hidden until the game enables it.
TEST_F(MachineTest, BatteryRamOverlappingImageStartsDisabled) {
  // The boundary is one byte wide: an image of 0x200001 bytes has its last byte at 0x200000, where
  // the battery RAM starts, while one of 0x200000 bytes ends at 0x1FFFFF and leaves it enabled.
  struct {
    size_t imageSize;
    uint8_t reg;
  } cases[] = {{0x400000, 0}, {0x200001, 0}, {0x200000, 1}, {0x1000, 1}};
  for (const auto& c : cases) {
    CoreInit();
    TestCart cart(c.imageSize);
    cart.DeclareBatteryRam(0x200001, 0x203FFF);
    cart.Attach();
    EXPECT_EQ(Machine.Misc.BatteryRamReg, c.reg) << std::hex << c.imageSize;
    // The cartridge is destroyed at the end of each pass, so it's detached while its words still
    // exist.
    CoreSetCartridge(nullptr, 0);
    CoreExit();
  }
}

// The range is learnt at the first reset of a game; later resets keep it and the contents.
TEST_F(MachineTest, BatteryRamIsDetectedOncePerGame) {
  TestCart cart(0x1000);
  cart.DeclareBatteryRam(0x200001, 0x20FFFF);
  cart.Attach();
  BatteryRam.Data[10] = 0x77;
  // This rewrites the header in the attached image itself, so a reset that detected again would
  // move the end to 0x3003FF and fail the check below.
  cart.DeclareBatteryRam(0x300001, 0x3003FF);
  EXPECT_EQ(CoreReset(1), 0);
  EXPECT_EQ(BatteryRam.End, 0x20FFFFu);
  EXPECT_EQ(BatteryRam.Data[10], 0x77);

  // Initialising again sets Redetect, so the next attach takes the new range and starts with a
  // zeroed buffer.
  CoreExit();
  CoreInit();
  cart.Attach();
  EXPECT_EQ(BatteryRam.Start, 0x300000u);
  EXPECT_EQ(BatteryRam.End, 0x3003FFu);
  EXPECT_EQ(BatteryRam.Data[10], 0);
}

TEST_F(MachineTest, FrameClearsTheBoundSoundBuffer) {
  TestCart cart(0x400);
  cart.Put(0x1F0, "U   ");
  // Without the chips enabled nothing is mixed in, so the buffer is left cleared.
  for (uint32_t options : {uint32_t{OptStereo}, 0u}) {
    CoreOptions = options;
    cart.Attach();
    ASSERT_EQ(SamplesPerFrame, 735u);
    const size_t samples = SamplesPerFrame * ((options & OptStereo) ? 2 : 1);
    // The eight extra samples are a guard: a frame must clear 735 mono or 1470 stereo samples and
    // leave 0x1234 in everything beyond.
    std::vector<int16_t> buffer(samples + 8, 0x1234);
    SoundBuffer = buffer.data();
    EXPECT_EQ(CoreFrame(), 0);
    // Unbinding comes before the assertions because a failed ASSERT returns at once, and the core
    // would be left pointing at a freed vector.
    SoundBuffer = nullptr;
    for (size_t i = 0; i < samples; ++i) ASSERT_EQ(buffer[i], 0) << i;
    for (size_t i = samples; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x1234) << i;
  }
}

}  // namespace
