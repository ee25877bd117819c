// The core as the console a RetroArch user expects: the region chosen from the header or
// forced, the native picture in its border and shape, the reset button, and options changed
// while a game runs.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "libretro/retro_host.h"

namespace {

const std::string kCore = std::string(MORVEX_BIN_DIR) + "/morvex_libretro.so";

std::string Cart(const char* name) {
  return std::string(MORVEX_CART_DIR) + "/" + name + ".bin";
}

uint8_t RamByte(const RetroHost& h, uint32_t address) {
  const auto* ram = static_cast<const uint8_t*>(h.api().memoryData(RETRO_MEMORY_SYSTEM_RAM));
  return ram[(address & 0xFFFF) ^ 1];
}

void SetRamByte(const RetroHost& h, uint32_t address, uint8_t value) {
  auto* ram = static_cast<uint8_t*>(h.api().memoryData(RETRO_MEMORY_SYSTEM_RAM));
  ram[(address & 0xFFFF) ^ 1] = value;
}

// The version register the cartridge read (bit 7 overseas, bit 6 PAL) and the frame rate, for
// each header and region option.
struct RegionCase {
  const char* name;
  const char* cart;
  const char* option;
  uint8_t version;
  bool pal;
};
void PrintTo(const RegionCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(LibretroRegion, FromTheHeaderOrForced) {
  const RegionCase& c = GetParam();
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_region", c.option);
  ASSERT_TRUE(h.Load(Cart(c.cart)));
  h.Run(1);
  ASSERT_EQ(RamByte(h, 0xFF00FC), 0x60) << "the probe ran";
  EXPECT_EQ(RamByte(h, 0xFF0000), c.version);
  EXPECT_EQ(h.api().getRegion(), unsigned(c.pal ? RETRO_REGION_PAL : RETRO_REGION_NTSC));
  EXPECT_NEAR(h.av.timing.fps, c.pal ? 53203424.0 / (3420 * 313) : 53693175.0 / (3420 * 262),
              1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LibretroRegion,
    ::testing::Values(RegionCase{"EveryRegionIsAmerica", "region_jue", "auto", 0xA0, false},
                      RegionCase{"JapanOnly", "region_j", "auto", 0x20, false},
                      RegionCase{"EuropeOnly", "region_e", "auto", 0xE0, true},
                      RegionCase{"AmericaOnly", "region_u", "auto", 0xA0, false},
                      RegionCase{"EveryRegionForcedJapan", "region_jue", "ntsc_j", 0x20, false},
                      RegionCase{"EveryRegionForcedPal", "region_jue", "pal", 0xE0, true},
                      RegionCase{"EuropeForcedAmerica", "region_e", "ntsc", 0xA0, false},
                      RegionCase{"JapanForcedPal", "region_j", "pal", 0xE0, true},
                      RegionCase{"AmericaForcedJapan", "region_u", "ntsc_j", 0x20, false},
                      // A value the option does not have leaves the header's choice.
                      RegionCase{"UnknownValue", "region_e", "mars", 0xE0, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A region change while the game runs restarts it on the new console.
TEST(LibretroRegionChange, RestartsOnTheNewConsole) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("region_jue")));
  h.Run(2);
  EXPECT_EQ(RamByte(h, 0xFF0000), 0xA0);
  h.SetOption("morvex_region", "ntsc_j");
  h.Run(1);
  EXPECT_EQ(RamByte(h, 0xFF0000), 0x20);
  EXPECT_EQ(h.avChanges, 0u) << "Japan and America share the timing";
  h.SetOption("morvex_region", "pal");
  h.Run(1);
  EXPECT_EQ(RamByte(h, 0xFF0000), 0xE0);
  EXPECT_EQ(h.avChanges, 1u);
  EXPECT_EQ(h.lastSampleFrames, 887u) << "a 313-line frame at 44,100 Hz holds 887.29";
}

// The size the border gives each picture, and that the border is the backdrop: with the
// display off the whole picture is the backdrop, and the border has its colour.
struct BorderCase {
  const char* name;
  const char* cart;
  const char* region;
  const char* borders;
  uint32_t width, height;
  uint32_t left, top;  // where the picture proper starts
};
void PrintTo(const BorderCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroBorders : public ::testing::TestWithParam<BorderCase> {};

TEST_P(LibretroBorders, FrameThePictureInTheBackdrop) {
  const BorderCase& c = GetParam();
  RetroHost plain(kCore);
  ASSERT_TRUE(plain.ok()) << plain.error();
  plain.SetOption("morvex_region", c.region);
  ASSERT_TRUE(plain.Load(Cart(c.cart)));
  plain.Run(3);
  const std::vector<uint16_t> picture = plain.pixels;
  const uint32_t w = plain.width, hgt = plain.height;
  plain.Unload();

  RetroHost h(kCore);
  h.SetOption("morvex_region", c.region);
  h.SetOption("morvex_borders", c.borders);
  ASSERT_TRUE(h.Load(Cart(c.cart)));
  h.Run(3);
  ASSERT_EQ(h.width, c.width);
  ASSERT_EQ(h.height, c.height);
  EXPECT_EQ(h.av.geometry.base_width, c.width);
  EXPECT_EQ(h.av.geometry.base_height, c.height);
  std::set<uint16_t> border;
  for (uint32_t y = 0; y < h.height; ++y) {
    for (uint32_t x = 0; x < h.width; ++x) {
      const uint16_t p = h.pixels[y * h.width + x];
      const bool inside = x >= c.left && x < c.left + w && y >= c.top && y < c.top + hgt;
      if (inside) {
        ASSERT_EQ(p, picture[(y - c.top) * w + (x - c.left)]) << x << "," << y;
      } else {
        border.insert(p);
      }
    }
  }
  if (c.width != w || c.height != hgt) {
    ASSERT_EQ(border.size(), 1u) << "one backdrop colour";
    if (std::string(c.cart) == "scene_display_off") {
      EXPECT_EQ(*border.begin(), picture[0]) << "the colour the display shows when off";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LibretroBorders,
    ::testing::Values(
        BorderCase{"None", "scene_planes", "ntsc", "none", 320, 224, 0, 0},
        BorderCase{"TopBottomNtsc", "scene_display_off", "ntsc", "top_bottom", 320, 243, 0, 11},
        BorderCase{"LeftRightNtsc", "scene_display_off", "ntsc", "left_right", 347, 224, 13, 0},
        BorderCase{"FullNtsc", "scene_display_off", "ntsc", "full", 347, 243, 13, 11},
        BorderCase{"FullPlanes", "scene_planes", "ntsc", "full", 347, 243, 13, 11},
        BorderCase{"FullNarrow", "scene_narrow", "ntsc", "full", 283, 243, 13, 11},
        BorderCase{"FullPal", "scene_display_off", "pal", "full", 347, 294, 13, 38},
        BorderCase{"FullPal240", "scene_v30", "pal", "full", 347, 294, 13, 30},
        BorderCase{"FullInterlaced", "scene_interlace", "ntsc", "full", 347, 486, 13, 22}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The side border of each line is the backdrop colour that line was drawn with: a cartridge
// that steps the backdrop every 8 lines from the horizontal interrupt gives a border of bands,
// each line's left and right alike, and the border above the picture is the first line's.
TEST(LibretroBordersPerLine, FollowTheBackdropLineByLine) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_borders", "full");
  ASSERT_TRUE(h.Load(Cart("scene_hint")));
  h.Run(3);
  ASSERT_EQ(h.width, 347u);
  ASSERT_EQ(h.height, 243u);
  std::set<uint16_t> colours;
  for (uint32_t y = 11; y < 11 + 224; ++y) {
    const uint16_t left = h.pixels[y * h.width];
    ASSERT_EQ(h.pixels[y * h.width + 12], left) << y;
    ASSERT_EQ(h.pixels[y * h.width + h.width - 1], left) << y;
    colours.insert(left);
  }
  EXPECT_GE(colours.size(), 8u) << "the bands of the stepping backdrop";
  EXPECT_EQ(h.pixels[0], h.pixels[11 * h.width]) << "above: the first line's colour";
}

// The shape the front end is told, from the picture's size and the option.
struct AspectCase {
  const char* name;
  const char* cart;
  const char* region;
  const char* aspect;
  const char* borders;
  double expected;
};
void PrintTo(const AspectCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(LibretroAspect, FollowsTheModeAndTheOption) {
  const AspectCase& c = GetParam();
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_region", c.region);
  h.SetOption("morvex_aspect", c.aspect);
  h.SetOption("morvex_borders", c.borders);
  ASSERT_TRUE(h.Load(Cart(c.cart)));
  h.Run(2);
  EXPECT_NEAR(h.av.geometry.aspect_ratio, c.expected, 1e-4);
}

constexpr double kParNtscWide = (135000000.0 / 22) / (53693175.0 / 8);     // 32 / 35
constexpr double kParNtscNarrow = (135000000.0 / 22) / (53693175.0 / 10);  // 8 / 7
constexpr double kParPalWide = 7375000.0 / (53203424.0 / 8);
INSTANTIATE_TEST_SUITE_P(
    Modes, LibretroAspect,
    ::testing::Values(
        AspectCase{"FourThree", "scene_planes", "ntsc", "4_3", "none", 4.0 / 3},
        AspectCase{"FourThreeNarrow", "scene_narrow", "ntsc", "4_3", "none", 4.0 / 3},
        AspectCase{"FourThreeFullBorder", "scene_planes", "ntsc", "4_3", "full",
                   4.0 / 3 * 224 / 320 * 347 / 243},
        AspectCase{"FourThreeInterlaced", "scene_interlace", "ntsc", "4_3", "none", 4.0 / 3},
        AspectCase{"ConsoleWideNtsc", "scene_planes", "ntsc", "console", "none",
                   320 * kParNtscWide / 224},
        AspectCase{"ConsoleNarrowNtsc", "scene_narrow", "ntsc", "console", "none",
                   256 * kParNtscNarrow / 224},
        AspectCase{"ConsoleWidePal240", "scene_v30", "pal", "console", "none",
                   320 * kParPalWide / 240},
        AspectCase{"ConsoleInterlaced", "scene_interlace", "ntsc", "console", "none",
                   320 * kParNtscWide / 224},
        AspectCase{"Square", "scene_planes", "ntsc", "square", "none", 320.0 / 224},
        AspectCase{"SquareNarrowFull", "scene_narrow", "ntsc", "square", "full", 283.0 / 243}),
    [](const auto& tc) { return std::string(tc.param.name); });

// An interlaced picture as one field a frame: 224 lines, each frame the lines of the field it
// drew, which are every other line of the woven picture, both fields in turn; the change of
// option reaches the front end as new geometry at the next frame.
TEST(LibretroInterlace, SingleFieldIsHalfTheWovenPicture) {
  RetroHost woven(kCore);
  ASSERT_TRUE(woven.ok()) << woven.error();
  ASSERT_TRUE(woven.Load(Cart("scene_interlace")));
  std::vector<std::vector<uint16_t>> pictures;
  for (int i = 0; i < 6; ++i) {
    woven.Run(1);
    ASSERT_EQ(woven.height, 448u);
    pictures.push_back(woven.pixels);
  }
  const uint32_t wovenChanges = woven.geometryChanges;
  woven.Unload();

  RetroHost h(kCore);
  h.SetOption("morvex_interlace", "single");
  ASSERT_TRUE(h.Load(Cart("scene_interlace")));
  std::set<int> fields;
  for (int i = 0; i < 6; ++i) {
    h.Run(1);
    ASSERT_EQ(h.width, 320u);
    ASSERT_EQ(h.height, 224u);
    int field = -1;
    for (int odd = 0; odd < 2 && field < 0; ++odd) {
      bool same = true;
      for (uint32_t y = 0; y < 224 && same; ++y)
        same = std::equal(h.pixels.begin() + y * 320, h.pixels.begin() + (y + 1) * 320,
                          pictures[i].begin() + (2 * y + odd) * 320);
      if (same) field = odd;
    }
    ASSERT_GE(field, 0) << "frame " << i << " is neither field of the woven picture";
    fields.insert(field);
  }
  EXPECT_EQ(fields.size(), 2u) << "both fields in turn";
  EXPECT_EQ(h.geometryChanges, wovenChanges);

  h.SetOption("morvex_interlace", "double");
  h.Run(1);
  EXPECT_EQ(h.height, 448u);
  EXPECT_EQ(h.av.geometry.base_height, 448u);
  EXPECT_EQ(h.geometryChanges, wovenChanges + 1);
  EXPECT_FLOAT_EQ(h.av.geometry.aspect_ratio, 4.0f / 3.0f);
}

// Options that change the picture's size take effect at the next frame, announced before it.
TEST(LibretroGeometry, ChangesMidGameAreAnnounced) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("scene_planes")));
  h.Run(2);
  const uint32_t before = h.geometryChanges;
  const struct {
    const char* key;
    const char* value;
    uint32_t width, height;
    float aspect;
  } steps[] = {
      {"morvex_borders", "full", 347, 243, 4.0f / 3 * 224 / 320 * 347 / 243},
      {"morvex_aspect", "square", 347, 243, 347.0f / 243},
      {"morvex_borders", "left_right", 347, 224, 347.0f / 224},
      {"morvex_borders", "none", 320, 224, 320.0f / 224},
      {"morvex_aspect", "4_3", 320, 224, 4.0f / 3},
  };
  uint32_t n = before;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.key) + "=" + step.value);
    h.SetOption(step.key, step.value);
    h.Run(1);
    EXPECT_EQ(h.geometryChanges, ++n);
    EXPECT_EQ(h.width, step.width);
    EXPECT_EQ(h.height, step.height);
    EXPECT_EQ(h.av.geometry.base_width, step.width);
    EXPECT_EQ(h.av.geometry.base_height, step.height);
    EXPECT_NEAR(h.av.geometry.aspect_ratio, step.aspect, 1e-5);
  }
  h.Run(3);
  EXPECT_EQ(h.geometryChanges, n);
  EXPECT_EQ(h.avChanges, 0u) << "no new timing for the picture";
}

// The reset button restarts the 68000 from its vectors and keeps work RAM and battery RAM.
TEST(LibretroReset, TheButtonKeepsRam) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("bus_io")));
  h.Run(2);
  ASSERT_EQ(RamByte(h, 0xFF00FC), 0x60);
  SetRamByte(h, 0xFF00FC, 0);
  SetRamByte(h, 0xFF8000, 0x5A);  // a byte the cartridge never touches
  auto* sram = static_cast<uint8_t*>(h.api().memoryData(RETRO_MEMORY_SAVE_RAM));
  ASSERT_NE(sram, nullptr);
  sram[0x1001] = 0xC3;
  h.api().reset();
  EXPECT_EQ(RamByte(h, 0xFF8000), 0x5A) << "the button clears nothing by itself";
  h.Run(2);
  EXPECT_EQ(RamByte(h, 0xFF00FC), 0x60) << "the 68000 ran the cartridge again from its start";
  EXPECT_EQ(RamByte(h, 0xFF8000), 0x5A) << "work RAM kept";
  EXPECT_EQ(static_cast<uint8_t*>(h.api().memoryData(RETRO_MEMORY_SAVE_RAM))[0x1001], 0xC3)
      << "battery RAM kept";
  EXPECT_EQ(RamByte(h, 0xFF0000), 0xA0) << "the version register as before";
}

