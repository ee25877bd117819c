// Scenes drawn by cartridges assembled from tools/carts/scene_*.s, run on the whole machine
// (68000, bus, VDP ports, frame loop) and captured as the display receives them. Each picture is
// pinned by a golden hash and backed by hand-checked pixels, so a wrong golden cannot pass.
// The table is these cartridges' only golden store: the morvex program's own headless run of
// each is checked against it too (tools/e2e.py pins the other cartridges).
//
// Regenerating the goldens is a deliberate act: run this binary with MORVEX_PRINT_GOLDENS=1,
// check the printed pictures (the pixels below must still pass), and copy the printed hashes
// into the table. The variable only prints; it never writes a file or skips a check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "frontend/wav_writer.h"
#include "run_morvex.h"
#include "scene_goldens.h"
#include "video/capture.h"
#include "video/line_renderer.h"
#include "video/palette.h"
#include "video/pattern_row.h"
#include "video/pixel.h"

namespace {

// The scenes' palette: colour i has red level i & 7, green (i >> 3) & 7, blue 3.
DevicePixel P(int i) {
  return CramToPixel(uint16_t(((i & 7) << 1) | (((i >> 3) & 7) << 5) | 0x600));
}

// kWord: the colour is a CRAM word of the cartridge's own, not one of the scenes' palette.
enum Op { kPlain, kShadow, kHighlight, kWord };
struct Probe {
  int x, y;
  int colour;
  Op op = kPlain;
};
DevicePixel Expected(const Probe& p) {
  if (p.op == kWord) return CramToPixel(uint16_t(p.colour));
  const DevicePixel c = P(p.colour);
  return p.op == kShadow ? ShadowPixel(c) : p.op == kHighlight ? HighlightPixel(c) : c;
}

struct SceneCase {
  const char* cart;
  bool fast;
  uint64_t golden;
  int width;
  std::vector<Probe> probes;
  int height = 224;
  // The picture of frame 2 in the headless run, when it is not yet the scene (0: it is).
  uint64_t frame2 = 0;
  bool headless = true;  // also run by the morvex program in the header's region
};

void PrintTo(const SceneCase& c, std::ostream* os) {
  *os << c.cart << (c.fast ? " fast" : " accurate");
}

// The fifth frame of the cartridge, with shadow/highlight enabled and the sound chips off.
std::unique_ptr<NativeFrame> RunScene(const char* cart, bool fast) {
  CoreInit();
  CoreOptions = OptShadow | (fast ? uint32_t(OptFastRender) : 0u);
  SampleRate = 22050;
  uint16_t* image = nullptr;
  int32_t size = 0;
  const std::string path = std::string(MORVEX_CART_DIR) + "/" + cart + ".bin";
  auto frame = std::make_unique<NativeFrame>();
  if (CartLoad(path.c_str(), &image, &size) != 0) {
    ADD_FAILURE() << "cannot load " << path;
    return frame;
  }
  CoreSetCartridge(image, size);
  Machine.Misc.Pal = 0;  // the header says Europe; the scenes are checked on 262-line frames
  for (int n = 1; n <= 5; ++n) {
    if (n == 5) {
      CaptureBegin(nullptr);
      LineOutputHook = CaptureLineHook;
    }
    CoreFrame();
  }
  LineOutputHook = nullptr;
  if (fast)
    CaptureFrameBuffer(*frame);
  else
    CaptureFinish(*frame);
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
  return frame;
}

class Scene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(Scene, PictureMatchesItsPixelsAndGolden) {
  const SceneCase& c = GetParam();
  const auto frame = RunScene(c.cart, c.fast);
  EXPECT_EQ(frame->Width, c.width);
  EXPECT_EQ(frame->Height, c.height);
  for (const Probe& p : c.probes) {
    const DevicePixel got = frame->Pixels[p.y * frame->Width + p.x];
    EXPECT_EQ(got, Expected(p)) << "pixel " << p.x << "," << p.y << " colour " << p.colour;
  }
  const uint64_t hash = FrameHash(*frame);
  if (std::getenv("MORVEX_PRINT_GOLDENS"))
    std::printf("golden %s %s 0x%016llxull\n", c.cart, c.fast ? "fast" : "accurate",
                static_cast<unsigned long long>(hash));
  EXPECT_EQ(hash, c.golden) << std::hex << hash;
}

// The drawing paths for processors without the 512-bit word permutes, without the 256-bit
// shuffle, and without any byte shuffle, give the same pictures.
TEST_P(Scene, NarrowerDrawingPathsDrawTheSamePicture) {
  const SceneCase& c = GetParam();
  const char* const names[] = {"256-bit shuffle ", "128-bit shuffle ", "plain "};
  for (int path = 0; path < 3; ++path) {
    VideoKernelsSelect(VectorSet(kVectorAvx2 - path));
    const auto frame = RunScene(c.cart, c.fast);
    VideoKernelsSelect(kVectorAvx512);
    EXPECT_EQ(FrameHash(*frame), c.golden) << names[path] << std::hex << FrameHash(*frame);
  }
}

// The morvex program run headless on the cartridge as a user would, with the header's region,
// the sound on at the default rate and no shadow option: frames 30 and 60 show the scene
// pinned above, and the scenes make no sound.
class SceneHeadless : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneHeadless, TheMorvexProgramShowsTheSameScene) {
  const SceneCase& c = GetParam();
  const std::string at2 = run::TempPath("scene-2.ppm"), at30 = run::TempPath("scene-30.ppm");
  const run::Result r =
      run::Morvex(std::string("--headless --frames 60 ") + (c.fast ? "--fast " : "") +
                  "--frame-at 2 '" + at2 + "' --frame-at 30 '" + at30 + "' " + run::Cart(c.cart));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  EXPECT_EQ(run::Summary(r.out, "frame_size"), size);
  EXPECT_EQ(run::Summary(r.out, "frame_hash"), run::Hex(c.golden)) << "frame 60";
  std::string got;
  EXPECT_EQ(run::HashOfPpm(run::Slurp(at30), &got), run::Hex(c.golden)) << "frame 30";
  EXPECT_EQ(got, size);
  EXPECT_EQ(run::HashOfPpm(run::Slurp(at2), &got), run::Hex(c.frame2 ? c.frame2 : c.golden))
      << "frame 2";
  EXPECT_EQ(got, size);
  std::remove(at2.c_str());
  std::remove(at30.c_str());
  const uint64_t sampleFrames = std::stoull(run::Summary(r.out, "audio_frames"));
  // The scenes' header makes a 50 Hz machine: 60 frames of 313 lines (312 in the fast loop)
  // hold 9,657.6 (9,626.3) samples at the default 8,000 Hz.
  EXPECT_EQ(sampleFrames, c.fast ? 9626u : 9657u);
  const std::vector<int16_t> silence(2 * sampleFrames, 0);
  EXPECT_EQ(run::Summary(r.out, "audio_hash"),
            run::Hex(SampleHash(silence.data(), silence.size())));
}

