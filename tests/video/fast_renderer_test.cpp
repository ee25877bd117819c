// The fast frame renderer on scenes written straight into the VDP state, and the differential
// check against the line renderer on scenes where both must agree.
#include "video/fast_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "scene.h"

using namespace scene;

namespace {

class FastRenderer : public RendererTest<RenderFast> {};

TEST_F(FastRenderer, BackgroundAndTheHandedOverLines) {
  reg[7] = 0x21;
  reg[1] = 0x04;  // display off: background only, whatever the planes hold
  Solid(1, 3);
  FillTable(kNameA, 64, 32, Tile(1));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(2, 1));
  EXPECT_EQ(Px(319, 223), Pal(2, 1));
  // The line handed to a writer sits at byte 656 * line + 5264 of the buffer.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(FrameBuffer);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FrameBufferLine(5, true)), bytes + 656 * 5 + 5264);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FrameBufferLine(5, false)), bytes + 656 * 5 + 5200);

  // 32-cell mode: 32 black pixels, the 256-pixel picture, 32 black pixels.
  reg[12] = 0x00;
  Render();
  EXPECT_EQ(frame->Width, 256);
  for (int y : {0, 100, 223}) {
    const DevicePixel* line = FrameBufferLine(y, false);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(line[i], 0) << y << " " << i;
    for (int i = 32; i < 288; ++i) ASSERT_EQ(line[i], Pal(2, 1)) << y << " " << i;
  }
}

TEST_F(FastRenderer, FineVerticalScrollDrawsAnExtraRow) {
  // Rows r of plane B hold colour 1 + r % 15; vs = 3 puts row 0's top three lines in the margin
  // and 29 rows in all.
  reg[16] = 0;
  for (int r = 0; r < 32; ++r) {
    Solid(1 + r, 1 + r % 15);
    for (int c = 0; c < 32; ++c) Put(kNameB, 32, r, c, Tile(1 + r));
  }
  Machine.Vsram[1] = 3;
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(0, 4), Pal(0, 1));
  EXPECT_EQ(Px(0, 5), Pal(0, 2));
  EXPECT_EQ(Px(0, 223), Pal(0, 1 + 28 % 15));
  EXPECT_EQ(FrameBuffer[(8 - 3) * kFrameRowPixels + 8], Pal(0, 1));  // line -3
  EXPECT_EQ(PriorityCellList[kPlaneB][0], 5u);
}

TEST_F(FastRenderer, LineScrollMovesInStepsOfCellRows) {
  // Line scroll of 8 * line: the fast renderer takes, per cell row, the line of its top edge.
  Pattern(1, {"10000000", "10000000", "10000000", "10000000", "10000000", "10000000", "10000000",
              "10000000"});
  for (int r = 0; r < 32; ++r) Put(kNameA, 64, r, 0, Tile(1));
  reg[11] = 3;
  for (int y = 0; y < 224; ++y) Machine.Vram[kHScroll + 2 * y] = uint16_t(y);
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(0, 7), Pal(0, 1));
  EXPECT_EQ(Px(8, 8), Pal(0, 1));
  EXPECT_EQ(Px(8, 15), Pal(0, 1));
  EXPECT_EQ(Px(160, 160), Pal(0, 1));
  // With a vertical scroll of 2 the row tops are lines 6, 14, ...: their values are used.
  Machine.Vsram[0] = 2;
  Render();
  EXPECT_EQ(Px(0, 5), Pal(0, 1));
  EXPECT_EQ(Px(6, 6), Pal(0, 1));
  EXPECT_EQ(Px(14, 14), Pal(0, 1));
}

// Window decisions, made once for the frame: plane A colour 1, window colour 2.
struct FastWindowCase {
  uint8_t reg12, reg17, reg18;
  int x, y;
  int colour;
};
class FastWindow : public FastRenderer, public ::testing::WithParamInterface<FastWindowCase> {};