// The sprite limit lifted shows the sprites past the line's 20 at the next frame, and put back
// hides them again; the fast renderer, which has no per-line limit, is not changed by it.
TEST(LibretroSpriteLimit, LiftedAndRestoredMidGame) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("scene_sprite_limit")));
  h.Run(3);
  const std::vector<uint16_t> limited = h.pixels;
  h.SetOption("morvex_sprite_limit", "disabled");
  h.Run(1);
  const std::vector<uint16_t> lifted = h.pixels;
  EXPECT_NE(lifted, limited) << "sprites past the limit drawn";
  h.Run(1);
  EXPECT_EQ(h.pixels, lifted);
  h.SetOption("morvex_sprite_limit", "enabled");
  h.Run(1);
  EXPECT_EQ(h.pixels, limited);
}

// Frame skipping leaves out the drawing, never the frame: the machine runs and sounds every
// frame, and the front end is handed no picture for the frames left out.
TEST(LibretroFrameSkip, ManualAndAutomatic) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_frameskip", "manual");
  h.SetOption("morvex_frameskip_interval", "2");
  ASSERT_TRUE(h.Load(Cart("scene_planes")));
  h.Run(9);
  EXPECT_EQ(h.frames, 9u);
  EXPECT_EQ(h.dupes, 6u) << "two of every three frames left out";
  EXPECT_EQ(h.sampleFrames, 6623u) << "9 NTSC frames hold 6,623.5 samples at 44,100 Hz";
  EXPECT_EQ(h.bufferStatus, nullptr);

  h.SetOption("morvex_frameskip", "auto");
  h.Run(1);
  ASSERT_NE(h.bufferStatus, nullptr) << "automatic skipping listens to the sound buffer";
  const uint32_t dupes = h.dupes;
  h.bufferStatus(true, 80, false);
  h.Run(4);
  EXPECT_EQ(h.dupes, dupes) << "a full buffer: every frame drawn";
  h.bufferStatus(true, 10, false);
  h.Run(4);
  EXPECT_EQ(h.dupes, dupes + 3) << "at most three left out in a row";
  h.bufferStatus(true, 90, true);
  h.Run(2);
  EXPECT_GE(h.dupes, dupes + 4) << "an underrun on its way";

  h.SetOption("morvex_frameskip", "off");
  h.Run(1);
  EXPECT_EQ(h.bufferStatus, nullptr);
  const uint32_t after = h.dupes;
  h.Run(5);
  EXPECT_EQ(h.dupes, after);
}