// The sprite walk runs on frames the window does not draw: the overflow flag of a cartridge with
// 25 sprites on a line is set after frames run with SkipRender as after drawn ones.
TEST(SceneFlags, OverflowIsSetOnFramesNotDrawn) {
  for (const uint32_t skip : {0u, 1u}) {
    CoreInit();
    CoreOptions = OptShadow;
    SampleRate = 22050;
    uint16_t* image = nullptr;
    int32_t size = 0;
    const std::string path = std::string(MORVEX_CART_DIR) + "/scene_sprite_limit.bin";
    ASSERT_EQ(CartLoad(path.c_str(), &image, &size), 0);
    CoreSetCartridge(image, size);
    Machine.Misc.Pal = 0;
    SkipRender = skip;
    for (int n = 0; n < 3; ++n) CoreFrame();
    SkipRender = 0;
    EXPECT_TRUE(Machine.Video.Status & kStatusSpriteOverflow) << skip;
    EXPECT_FALSE(Machine.Video.Status & kStatusSpriteCollision) << skip;
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    CoreExit();
  }
}

// The ramps of scene_shadow_ramp read from its picture: the rows with operators at either
// priority equal the high tiles' row, the red field rises strictly along every row, the shadow
// ramp is half the normal one and every highlighted level lies above every normal one's half.
TEST(SceneShadowRamp, OperatorPriorityIgnoredAndRampsRise) {
  const auto frame = RunScene("scene_shadow_ramp", false);
  auto red = [&](int level, int y) {
    return (frame->Pixels[y * frame->Width + 8 * level + 3] >> 11) & 31;
  };
  for (int level = 0; level < 8; ++level) {
    EXPECT_EQ(red(level, 51), red(level, 35)) << level;  // priority-0 operator
    EXPECT_EQ(red(level, 67), red(level, 35)) << level;  // priority-1 operator
    EXPECT_EQ(red(level, 19), red(level, 35) / 2) << level;
    EXPECT_GT(red(level, 83), red(7, 19)) << level;
    if (level == 0) continue;
    for (const int y : {19, 35, 83})
      EXPECT_GT(red(level, y), red(level - 1, y)) << level << "," << y;
  }
}

