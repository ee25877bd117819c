// Battery RAM as the cartridge header declares it: range, and which bytes an 8-bit chip has.
// Each case runs a test cartridge that writes its battery RAM, saves the battery-RAM file, and
// boots the cartridge again on a fresh machine with the file loaded, to read it back.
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
#include "core/save_state.h"
#include "cpu68k/m68k.h"

namespace {

struct HeaderCase {
  const char* name;
  std::vector<uint8_t> field;  // the 12 bytes at 0x1B0; empty for spaces
  uint32_t start, end;         // the range the console has
  uint8_t unusedLane;
  size_t srmBytesKept;  // the file cut to this length before the second boot; 0 keeps all
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint8_t> Field(uint8_t type, uint8_t fourth, uint32_t start, uint32_t end) {
  std::vector<uint8_t> f = {'R', 'A', type, fourth};
  for (uint32_t v : {start, end}) {
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(v >> shift));
  }
  return f;
}

void PutLong(std::vector<uint8_t>& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

class BatteryRamCart : public testing::TestWithParam<HeaderCase> {
 protected:
  void SetUp() override { CoreOptions = 0xFFFFFFFFu; }
  void TearDown() override { Detach(); }

  void Boot(const std::string& cart, const std::string* srm) {
    Detach();
    CoreInit();
    int32_t size = 0;
    ASSERT_EQ(CartLoad(cart.c_str(), &image_, &size), 0);
    CoreSetCartridge(image_, size);
    if (srm) BatteryRamLoad(*srm);
    for (int slice = 0; slice < 200 && BusRead32(0xFF00FC) != 0x600DC0DEu; ++slice) M68kRun(488);
    ASSERT_EQ(BusRead32(0xFF00FC), 0x600DC0DEu) << "the program did not finish";
  }
  void Detach() {
    if (!image_) return;
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
  }
  static uint8_t Result(uint32_t i) { return static_cast<uint8_t>(BusRead8(0xFF0000 + i)); }

  TempFolder folder_;
  uint16_t* image_ = nullptr;
};

TEST_P(BatteryRamCart, WrittenSavedReloadedAndReadBack) {
  const HeaderCase& c = GetParam();
  std::ifstream in(std::string(MORVEX_CART_DIR) + "/battery_ram.bin", std::ios::binary);
  std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(image.size(), 0x218u);
  for (size_t i = 0; i < 12; ++i) image[0x1B0 + i] = c.field.empty() ? ' ' : c.field[i];
  PutLong(image, 0x210, c.start);
  PutLong(image, 0x214, c.end);
  const std::string cart = folder_.Write("game.bin", image);
  const std::string srm = folder_.Path("game.srm");

  // First boot: nothing saved yet. Bytes the chip does not have read as the bus past the
  // image does: 0.
  Boot(cart, nullptr);
  EXPECT_EQ(BatteryRam.Start, c.start);
  EXPECT_EQ(BatteryRam.End, c.end);
  EXPECT_EQ(BatteryRam.UnusedLane, c.unusedLane);
  for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(Result(i), 0) << i;
  ASSERT_EQ(BatteryRamSave(srm), 0);

  // The file: one byte per address of the range, zero where the chip has no byte.
  auto has = [&](uint32_t a) { return ((((a & 1) + 1) & c.unusedLane) == 0); };
  const size_t size = c.end - c.start + 1;
  std::vector<uint8_t> want(size, 0);
  for (uint32_t i = 0; i < 16; ++i) {
    if (has(c.start + i)) want[i] = static_cast<uint8_t>(0x40 + i);
    if (has(c.end - 15 + i)) want[size - 16 + i] = static_cast<uint8_t>(0x80 + i);
  }
  std::ifstream file(srm, std::ios::binary);
  std::vector<uint8_t> saved(std::istreambuf_iterator<char>(file), {});
  ASSERT_EQ(saved.size(), size);
  EXPECT_EQ(saved, want);
  if (c.srmBytesKept) {
    // A shorter file fills the start of the range; the rest is zero.
    saved.resize(c.srmBytesKept);
    folder_.Write("game.srm", saved);
    std::fill(want.begin() + static_cast<long>(c.srmBytesKept), want.end(), 0);
  }

  // Second boot on a fresh machine with the file loaded: the cartridge reads back what the
  // first one wrote, byte by byte and as words.
  Boot(cart, &srm);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(Result(i), want[i]) << "first bytes " << i;
    EXPECT_EQ(Result(16 + i), want[size - 16 + i]) << "last bytes " << i;
  }
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(Result(32 + 2 * k), want[2 * k]) << "word " << k;
    EXPECT_EQ(Result(33 + 2 * k), want[2 * k + 1]) << "word " << k;
  }
}

// A file written when every byte of the range was kept: an odd-bytes-only chip takes its odd
// bytes from it and leaves the even ones zero, so they are saved as zero again.
TEST_F(BatteryRamCart, OlderFileLosesTheBytesTheChipDoesNotHave) {
  std::ifstream in(std::string(MORVEX_CART_DIR) + "/battery_ram.bin", std::ios::binary);
  std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(image.size(), 0x1BCu);
  const std::vector<uint8_t> field = Field(0xF8, 0x20, 0x200001, 0x203FFF);
  std::copy(field.begin(), field.end(), image.begin() + 0x1B0);
  const std::string cart = folder_.Write("game.bin", image);
  const std::string srm = folder_.Write("game.srm", std::vector<uint8_t>(0x4000, 0x5A));
  Boot(cart, &srm);
  EXPECT_EQ(Result(0), 0) << "even byte: nothing there";
  EXPECT_EQ(Result(1), 0x5A);
  EXPECT_EQ(BatteryRam.Data[0x100], 0);
  EXPECT_EQ(BatteryRam.Data[0x101], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BatteryRamCart,
    testing::Values(
        HeaderCase{"SixteenBit", Field(0xE0, 0x20, 0x200000, 0x20FFFF), 0x200000, 0x20FFFF, 0, 0},
        HeaderCase{"OddBytesOnly", Field(0xF8, 0x20, 0x200001, 0x203FFF), 0x200000, 0x203FFF,
                   BatteryLaneEven, 0},
        HeaderCase{"EvenBytesOnly", Field(0xF0, 0x20, 0x200000, 0x203FFE), 0x200000, 0x203FFE,
                   BatteryLaneOdd, 0},
        HeaderCase{"NoHeader", {}, 0x200000, 0x203FFF, 0, 0},
        // 512 KiB of 16-bit RAM at the top of the cartridge area, past the old 256 KiB limit.
        HeaderCase{"HalfMiBAtTheTop", Field(0xE0, 0x20, 0x380000, 0x3FFFFF), 0x380000, 0x3FFFFF, 0,
                   0},
        HeaderCase{"PastTheCartridgeArea", Field(0xE0, 0x20, 0x3F0000, 0x40FFFF), 0x200000,
                   0x203FFF, 0, 0},
        HeaderCase{"SerialEeprom", Field(0xE8, 0x40, 0x200001, 0x200001), 0x200000, 0x203FFF, 0, 0},
        HeaderCase{"ShortFile", Field(0xE0, 0x20, 0x200000, 0x20FFFF), 0x200000, 0x20FFFF, 0, 9}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
