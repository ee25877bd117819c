// The port access test cartridge written on real consoles: it checks the FIFO, the read and
// write buffering, DMA, the command quirks, the HV latch and status against itself, one page at
// a time, and prints "Results: ( P/ F/ T)" on plane A, whose font tiles are numbered by
// character code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"

namespace {

// Plane A's text, one string per row of cells.
std::vector<std::string> PlaneText() {
  const uint8_t* reg = Machine.Video.Reg;
  const uint32_t base = (reg[2] & 0x38u) * 0x400u;
  static constexpr uint32_t kWidths[4] = {32, 64, 32, 128};
  const uint32_t width = kWidths[reg[16] & 3];
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < 28; ++y) {
    std::string row;
    for (uint32_t x = 0; x < 40; ++x) {
      const uint16_t entry = Machine.Vram[((base + 2 * (y * width + x)) & 0xFFFF) >> 1];
      const uint32_t c = entry & 0x7FF;
      row.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
    }
    rows.push_back(row);
  }
  return rows;
}

struct Totals {
  int passed = -1, failed = -1, total = -1;
};

Totals ReadTotals(const std::vector<std::string>& rows) {
  Totals t;
  for (const std::string& row : rows) {
    const size_t at = row.find("Results:");
    if (at == std::string::npos) continue;
    std::sscanf(row.c_str() + at, "Results: ( %d/ %d/ %d)", &t.passed, &t.failed, &t.total);
  }
  return t;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

TEST(PortTestCartridge, PassesEveryTest) {
  const std::string path = std::string(MORVEX_SHARED_DIR) + "/testroms/VDPFIFOTesting.bin";
  uint16_t* image = nullptr;
  int32_t size = 0;
  CoreInit();
  CoreOptions = OptPsg;  // accurate loop
  SampleRate = 44100;
  ASSERT_EQ(CartLoad(path.c_str(), &image, &size), 0) << path;
  ASSERT_EQ(CoreSetCartridge(image, size), 0);
  SoundBuffer = nullptr;
  SkipRender = 1;
  Totals t;
  std::string pages;
  for (int page = 0; page < 40 && t.total < 122; ++page) {
    for (int f = 0; f < 100; ++f) {
      PadButtons[0] = (f < 4 && page > 0) ? uint32_t{PadStart} : 0u;
      CoreFrame();
    }
    const std::vector<std::string> rows = PlaneText();
    t = ReadTotals(rows);
    pages += Joined(rows);
  }
  PadButtons[0] = 0;
  EXPECT_EQ(t.total, 122) << pages;
  EXPECT_EQ(t.passed + t.failed, 122);
  // A console passes all 122.
  EXPECT_EQ(t.passed, 122) << pages;
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
}

}  // namespace