// A 198-word-a-line stream into CRAM 0 with the display off draws the direct-colour bars
// standing straight: every line from the first blanking-rate one on is the same. In
// scene_direct_colour the transfer's 224 rows start in the line before line 0, so lines 0-222
// are whole and it ends early in line 223; in scene_direct_colour_line0 line 0 keeps a picture
// line's slots (its display was on when the V counter stepped to it), so it is not one of them,
// and lines 1-223 are.
TEST(SceneDirectColour, BarsStandStraight) {
  const struct {
    const char* cart;
    int first, last;
  } cases[] = {{"scene_direct_colour", 0, 222}, {"scene_direct_colour_line0", 1, 223}};
  for (const auto& c : cases) {
    const auto frame = RunScene(c.cart, false);
    const DevicePixel* first = frame->Pixels + c.first * frame->Width;
    for (int y = c.first + 1; y <= c.last; ++y) {
      const DevicePixel* line = frame->Pixels + y * frame->Width;
      ASSERT_TRUE(std::equal(first, first + frame->Width, line)) << c.cart << " line " << y;
    }
  }
}

std::string Name(const ::testing::TestParamInfo<SceneCase>& info) {
  return std::string(info.param.cart) + (info.param.fast ? "_fast" : "_accurate");
}

// Both renderers where they agree.
std::vector<SceneCase> Both(const char* cart, uint64_t accurate, uint64_t fast, int width,
                            std::vector<Probe> probes) {
  return {{cart, false, accurate, width, probes}, {cart, true, fast, width, probes}};
}

