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

// The tone cartridge's FM sine (436.1 Hz, left only) and PSG square (872.8 Hz, both sides) on a
// PAL console, frame by frame: each frame's samples (stereo pairs) and picture.
struct ToneRun {
  std::vector<std::vector<int16_t>> samples;
  std::vector<std::vector<uint16_t>> pictures;
};

// frames frames of the tone cartridge; before frame `at` (0 for before the game loads) the
// option is set to the value.
ToneRun RunTone(uint32_t frames, uint32_t at, const char* key, const char* value,
                unsigned optionsVersion = 2) {
  RetroHost h(kCore);
  h.optionsVersion = optionsVersion;
  h.SetOption("morvex_region", "pal");  // the clocks the tones' figures are for
  if (at == 0 && key) h.SetOption(key, value);
  ToneRun run;
  if (!h.Load(Cart("sound_tone"))) return run;
  for (uint32_t f = 0; f < frames; ++f) {
    if (f == at && at > 0 && key) h.SetOption(key, value);
    h.Run(1);
    run.samples.push_back(h.lastSamples);
    run.pictures.push_back(h.pixels);
  }
  return run;
}

// One side of frames [first, end), as doubles.
std::vector<double> Side(const ToneRun& run, uint32_t first, uint32_t end, int side) {
  std::vector<double> v;
  for (uint32_t f = first; f < end; ++f)
    for (size_t i = side; i < run.samples[f].size(); i += 2) v.push_back(run.samples[f][i]);
  return v;
}

// The amplitude of the sine at hz in v (sampled at 44,100 Hz), through a Hann window so that
// the loud square beside it does not spill into the bin.
double ToneAmplitude(const std::vector<double>& v, double hz) {
  double re = 0, im = 0, weight = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (v.size() - 1));
    re += w * v[i] * std::cos(2 * M_PI * hz * i / 44100.0);
    im += w * v[i] * std::sin(2 * M_PI * hz * i / 44100.0);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

// The energy of the sample-to-sample differences: the high frequencies' share of the sound.
double EdgeEnergy(const std::vector<double>& v) {
  double e = 0;
  for (size_t i = 1; i < v.size(); ++i) e += (v[i] - v[i - 1]) * (v[i] - v[i - 1]);
  return e;
}

// The FM chip and the low-pass filter, changed while the tone sounds, change the sound from the
// next frame on and never the picture, through the v2 definitions and the older variables
// alike. The YM3438 has none of the YM2612's ladder offsets, which step with every channel's
// slot and so leak the left-only sine into the right side; the filter takes the square's
// harmonics down.
TEST(LibretroSoundOptions, ChipAndFilterChangeTheSoundFromTheNextFrame) {
  constexpr uint32_t kFrames = 40, kAt = 10, kSettled = 15;  // the tone lasts 55 frames
  const double fmHz = 1083 * 16 * (7600489.0 / 144) / 2097152;
  for (unsigned version : {2u, 0u}) {
    const ToneRun base = RunTone(kFrames, kAt, nullptr, nullptr, version);
    ASSERT_EQ(base.samples.size(), kFrames) << version;
    const ToneRun chip = RunTone(kFrames, kAt, "morvex_fm_chip", "ym3438", version);
    const ToneRun filter = RunTone(kFrames, kAt, "morvex_low_pass", "enabled", version);
    for (const ToneRun* run : {&chip, &filter}) {
      ASSERT_EQ(run->samples.size(), kFrames);
      for (uint32_t f = 0; f < kFrames; ++f) {
        EXPECT_EQ(run->pictures[f], base.pictures[f]) << f;
        if (f < kAt)
          EXPECT_EQ(run->samples[f], base.samples[f]) << f;
        else
          EXPECT_NE(run->samples[f], base.samples[f]) << f;
      }
    }
    // The sine sounds the same on the left; the right side's leak of it is gone.
    const double left2612 = ToneAmplitude(Side(base, kSettled, kFrames, 0), fmHz);
    const double left3438 = ToneAmplitude(Side(chip, kSettled, kFrames, 0), fmHz);
    const double leak2612 = ToneAmplitude(Side(base, kSettled, kFrames, 1), fmHz);
    const double leak3438 = ToneAmplitude(Side(chip, kSettled, kFrames, 1), fmHz);
    EXPECT_NEAR(left3438, left2612, left2612 * 0.05);
    EXPECT_GT(leak2612, left2612 * 0.01) << "the YM2612's ladder leaks the sine";
    EXPECT_LT(leak3438, 1.0) << "the YM3438's DAC does not";
    // The filter keeps the tones and takes the edges down.
    const std::vector<double> plain = Side(base, kSettled, kFrames, 1);
    const std::vector<double> soft = Side(filter, kSettled, kFrames, 1);
    EXPECT_LT(EdgeEnergy(soft), EdgeEnergy(plain) * 0.5);
    const double psgHz = 3546894.0 / (32 * 127);
    EXPECT_GT(ToneAmplitude(soft, psgHz), ToneAmplitude(plain, psgHz) * 0.9);
  }
}

// A state saved with the YM3438 goes on bit for bit in a fresh core with the YM3438. In one set
// to the YM2612 the user's choice wins over the chip the state names: the same picture, the
// YM2612's sound.
TEST(LibretroSoundOptions, StateKeepsTheChipTheUserChose) {
  std::vector<uint8_t> state;
  std::vector<std::vector<int16_t>> expected;
  std::vector<std::vector<uint16_t>> pictures;
  auto trace = [](RetroHost& h, std::vector<std::vector<int16_t>>* samples,
                  std::vector<std::vector<uint16_t>>* frames) {
    for (int f = 0; f < 20; ++f) {
      h.Run(1);
      samples->push_back(h.lastSamples);
      frames->push_back(h.pixels);
    }
  };
  {
    RetroHost a(kCore);
    ASSERT_TRUE(a.ok()) << a.error();
    a.SetOption("morvex_fm_chip", "ym3438");
    ASSERT_TRUE(a.Load(Cart("sound_tone")));
    a.Run(12);
    state.resize(a.api().serializeSize());
    ASSERT_TRUE(a.api().serialize(state.data(), state.size()));
    trace(a, &expected, &pictures);
  }
  for (const char* chip : {"ym3438", "ym2612"}) {
    RetroHost b(kCore);
    b.SetOption("morvex_fm_chip", chip);
    ASSERT_TRUE(b.Load(Cart("sound_tone")));
    b.Run(3);
    ASSERT_TRUE(b.api().unserialize(state.data(), state.size()));
    std::vector<std::vector<int16_t>> samples;
    std::vector<std::vector<uint16_t>> frames;
    trace(b, &samples, &frames);
    EXPECT_EQ(frames, pictures) << chip;
    if (std::string(chip) == "ym3438")
      EXPECT_EQ(samples, expected);
    else
      EXPECT_NE(samples, expected);
  }
}