// Without a front end that takes a frame without a picture, no frame is left out.
TEST(LibretroFrameSkip, NeedsAFrontEndThatDuplicates) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.canDupe = false;
  h.SetOption("morvex_frameskip", "manual");
  ASSERT_TRUE(h.Load(Cart("scene_planes")));
  h.Run(6);
  EXPECT_EQ(h.dupes, 0u);
}

}  // namespace

namespace {

uint32_t RamLong(const RetroHost& h, uint32_t address) {
  return uint32_t(RamByte(h, address)) << 24 | uint32_t(RamByte(h, address + 1)) << 16 |
         uint32_t(RamByte(h, address + 2)) << 8 | RamByte(h, address + 3);
}

// Overclocking gives the 68000 more cycles a frame and changes nothing of the frame's timing;
// it takes effect at the next frame, in both renderers' loops.
TEST(LibretroOverclock, MoreCyclesTheSameFrames) {
  for (const char* renderer : {"accurate", "fast"}) {
    SCOPED_TRACE(renderer);
    RetroHost h(kCore);
    ASSERT_TRUE(h.ok()) << h.error();
    h.SetOption("morvex_renderer", renderer);
    ASSERT_TRUE(h.Load(Cart("busy_count")));
    h.Run(2);
    uint32_t before = RamLong(h, 0xFF0000);
    h.Run(10);
    const uint32_t normal = RamLong(h, 0xFF0000) - before;
    ASSERT_GT(normal, 1000u);
    const double fps = h.av.timing.fps;
    for (const auto& [percent, ratio] : {std::pair{"200", 2.0}, std::pair{"400", 4.0}}) {
      h.SetOption("morvex_overclock", percent);
      h.Run(1);
      before = RamLong(h, 0xFF0000);
      h.Run(10);
      const double counted = RamLong(h, 0xFF0000) - before;
      EXPECT_NEAR(counted / normal, ratio, 0.02 * ratio) << percent;
      // Every frame so far gave the samples its 262 lines hold, the fraction carried on.
      EXPECT_EQ(h.sampleFrames, uint64_t{h.frames} * 896040 * 44100 / 53693175);
      EXPECT_EQ(h.av.timing.fps, fps);
    }
    EXPECT_EQ(h.avChanges, 0u);
    h.SetOption("morvex_overclock", "100");
    h.Run(1);
    before = RamLong(h, 0xFF0000);
    h.Run(10);
    EXPECT_NEAR(double(RamLong(h, 0xFF0000) - before), normal, normal * 0.01);
  }
}

std::vector<int16_t> Samples(const char* fm, const char* psg, uint32_t frames) {
  RetroHost h(kCore);
  if (fm) h.SetOption("morvex_fm_volume", fm);
  if (psg) h.SetOption("morvex_psg_volume", psg);
  h.Load(Cart("sound_tone"));
  std::vector<int16_t> all;
  for (uint32_t i = 0; i < frames; ++i) {
    h.Run(1);
    all.insert(all.end(), h.lastSamples.begin(), h.lastSamples.end());
  }
  return all;
}

// Each chip's volume scales its own share of the mix: silent at 0, half at 50, the chips as
// they are at 100, and the two shares add up to the mix.
TEST(LibretroVolume, EachChipItsShare) {
  const uint32_t frames = 20;  // the FM sine and the PSG square both sound
  const std::vector<int16_t> mix = Samples(nullptr, nullptr, frames);
  ASSERT_EQ(Samples("100", "100", frames), mix);
  const std::vector<int16_t> silent = Samples("0", "0", frames);
  EXPECT_EQ(silent, std::vector<int16_t>(mix.size(), 0));
  const std::vector<int16_t> fm = Samples("100", "0", frames);
  const std::vector<int16_t> psg = Samples("0", "100", frames);
  const std::vector<int16_t> halfPsg = Samples("0", "50", frames);
  ASSERT_EQ(fm.size(), mix.size());
  bool fmSounds = false, psgSounds = false;
  for (size_t i = 0; i < mix.size(); ++i) {
    ASSERT_NEAR(fm[i] + psg[i], mix[i], 1) << i;
    // The accurate loop scales the chips' own samples and rounds once, after resampling.
    ASSERT_NEAR(halfPsg[i], psg[i] / 2.0, 1) << i;
    fmSounds = fmSounds || fm[i] != 0;
    psgSounds = psgSounds || psg[i] != 0;
  }
  EXPECT_TRUE(fmSounds);
  EXPECT_TRUE(psgSounds);
}

}  // namespace