std::vector<SceneCase> Cases() {
  std::vector<SceneCase> v;
  auto add = [&](std::vector<SceneCase> more) { v.insert(v.end(), more.begin(), more.end()); };
  add(Both("scene_display_off", 0x416065147d851325ull, 0x416065147d851325ull, 320,
           {{0, 0, 43}, {319, 223, 43}, {20, 20, 43}}));
  add(Both("scene_planes", 0x307e3074f1e9339dull, 0x307e3074f1e9339dull, 320,
           {{0, 0, 18},  // plane B scrolled up by 2: line 0 shows its row 31
            {3, 2, 47},  // plane B's column 0 marker, scrolled right by 3
            {11, 2, 17},
            {4, 78, 1},  // plane A scrolled left by 4 and down by 5: row 10's strip
            {7, 78, 4},
            {16, 78, 26},  // plane B through the strip's transparent half
            {28, 95, 7},   // plane A's high block over the sprite
            {40, 90, 57},  // the sprite above the block
            {40, 100, 58},
            {64, 104, 49},
            {68, 104, 29}}));
  add(Both("scene_priority", 0x9d62363daa6b9125ull, 0x9d62363daa6b9125ull, 320,
           {{8, 33, 3},
            {24, 33, 1},
            {40, 33, 2},
            {56, 33, 2},  // sprite low, B / A high
            {72, 33, 3},
            {88, 33, 3},
            {104, 33, 3},
            {120, 33, 3},  // sprite high
            {4, 33, 3},
            {20, 33, 1},
            {36, 33, 3},
            {52, 33, 1},  // A transparent there
            {12, 33, 1},
            {124, 40, 1}}));
  add(Both("scene_plane_size", 0x7ef6dcfe753ccba5ull, 0x7ef6dcfe753ccba5ull, 320,
           {{0, 0, 3}, {4, 0, 4}, {100, 5, 1}, {319, 12, 29}, {0, 16, 0}}));
  add(Both("scene_scroll_rows", 0x9d72aa71a49a4c25ull, 0x9d72aa71a49a4c25ull, 320,
           {{0, 0, 5}, {16, 8, 5}, {15, 8, 0}, {160, 85, 5}, {296, 223, 25}}));
  add(Both("scene_sprites", 0x0278de8efe4fe249ull, 0x0278de8efe4fe249ull, 320,
           {{8, 8, 0},  // size 1 x 1: the transparent top-left pixel
            {9, 8, 1},
            {8, 48, 17},  // flipped horizontally: the transparent pixel on the right
            {15, 48, 0},
            {8, 56, 18},
            {8, 111, 0},  // flipped vertically: cell order and rows reversed
            {9, 111, 33},
            {8, 88, 35},
            {48, 48, 19},  // 2 x 2 flipped: columns swap
            {63, 48, 0},
            {206, 186, 5},  // overlapping entries: the earlier link on top
            {216, 190, 8},
            {220, 200, 10}}));
  add(Both("scene_sprite_loop", 0xd4c2cadafb469ca5ull, 0xd4c2cadafb469ca5ull, 320,
           {{30, 30, 3}, {50, 60, 4}, {90, 60, 5}, {50, 76, 0}}));
  add(Both("scene_narrow", 0x7d693b25661f4ba5ull, 0x7d693b25661f4ba5ull, 256,
           {{0, 0, 17}, {100, 24, 5}, {255, 31, 6}, {250, 100, 7}, {3, 120, 8}, {4, 120, 17}}));
  // The window takes plane A's place: its transparent pixels show plane B.
  add(Both("scene_window_left", 0xd3d0e7fad8c44b25ull, 0xd3d0e7fad8c44b25ull, 320,
           {{0, 0, 18}, {72, 0, 18}, {80, 0, 1}, {60, 60, 3}, {4, 0, 0}}));
  add(Both("scene_window_right", 0xe28794e7a9892525ull, 0xe28794e7a9892525ull, 320,
           {{160, 0, 18}, {159, 0, 1}, {168, 100, 18}}));
  add(Both("scene_window_top", 0x78ee81001af25d25ull, 0x78ee81001af25d25ull, 320,
           {{96, 39, 18}, {96, 40, 1}, {100, 39, 0}}));
  add(Both("scene_window_bottom", 0xa901dee600271725ull, 0xa901dee600271725ull, 320,
           {{96, 128, 18}, {96, 127, 1}}));
  add(Both("scene_window_high", 0x5bbc3415b927e965ull, 0x5bbc3415b927e965ull, 320,
           {{64, 64, 18}, {68, 64, 7}, {60, 60, 3}, {56, 60, 18}}));

  // The window's cells each with their own priority, in shadow/highlight mode.
  v.push_back({"scene_window_cells",
               false,
               0x9993dc118ec3df25ull,
               320,
               {{4, 20, 4},   // a low cell under plane B's high tile
                {12, 20, 2},  // a high cell over it
                {20, 20, 4},
                {76, 20, 2},
                {100, 20, 4},          // plane B beside the window
                {4, 150, 2, kShadow},  // over low tiles: the low cell shadowed
                {12, 150, 2},          // the high one normal
                {100, 150, 4, kShadow}}});

  // Where the two renderers decide differently.
  v.push_back({"scene_hint",
               false,
               0x5be552ce68b62225ull,
               320,
               // The handler taken as the V counter reaches 7 (at the end of line 6) makes its
               // writes during line 7, which the chip started with the old ones: line 8 is the
               // first to show them (one line earlier than with the count stepping at the end
               // of each line).
               {{0, 0, 28},
                {224, 3, 9},
                {0, 7, 28},
                {0, 8, 1},
                {8, 8, 9},
                {72, 79, 9},
                {80, 80, 9},
                {80, 84, 9},
                {79, 84, 10},
                {0, 223, 27},
                {216, 223, 9}}});
  // The vertical scroll written by a short handler in every horizontal interrupt: the one taken
  // as the V counter reaches n (0 first, before line 0) shows on line n, so line y shows plane
  // line 2y.
  {
    std::vector<Probe> lines;
    for (const int y : {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 222, 223})
      lines.push_back({40, y, (2 * y) % 8 + 1});
    v.push_back({"scene_hint_vscroll", false, 0x1cadba712f3e8325ull, 320, lines});
  }
  // Direct colour: a word every slot into CRAM 0, 198 a line, the display off. Each row's
  // first word (red) lands some 60 pixels into the line (where the transfer started in the line
  // before line 0, one slot after its command).
  {
    std::vector<Probe> bars;
    for (const int y : {0, 100, 222}) {
      bars.push_back({5, y, 0x0EE0, kWord});
      bars.push_back({30, y, 0x0888, kWord});
      bars.push_back({80, y, 0x000E, kWord});
      bars.push_back({130, y, 0x00E0, kWord});
      bars.push_back({180, y, 0x0E00, kWord});
      bars.push_back({225, y, 0x0EEE, kWord});
      bars.push_back({270, y, 0x0000, kWord});
      bars.push_back({310, y, 0x00EE, kWord});
    }
    // The bars' place follows the program's poll of the status, a little different each frame:
    // the headless run's frames 30 and 60 are not frame 5.
    v.push_back({"scene_direct_colour", false, 0x487941e2ca229a65ull, 320, bars, 224, 0, false});
  }
  // The same bars streamed from line 0's active part, after the display-off write: line 0 keeps
  // the picture line's slots it was set up with at its V counter step (register 1 takes effect
  // on the slots from the next line). The four VRAM words written first take eight of them, one
  // every 32 pixels from pixel 48, and the transfer's first word (red) lands at the next, pixel
  // 304 of line 0, over the last frame's grey; the line's other slots take 8 more words. From
  // line 1 on the 198 words a line put each row's first word 19 pixels before the line's first
  // pixel: red shows from pixel 0 to 28.
  {
    std::vector<Probe> bars = {{0, 0, 0x0888, kWord},
                               {303, 0, 0x0888, kWord},
                               {304, 0, 0x000E, kWord},
                               {319, 0, 0x000E, kWord}};
    for (const int y : {1, 100, 223}) {
      bars.push_back({0, y, 0x000E, kWord});
      bars.push_back({28, y, 0x000E, kWord});
      bars.push_back({29, y, 0x00E0, kWord});
      bars.push_back({100, y, 0x0E00, kWord});
      bars.push_back({150, y, 0x0EEE, kWord});
      bars.push_back({200, y, 0x0000, kWord});
      bars.push_back({250, y, 0x00EE, kWord});
      bars.push_back({300, y, 0x0E0E, kWord});
      bars.push_back({319, y, 0x0EE0, kWord});
    }
    // As above, the header's PAL frames put the poll elsewhere: frames 30 and 60 differ.
    v.push_back(
        {"scene_direct_colour_line0", false, 0x84fa236481324b25ull, 320, bars, 224, 0, false});
  }
  v.push_back({"scene_hint", true, 0x9f988e9338364d25ull, 320, {{0, 100, 9}, {8, 100, 0}}});
  v.push_back({"scene_scroll_lines",
               false,
               0xbec2b81b56bddd8cull,
               320,
               {{0, 0, 5}, {200, 100, 5}, {199, 100, 0}, {312, 200, 25}}});
  v.push_back(
      {"scene_scroll_lines", true, 0x9d72aa71a49a4c25ull, 320, {{192, 100, 5}, {200, 100, 0}}});
  v.push_back({"scene_vscroll_columns",
               false,
               0xe4d2a90dd99c75e5ull,
               320,
               {{5, 0, 1}, {21, 4, 2}, {21, 3, 1}, {4, 0, 33}, {200, 0, 45}, {300, 10, 37}}});
  v.push_back(
      {"scene_vscroll_columns", true, 0xbeac6c6983a3a965ull, 320, {{21, 4, 1}, {200, 0, 33}}});
  v.push_back({"scene_window_both",
               false,
               0x1cc27782dc1b0265ull,
               320,
               {{0, 0, 18}, {64, 0, 1}, {96, 40, 18}}});
  v.push_back({"scene_window_both", true, 0x4e0502fb03600c65ull, 320, {{0, 0, 1}, {96, 40, 18}}});
  add(Both("scene_window_wide", 0x039c8fc8df0eda65ull, 0x039c8fc8df0eda65ull, 320,
           {{0, 0, 18}, {312, 0, 18}, {4, 0, 0}}));
  add(Both("scene_window_narrow", 0x384de307025de465ull, 0x384de307025de465ull, 256,
           {{248, 0, 18}, {252, 0, 0}}));
  // The three sprites off screen count: 17 of the others are drawn (13 in 32-cell mode).
  v.push_back({"scene_sprite_limit",
               false,
               0x26fcd41ef7375525ull,
               320,
               {{0, 100, 4}, {192, 100, 5}, {204, 100, 0}, {240, 100, 0}, {252, 107, 0}}});
  v.push_back({"scene_sprite_limit",
               true,
               0x4f450a0cc16a09a5ull,
               320,
               {{0, 100, 4}, {240, 100, 9}, {252, 100, 10}}});
  v.push_back({"scene_sprite_limit_narrow",
               false,
               0x1f1fdc7441a0f525ull,
               256,
               {{144, 100, 1}, {156, 100, 0}}});
  v.push_back({"scene_sprite_limit_narrow",
               true,
               0x829d85f2a2af0065ull,
               256,
               {{192, 100, 5}, {252, 100, 10}}});
  v.push_back({"scene_sprite_mask",
               false,
               0xdac3d40087eebd25ull,
               320,
               {{20, 40, 3}, {60, 40, 0}, {100, 150, 8}}});
  v.push_back({"scene_sprite_mask",
               true,
               0x831c03a2aa976da5ull,
               320,
               {{20, 40, 3}, {60, 40, 5}, {100, 150, 8}}});
  v.push_back({"scene_shadow",
               false,
               0xbda533e1a1431225ull,
               320,
               {{0, 0, 20, kShadow},
                {80, 80, 20},
                {40, 40, 20},  // the highlight operator raises the low tiles' shadow to normal
                {40, 48, 20, kShadow},
                {100, 40, 20, kShadow},
                {80, 84, 20, kHighlight},  // and the high tiles' normal to highlight
                {80, 92, 20, kShadow},
                {160, 84, 6, kShadow},
                {200, 40, 6, kShadow},
                {200, 84, 6}}});  // a high sprite is normal
  // Sprites as the chip orders, limits and masks them, and the status flags the cartridge reads
  // back at each vertical interrupt into plane A's first cells (colour 4 + bits 6-5).
  v.push_back({"scene_sprite_order",
               false,
               0x50e2c59a4a706d35ull,
               320,
               {{0, 16, 9},    // the nearest sprite is low: plane B's high tile over it
                {8, 16, 4},    // the high sprite behind it, where the low one is not
                {100, 16, 5},  // a low sprite in front of a high one
                {200, 40, 7},  // the sprite that crosses the pixel limit: two columns kept
                {208, 47, 8},
                {216, 40, 0},
                {240, 48, 0},   // masked after the line that ran out of pixels
                {240, 49, 11},  // not after one that did not
                {20, 80, 12},
                {60, 80, 0}}});  // masked by an x = 0 sprite after one at another x
  v.push_back({"scene_sprite_collision",
               false,
               0x5e9af9e82742fd25ull,
               320,
               {{0, 0, 5},   // collision
                {16, 0, 6},  // no overflow
                {100, 50, 1},
                {104, 50, 1},
                {108, 50, 2},
                {304, 150, 3}}});
  // The status read here reports bit 5 on every read, so cells 0-1 cannot show the collision
  // flag clear; the overflow is what this scene checks.
  v.push_back({"scene_sprite_overflow",
               false,
               0x29079394c4f72d25ull,
               320,
               {{0, 0, 4},  // no collision: the status read drives bit 5 only when sprites met
                {16, 0, 7},
                {31, 7, 7},
                {107, 50, 1},
                {108, 50, 2},
                {304, 150, 3}}});
  // Each operator, low and high, over each priority combination of the planes.
  v.push_back({"scene_shadow_ops",
               false,
               0x56da2e7e2371b125ull,
               320,
               {{0, 16, 4, kShadow},  // low tiles: shadowed
                {16, 16, 4},          // a low highlight operator raises the shadow to normal
                {48, 16, 4, kShadow},
                {80, 16, 4},  // a high one too: its own priority does not count
                {112, 16, 4, kShadow},
                {0, 32, 4},   // high tiles: normal
                {16, 32, 4},  // a low operator under a high tile's pixel does nothing
                {48, 32, 4},
                {80, 32, 4, kHighlight},
                {112, 32, 4, kShadow},
                {0, 48, 4},  // a transparent high tile of plane A counts as high
                {16, 48, 4, kHighlight},
                {48, 48, 4, kShadow},
                {80, 48, 4, kHighlight},
                {112, 48, 4, kShadow},
                {0, 64, 5},  // plane A's high tiles
                {16, 64, 5},
                {48, 64, 5},
                {80, 64, 5, kHighlight},
                {112, 64, 5, kShadow}}});
  // The eight red levels shadowed, normal and highlighted: low tiles under a highlight operator
  // show normal whether the operator sprite has priority 0 or 1, as high tiles without one.
  {
    std::vector<Probe> ramp;
    for (int level = 0; level < 8; ++level) {
      const int x = 8 * level + 3, colour = 8 + level;
      ramp.push_back({x, 19, colour, kShadow});
      ramp.push_back({x, 35, colour});
      ramp.push_back({x, 51, colour});
      ramp.push_back({x, 67, colour});
      ramp.push_back({x, 83, colour, kHighlight});
    }
    v.push_back({"scene_shadow_ramp", false, 0xf8670e7a6b98ff25ull, 320, ramp});
  }
  // Taller pictures: 30-row mode, and double-resolution interlace woven from two fields.
  v.push_back({"scene_v30",
               false,
               0xd201c9076cd7e0a5ull,
               320,
               {{0, 223, 1}, {0, 224, 5}, {319, 239, 5}, {100, 232, 9}, {107, 239, 9}},
               240});
  v.push_back({"scene_interlace",
               false,
               0x5027c06410786925ull,
               320,
               {{0, 0, 2},
                {0, 1, 2},  // the other field
                {0, 7, 2},
                {0, 8, 3},
                {319, 447, 3},
                {40, 99, 2},
                {40, 100, 4},  // the sprite: 16-line cells from word 0 - 256
                {47, 107, 4},
                {40, 108, 5},
                {40, 115, 5},
                {40, 116, 2}},
               448,
               0,
               false});  // frame 2 headless, before both fields are drawn, is not pinned
  v.push_back(
      {"scene_shadow", true, 0x00114e357102d5a5ull, 320, {{0, 0, 20}, {40, 40, 62}, {80, 84, 62}}});
  // Colour changes within a line. A CRAM write reaches CRAM at the access slot that takes it
  // from the FIFO; in 40-cell mode an active line has 16 of its 18 slots over the picture, one
  // every 32 pixels from pixel 16 (slot k at 16 + 32k), a line with the display off 205, one
  // every two pixels or so. The program's writes land some 60 pixels after the H counter it
  // waited for (the wait loop's and the write's 68000 cycles), at the next slot from there; the
  // pixel there shows the written colour, and the entry has its new colour from there on.
  v.push_back({"scene_cram_dot",
               false,
               0x4b4334124d5f0b74ull,
               320,
               {{0, 99, 1},
                {207, 100, 1},
                {208, 100, 0x0EEE, kWord},  // colour 5 at slot 6: only its dot shows
                {209, 100, 1},
                {303, 100, 1},
                {304, 100, 0x000E, kWord},  // colour 1 at slot 9, red from there
                {319, 100, 0x000E, kWord},
                {0, 101, 0x000E, kWord},
                {319, 120, 0x000E, kWord},  // written in the blank: the next line whole
                {0, 121, 0x00E0, kWord},
                // Display off: colour 5 shows only as a dot on the background, which turns
                // green where colour 0 is written. Register 1 was written after the V counter
                // stepped to line 150, so the line keeps a picture line's slots (6 and 9 take
                // the writes); line 151 is the first with every slot free.
                {207, 150, 0},
                {208, 150, 0x0E00, kWord},
                {209, 150, 0},
                {303, 150, 0},
                {304, 150, 0x00E0, kWord},
                {0, 151, 0x00E0, kWord},
                // The burst: the words its slots take on line 130, at slots 0-6, show as dots
                // (the access slots ran on into the line before the frame loop reached it).
                {0, 130, 0x00E0, kWord},
                {16, 130, 0x0EEE, kWord},
                {17, 130, 0x00E0, kWord},
                {48, 130, 0x0EEE, kWord},
                {208, 130, 0x0EEE, kWord},
                {209, 130, 0x00E0, kWord},
                {240, 130, 0x00E0, kWord},
                {0, 131, 0x00E0, kWord}},
               224,
               0,
               false});  // the dots sit where NTSC line timing puts them; the header runs it PAL
  // A 68000-to-CRAM transfer started at H counter 0x20 of line 120: one colour a slot, from
  // slot 4 on. Colours 4-6 only show as their dots; plane B's colour 7 turns blue at slot 7.
  v.push_back({"scene_cram_dma",
               false,
               0xfcb2a4688fc18e95ull,
               320,
               {{143, 120, 7},
                {144, 120, 0x0EEE, kWord},
                {145, 120, 7},
                {176, 120, 0x000E, kWord},
                {177, 120, 7},
                {208, 120, 0x00E0, kWord},
                {239, 120, 7},
                {240, 120, 0x0E00, kWord},
                {319, 120, 0x0E00, kWord},
                {0, 119, 7},
                {0, 121, 0x0E00, kWord}}});
  // Frame 2 of the headless run, in the accurate renderer: the scripts' VRAM writes are still
  // arriving while it draws the frame line by line, so these scenes show part-built; the fast
  // renderer draws the frame whole at its end, when they are complete.
  const std::pair<const char*, uint64_t> frame2[] = {
      {"scene_hint", 0xb506288297bf11a5ull},
      {"scene_hint_vscroll", 0xf663f3fb51e8e725ull},
      {"scene_window_both", 0x5af59dbcc7679f1dull},
      {"scene_window_bottom", 0xb78df50d9811e1c5ull},
      {"scene_window_high", 0xea1d57cac255c3ddull},
      {"scene_window_left", 0x7c82256957ee5ed5ull},
      {"scene_window_narrow", 0x945bb5c8bef4c325ull},
      {"scene_window_right", 0x7e149cfe234feb45ull},
      {"scene_window_top", 0x512b195cd48d27c5ull},
      {"scene_window_wide", 0x41cfb602ca5b771dull},
  };
  for (SceneCase& c : v) {
    for (const auto& [cart, hash] : frame2) {
      if (!c.fast && std::string(c.cart) == cart) c.frame2 = hash;
    }
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, Scene, ::testing::ValuesIn(Cases()), Name);

}  // namespace

uint64_t SceneGolden(const char* cart, bool fast) {
  for (const SceneCase& c : Cases()) {
    if (c.fast == fast && std::string(c.cart) == cart) return c.golden;
  }
  return 0;
}

namespace {

std::vector<SceneCase> HeadlessCases() {
  std::vector<SceneCase> v;
  for (const SceneCase& c : Cases()) {
    if (c.headless) v.push_back(c);
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Cartridges, SceneHeadless, ::testing::ValuesIn(HeadlessCases()), Name);

}  // namespace