TEST_P(FastWindow, Placement) {
  const FastWindowCase& c = GetParam();
  WindowScene(c.reg12, c.reg17, c.reg18);
  Render();
  EXPECT_EQ(Px(c.x, c.y), Pal(0, c.colour));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastWindow,
    ::testing::Values(FastWindowCase{0x81, 0x00, 0x00, 0, 0, 1},
                      FastWindowCase{0x81, 0x00, 0x80, 319, 223, 2},  // whole screen
                      FastWindowCase{0x81, 0x04, 0x85, 10, 0, 1},     // vertical split wins
                      FastWindowCase{0x81, 0x04, 0x85, 10, 39, 1},
                      FastWindowCase{0x81, 0x04, 0x85, 319, 40, 2},
                      FastWindowCase{0x81, 0x00, 0x05, 319, 39, 2},  // above row 5
                      FastWindowCase{0x81, 0x00, 0x05, 0, 40, 1},
                      FastWindowCase{0x81, 0x00, 0x1C, 0, 223, 2},   // V >= 28: whole
                      FastWindowCase{0x81, 0x00, 0x9C, 0, 223, 1},   // below, V >= 28: none
                      FastWindowCase{0x81, 0x80, 0x00, 0, 0, 2},     // right, H = 0: whole
                      FastWindowCase{0x81, 0x85, 0x00, 79, 100, 1},  // right of column 10
                      FastWindowCase{0x81, 0x85, 0x00, 80, 100, 2},
                      FastWindowCase{0x81, 0x94, 0x00, 319, 100, 1},  // right, H = 20: none
                      FastWindowCase{0x81, 0x05, 0x00, 79, 100, 2},   // left of column 10
                      FastWindowCase{0x81, 0x05, 0x00, 80, 100, 1},
                      FastWindowCase{0x81, 0x1F, 0x00, 319, 100, 2},    // left, H = 31: whole
                      FastWindowCase{0x00, 0x10, 0x00, 255, 100, 2},    // 32-cell left H = 16
                      FastWindowCase{0x00, 0x90, 0x00, 255, 100, 1}));  // 32-cell right H = 16

TEST_F(FastRenderer, LeftWindowPlaneAStartsAtItsFirstColumn) {
  // Left window of H = 5: plane A fills columns 10-39 from name-table column
  // ((-hs) >> 3) + 10 on; with hs = -16 that is column 12.
  for (int c = 0; c < 64; ++c) {
    Solid(1 + c, 1 + c % 14);
    Put(kNameA, 64, 0, c, Tile(1 + c));
  }
  Solid(100, 15);
  FillTable(kWindow, 64, 32, Tile(100));
  reg[17] = 0x05;
  Machine.Vram[kHScroll] = uint16_t(-16);
  Render();
  EXPECT_EQ(Px(79, 0), Pal(0, 15));
  EXPECT_EQ(Px(80, 0), Pal(0, 1 + 12 % 14));
  EXPECT_EQ(Px(319, 0), Pal(0, 1 + 41 % 14));
}

TEST_F(FastRenderer, PriorityCellsAreDrawnAfterLowSprites) {
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 3);
  Put(kNameB, 64, 0, 0, Tile(1, 0, true));
  Put(kNameA, 64, 0, 1, Tile(2, 0, true));
  Sprite(0, 0, 0, 3, 1, 1, Tile(3));
  Solid(4, 3);
  Solid(5, 3);
  Sprite(1, 16, 0, 1, 1, 0, Tile(4, 1, true));
  Put(kNameA, 64, 0, 2, Tile(2, 0, true));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(8, 0), Pal(0, 2));
  EXPECT_EQ(Px(16, 0), Pal(1, 3));  // high sprite over plane A high
  EXPECT_EQ(Px(16, 8), Machine.HighPal[0]);
}

