// The Z80's bus request and reset lines as the 68000 sees them, checked by the self-checking
// cartridge written on consoles: it prints one line per check on plane A, with font tiles
// numbered by character code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/z80_bus.h"

namespace {

const std::string kCart = std::string(MORVEX_SHARED_DIR) + "/testroms/gen_test_z80_bus.bin";

// Plane A's name table as text: base from register 2, width from register 16, the tile index
// of each entry taken as a character.
std::vector<std::string> PlaneAText() {
  const uint8_t* reg = Machine.Video.Reg;
  const uint32_t base = (reg[2] & 0x38u) << 10;
  const uint32_t widths[4] = {32, 64, 32, 128};
  const uint32_t width = widths[reg[16] & 3];
  std::vector<std::string> rows;
  for (uint32_t row = 0; row < 28; ++row) {
    std::string text;
    for (uint32_t col = 0; col < width && col < 64; ++col) {
      const uint16_t entry = Machine.Vram[((base + 2 * (row * width + col)) >> 1) & 0x7FFF];
      const uint16_t tile = entry & 0x7FF;
      text += (tile >= 0x20 && tile < 0x7F) ? static_cast<char>(tile) : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(text);
  }
  return rows;
}

// The text after a label on its line, without the leading spaces.
std::string After(const std::vector<std::string>& rows, const std::string& label) {
  for (const std::string& r : rows) {
    const size_t at = r.find(label);
    if (at == std::string::npos) continue;
    std::string rest = r.substr(at + label.size());
    const size_t first = rest.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : rest.substr(first);
  }
  return "(missing)";
}

class Z80BusCart : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = OptFm | OptPsg | OptZ80 | (GetParam() ? uint32_t{OptFastRender} : 0u);
    SkipRender = 1;
  }
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
    SkipRender = 0;
  }
  uint16_t* image_ = nullptr;
};

TEST_P(Z80BusCart, EveryCheckPasses) {
  int32_t size = 0;
  // 5,253 bytes: neither a multiple of 2 KiB nor even.
  ASSERT_EQ(CartLoad(kCart.c_str(), &image_, &size), 0);
  ASSERT_EQ(size, 5253);
  CoreSetCartridge(image_, size);
  for (int frame = 0; frame < 30; ++frame) CoreFrame();
  const std::vector<std::string> rows = PlaneAText();
  std::string screen;
  for (const std::string& r : rows) screen += r + "\n";
  SCOPED_TRACE(screen);

  const char* checks[] = {
      "RESET and not BUSREQ:", "RESET and BUSREQ:",        "BUSREQ and not RESET:",
      "Normal operation:",     "Byte writes + word read:", "Word write + byte reads:",
      "Unused BUSACK bits:",   "Unused RESET bits:",
  };
  for (const char* c : checks) {
    const std::string verdict = After(rows, c);
    EXPECT_NE(verdict.find("PASS"), std::string::npos) << c << " " << verdict;
  }
  // The two lines without a verdict: work RAM written by the Z80 through its window, and what
  // its reads of work RAM return. The fast loop runs the Z80 only after the 68000 has taken
  // its bus back, so whether it sees the Z80's writes depends on where a chunk ends: only the
  // accurate loop is held to it.
  if (!GetParam()) {
    EXPECT_EQ(After(rows, "Z80 writes to work RAM:"), "4243");
    EXPECT_EQ(After(rows, "Z80 reads to work RAM:"), "FFFF");
  }
  // The delays print a count of reads that still saw the bus busy; this model grants it at
  // the end of the Z80 instruction under way.
  RecordProperty("busack_delay", After(rows, "BUSACK delay:"));
  RecordProperty("delay_6t", After(rows, "Delay with 6T M-cycle:"));
}

INSTANTIATE_TEST_SUITE_P(Loops, Z80BusCart, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "fast" : "accurate"; });

// A Z80 read of the VDP's H counter is timed at the Z80's own cycle, not at the 68000's: the
// Z80 program (tools/carts/z80_hv.z80) reads the counter eight times, 39 T-states apart, while
// the 68000 spins in its own loop. 39 T-states are 585 master cycles, 29.25 counts of the
// 32-cell line's H counter (20 master cycles a count), so successive values lie 29 or 30 apart
// (modulo 256, across the wrap from 0xFF to 0x00), or 85 more where the counter jumps from
// 0x93 to 0xE9, which eight reads spanning 1.2 lines cross at most twice. Reads stamped with
// the 68000's time would all give the value of the point where the scheduler ran the Z80 from.
TEST(Z80VdpTime, TheZ80ReadsTheHCounterAtItsOwnCycle) {
  CoreInit();
  CoreOptions = OptFm | OptPsg | OptZ80;
  SkipRender = 1;
  uint16_t* image = nullptr;
  int32_t size = 0;
  ASSERT_EQ(CartLoad((std::string(MORVEX_CART_DIR) + "/z80_hv.bin").c_str(), &image, &size), 0);
  ASSERT_EQ(CoreSetCartridge(image, size), 0);
  for (int frame = 0; frame < 3; ++frame) CoreFrame();
  EXPECT_EQ(Machine.Zram[0x1010], 0x5A) << "the Z80 program ran to its end";
  int32_t regular = 0;
  for (int i = 1; i < 8; ++i) {
    const int32_t gap = (Machine.Zram[0x1000 + i] - Machine.Zram[0x0FFF + i]) & 0xFF;
    SCOPED_TRACE(testing::Message() << "read " << i << ": " << std::hex
                                    << int{Machine.Zram[0x0FFF + i]} << " then "
                                    << int{Machine.Zram[0x1000 + i]});
    EXPECT_TRUE(gap == 29 || gap == 30 || gap == 29 + 85 || gap == 30 + 85) << gap;
    if (gap == 29 || gap == 30) ++regular;
  }
  EXPECT_GE(regular, 5);
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
  CoreOptions = 0xFFFFFFFFu;
  SkipRender = 0;
}

}  // namespace
