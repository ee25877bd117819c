// The VGM log: its 1.60 header with the region's clocks, register writes from address and data
// bytes, and waits that put each write at the 44,100 Hz sample its master cycle falls in.
#include "sound/vgm_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

struct Command {
  uint64_t sample;  // the time it stands at
  std::vector<uint8_t> bytes;
};

// The commands of a log with the waits folded into their times.
std::vector<Command> Commands(const std::vector<uint8_t>& vgm, uint64_t* end) {
  std::vector<Command> out;
  uint64_t t = 0;
  size_t i = 0x34 + Le32(vgm, 0x34);
  while (i < vgm.size()) {
    const uint8_t c = vgm[i];
    if (c == 0x66) break;
    if (c == 0x61) {
      t += vgm[i + 1] | vgm[i + 2] << 8;
      i += 3;
    } else if (c >= 0x70 && c <= 0x7F) {
      t += c - 0x6F;
      i += 1;
    } else if (c == 0x50) {
      out.push_back({t, {c, vgm[i + 1]}});
      i += 2;
    } else {
      out.push_back({t, {c, vgm[i + 1], vgm[i + 2]}});
      i += 3;
    }
  }
  *end = t;
  return out;
}

TEST(VgmLog, HeaderClocksAndTimedWrites) {
  struct Case {
    bool pal;
    uint32_t mclk, frame;
  };
  for (const Case c : {Case{false, 53693175, 262 * 3420}, Case{true, 53203424, 313 * 3420}}) {
    SCOPED_TRACE(c.pal);
    VgmLogStart(c.pal);
    ASSERT_TRUE(VgmLogging());
    VgmLogPsg(0, 0x9F);
    VgmLogFm(1000, 0, 0x28);  // an address byte alone is no write
    VgmLogFm(1200, 1, 0xF0);
    VgmLogFm(1300, 2, 0x30);
    VgmLogFm(1400, 3, 0x71);
    VgmLogFm(1500, 1, 0x00);  // the latch of part I still names 0x28
    VgmLogFrameEnd(static_cast<int32_t>(c.frame));
    VgmLogPsg(400000, 0x80);
    VgmLogFrameEnd(static_cast<int32_t>(c.frame));
    VgmLogFrameEnd(static_cast<int32_t>(c.frame));
    const std::vector<uint8_t> vgm = VgmLogFinish();
    EXPECT_FALSE(VgmLogging());
    ASSERT_GE(vgm.size(), 0x100u);
    EXPECT_EQ(std::string(vgm.begin(), vgm.begin() + 4), "Vgm ");
    EXPECT_EQ(Le32(vgm, 0x04), vgm.size() - 4);
    EXPECT_EQ(Le32(vgm, 0x08), 0x160u);
    EXPECT_EQ(Le32(vgm, 0x0C), c.mclk / 15) << "the PSG's clock";
    EXPECT_EQ(Le32(vgm, 0x2C), c.mclk / 7) << "the YM2612's clock";
    EXPECT_EQ(vgm[0x28], 0x09);
    EXPECT_EQ(vgm[0x2A], 16);
    EXPECT_EQ(Le32(vgm, 0x24), c.pal ? 50u : 60u);
    uint64_t end = 0;
    const std::vector<Command> cmds = Commands(vgm, &end);
    auto at = [&](uint64_t mclk) { return mclk * 44100 / c.mclk; };
    EXPECT_EQ(end, at(3ull * c.frame));
    EXPECT_EQ(Le32(vgm, 0x18), end) << "the total samples";
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[0].bytes, (std::vector<uint8_t>{0x50, 0x9F}));
    EXPECT_EQ(cmds[0].sample, 0u);
    EXPECT_EQ(cmds[1].bytes, (std::vector<uint8_t>{0x52, 0x28, 0xF0}));
    EXPECT_EQ(cmds[1].sample, at(1200));
    EXPECT_EQ(cmds[2].bytes, (std::vector<uint8_t>{0x53, 0x30, 0x71}));
    EXPECT_EQ(cmds[3].bytes, (std::vector<uint8_t>{0x52, 0x28, 0x00}));
    EXPECT_EQ(cmds[4].bytes, (std::vector<uint8_t>{0x50, 0x80}));
    EXPECT_EQ(cmds[4].sample, at(c.frame + 400000ull));
  }
  // Nothing is logged without a log started.
  VgmLogPsg(0, 0x9F);
  EXPECT_TRUE(VgmLogFinish().empty());
}

}  // namespace