TEST_F(FastRenderer, MaskingSpritesCutTheBandAtItsEdges) {
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 2);
  // Entry 0: x = 0 over lines 0-15 removes lines 0-16 from the band.
  Sprite(0, -128, 0, 1, 2, 1, Tile(1));
  Sprite(1, 100, 8, 1, 2, 2, Tile(2));  // lines 8-23 still touch the band: drawn whole
  Sprite(2, 200, 0, 1, 2, 3, Tile(2));  // lines 0-15: outside the band
  Sprite(3, 50, 100, 1, 1, 0, Tile(1));
  Render();
  EXPECT_EQ(Px(100, 8), Pal(0, 2));
  EXPECT_EQ(Px(100, 23), Pal(0, 2));
  EXPECT_EQ(Px(200, 0), Machine.HighPal[0]);
  EXPECT_EQ(Px(50, 100), Pal(0, 1));
  // A mask in the middle of the band only becomes pending: later sprites are drawn.
  Sprite(0, -128, 100, 1, 1, 1, Tile(1));
  Sprite(2, 200, 100, 1, 1, 3, Tile(2));
  Render();
  EXPECT_EQ(Px(200, 100), Pal(0, 2));
  // An x = 1 has no special meaning here, and there is no per-line limit.
  Reset();
  Solid(1, 1);
  for (int i = 0; i < 30; ++i) Sprite(i, 10 * i, 0, 1, 1, i + 1, Tile(1));
  Sprite(30, 1 - 128, 0, 1, 1, 0, Tile(1));
  Render();
  EXPECT_EQ(Px(290, 0), Pal(0, 1));
}

TEST_F(FastRenderer, WindowPassFollowsTheTopLeftCell) {
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 3);
  FillTable(kNameA, 64, 32, Tile(1));
  FillTable(kWindow, 64, 32, Tile(2));
  Put(kWindow, 64, 0, 0, Tile(2, 0, true));  // top-left high: the whole window is high
  reg[17] = 0x02;
  Sprite(0, 8, 8, 1, 1, 0, Tile(3));
  Render();
  EXPECT_EQ(Px(8, 8), Pal(0, 2));
  Put(kWindow, 64, 0, 0, Tile(2));
  Render();
  EXPECT_EQ(Px(8, 8), Pal(0, 3));
}

// --- differential ----------------------------------------------------------------------

// Scenes the two renderers draw alike: random patterns and name tables, whole-screen or
// cell-row scroll with whole-cell vertical scroll, one window split with opaque cells of one
// priority, and a short chain of sprites of one priority without masking or overflow.
struct DiffCase {
  uint32_t seed;
  uint8_t reg12;
  uint8_t reg16;
  int windowKind;  // 0 none, 1 left, 2 right, 3 above, 4 below, 5 whole
};

void BuildScene(const DiffCase& c) {
  std::mt19937 rng(c.seed);
  auto rnd = [&](uint32_t n) { return uint32_t(rng() % n); };
  Reset();
  uint8_t* reg = Machine.Video.Reg;
  reg[12] = c.reg12;
  reg[16] = c.reg16;
  reg[7] = uint8_t(rnd(64));
  const bool wide = c.reg12 & 1;
  // Patterns 1-63 random; 64-79 fully opaque for the window.
  for (uint32_t p = 1; p < 64; ++p)
    for (int i = 0; i < 16; ++i) Machine.Vram[16 * p + i] = uint16_t(rng() & (rnd(3) ? 0xFFFF : 0));
  for (uint32_t p = 64; p < 80; ++p)
    for (int i = 0; i < 16; ++i) Machine.Vram[16 * p + i] = uint16_t(0x1111 * (1 + rnd(15)));
  for (int i = 0; i < 64; ++i) Machine.HighPal[i] = uint16_t(rng() | 1);

  const bool windowLow = rnd(2);
  const bool planeAHigh = c.windowKind == 0 || !windowLow;
  for (uint32_t i = 0; i < 4096; ++i) {
    const uint16_t b = uint16_t(rnd(64) | rnd(4) << 13 | rnd(4) << 11 | (rnd(4) == 0) << 15);
    Machine.Vram[kNameB + i] = b;
    uint16_t a = uint16_t(rnd(64) | rnd(4) << 13 | rnd(4) << 11);
    if (planeAHigh && rnd(4) == 0) a |= 0x8000;
    Machine.Vram[kNameA + i] = a;
  }
  for (uint32_t i = 0; i < 64 * 32; ++i)
    Machine.Vram[kWindow + i] =
        uint16_t((64 + rnd(16)) | rnd(4) << 13 | rnd(4) << 11 | (windowLow ? 0 : 0x8000));

  const bool rowScroll = rnd(2);
  reg[11] = rowScroll ? 2 : 0;
  Machine.Vsram[0] = uint16_t(8 * rnd(128));
  Machine.Vsram[1] = uint16_t(rowScroll ? 8 * rnd(128) : rnd(1024));
  if (!rowScroll && c.windowKind < 3) Machine.Vsram[0] = uint16_t(rnd(1024));
  for (int y = 0; y < 224; ++y) {
    Machine.Vram[kHScroll + 2 * y] = uint16_t(rng());
    Machine.Vram[kHScroll + 2 * y + 1] = uint16_t(rng());
  }

  const int half = wide ? 20 : 16;
  switch (c.windowKind) {
    case 1:
      reg[17] = uint8_t(1 + rnd(half - 1));
      break;
    case 2:
      reg[17] = uint8_t(0x80 | (1 + rnd(half - 1)));
      break;
    case 3:
      reg[18] = uint8_t(1 + rnd(27));
      break;
    case 4:
      reg[18] = uint8_t(0x80 | (1 + rnd(27)));
      break;
    case 5:
      reg[18] = 0x80;
      break;
  }

  // Up to 12 sprites in a chain, x never 0, in the visible range, all of one priority (the line
  // renderer orders sprites by link alone, the fast one puts high ones over low ones) and 32
  // cells wide at most between them (the line renderer's pixel limit).
  const uint32_t count = 1 + rnd(12);
  const bool spritesHigh = rnd(3) == 0;
  for (uint32_t n = 0, cells = 0; n < count; ++n) {
    const int w = 1 + int(rnd(cells + 4 + (count - n - 1) <= 32 ? 4 : 1)), h = 1 + int(rnd(4));
    cells += uint32_t(w);
    const uint16_t attr =
        uint16_t((1 + rnd(63 - w * h)) | rnd(4) << 13 | rnd(4) << 11 | spritesHigh << 15);
    Sprite(n, int(rnd(wide ? 340 : 276)) - 24, int(rnd(260)) - 24, w, h, n + 1 < count ? n + 1 : 0,
           attr);
  }
}

class Differential : public ::testing::TestWithParam<DiffCase> {};

TEST_P(Differential, BothRenderersAgree) {
  BuildScene(GetParam());
  auto accurate = std::make_unique<NativeFrame>();
  auto fast = std::make_unique<NativeFrame>();
  RenderAccurate(*accurate);
  RenderFast(*fast);
  ASSERT_EQ(accurate->Width, fast->Width);
  int diffs = 0;
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < accurate->Width; ++x)
      if (At(*accurate, x, y) != At(*fast, x, y) && diffs++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(diffs, 0);
  EXPECT_EQ(FrameHash(*accurate), FrameHash(*fast));
}

std::vector<DiffCase> DiffCases() {
  std::vector<DiffCase> cases;
  const uint8_t sizes[] = {0x00, 0x01, 0x10, 0x03, 0x11, 0x30};
  uint32_t seed = 1;
  for (uint8_t reg12 : {uint8_t(0x81), uint8_t(0x00)})
    for (int kind = 0; kind < 6; ++kind)
      for (int i = 0; i < 3; ++i) cases.push_back({seed, reg12, sizes[seed % 6], kind}), ++seed;
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Differential, ::testing::ValuesIn(DiffCases()));

}  // namespace
