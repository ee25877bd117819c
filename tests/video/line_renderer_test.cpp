// The accurate line renderer on scenes written straight into VRAM, CRAM, VSRAM and the
// registers, checked pixel by pixel.
#include "video/line_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/speed_ups.h"
#include "scene.h"

using namespace scene;

namespace {

class LineRenderer : public RendererTest<RenderAccurate> {};

// Records the lines handed over and returns a chosen skip count for one line.
std::vector<int32_t> Handed;
int32_t SkipAt = -1, SkipCount = 0;
int32_t RecordingHook(int32_t line, const DevicePixel*) {
  Handed.push_back(line);
  return line == SkipAt ? SkipCount : 0;
}

TEST_F(LineRenderer, DisplayOffShowsBackgroundOnly) {
  reg[7] = 0x25;
  Solid(1, 3);
  FillTable(kNameA, 64, 32, Tile(1));
  reg[1] = 0x04;  // display disabled
  Render();
  EXPECT_EQ(frame->Width, 320);
  for (int x : {0, 100, 319}) EXPECT_EQ(Px(x, 0), Pal(2, 5));
  EXPECT_EQ(Px(160, 223), Pal(2, 5));
}

TEST_F(LineRenderer, NarrowModeHandsOverBlackBands) {
  reg[12] = 0x00;  // 32-cell
  reg[7] = 0x01;
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  RenderLine(0);
  LineOutputHook = nullptr;
  const DevicePixel* line = RenderLineBuffer.At(-32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(line[i], 0) << i;
  for (int i = 32; i < 288; ++i) ASSERT_EQ(line[i], Pal(0, 1)) << i;
  for (int i = 288; i < 320; ++i) EXPECT_EQ(line[i], 0) << i;
  NativeFrame& f = *frame;
  CaptureFinish(f);
  EXPECT_EQ(f.Width, 256);
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(255, 0), Pal(0, 1));
}

// Horizontal scroll: plane B column c holds a pattern of colour c + 1 so each column is visible.
struct ScrollCase {
  uint16_t hs;
  int x;
  int column;  // name-table column expected at x
};
class HorizontalScroll : public LineRenderer, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(HorizontalScroll, ShowsTheScrolledColumn) {
  for (int c = 0; c < 32; ++c) {
    Solid(1 + c, 1 + (c % 15));
    Put(kNameB, 32, 0, c, Tile(1 + c));
  }
  reg[16] = 0;  // 32 x 32
  Machine.Vram[kHScroll + 1] = GetParam().hs;
  Render();
  EXPECT_EQ(Px(GetParam().x, 0), Pal(0, 1 + GetParam().column % 15));
}

INSTANTIATE_TEST_SUITE_P(Cases, HorizontalScroll,
                         ::testing::Values(ScrollCase{0, 0, 0}, ScrollCase{0, 319, 7},
                                           ScrollCase{1, 0, 31}, ScrollCase{1, 1, 0},
                                           ScrollCase{8, 7, 31}, ScrollCase{8, 8, 0},
                                           ScrollCase{0xFFF8, 0, 1},  // -8: one column left
                                           ScrollCase{256, 0, 0}));   // whole plane wraps

// The four horizontal scroll modes: per line the table holds 100 + line.
struct ModeCase {
  uint8_t reg11;
  int line;
  int tableLine;  // whose value is used
};
class ScrollMode : public LineRenderer, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ScrollMode, UsesTheRightTableEntry) {
  // Only plane A column 0 is drawn: a one-pixel mark at its left edge on lines 0-15.
  Pattern(1, {"10000000", "10000000", "10000000", "10000000", "10000000", "10000000", "10000000",
              "10000000"});
  Put(kNameA, 64, 0, 0, Tile(1));
  Put(kNameA, 64, 1, 0, Tile(1));
  for (int y = 0; y < 224; ++y) Machine.Vram[kHScroll + 2 * y] = uint16_t(8 * (y % 38) + 8);
  reg[11] = GetParam().reg11;
  Render();
  // The value for table line t puts the mark at x = 8 * (t % 38) + 8 and nowhere else.
  const int x = 8 * (GetParam().tableLine % 38) + 8;
  for (int px = 0; px < 320; ++px) EXPECT_EQ(Px(px, GetParam().line) == Pal(0, 1), px == x) << px;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollMode,
                         ::testing::Values(ModeCase{0, 13, 0}, ModeCase{1, 13, 0},
                                           ModeCase{2, 8, 8}, ModeCase{2, 15, 8},
                                           ModeCase{2, 13, 8}, ModeCase{3, 13, 13},
                                           ModeCase{3, 9, 9}));

TEST_F(LineRenderer, VerticalScrollWholeAndPerColumn) {
  // Plane B rows r hold colour 1 + r % 15.
  reg[16] = 0;
  for (int r = 0; r < 32; ++r) {
    Solid(1 + r, 1 + r % 15);
    for (int c = 0; c < 32; ++c) Put(kNameB, 32, r, c, Tile(1 + r));
  }
  Machine.Vsram[1] = 16;  // plane B, whole screen: line 0 shows row 2
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 3));
  EXPECT_EQ(Px(300, 7), Pal(0, 3));
  EXPECT_EQ(Px(0, 8), Pal(0, 4));

  // Per 2-cell column: VSRAM[2i + 1] for plane B; column pair 1 scrolls by 8.
  reg[11] = 4;
  Machine.Vsram[1] = 0;
  Machine.Vsram[3] = 8;
  Machine.Vsram[5] = 255;  // wraps in a 256-line plane: line 0 shows row 31
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(15, 0), Pal(0, 1));
  EXPECT_EQ(Px(16, 0), Pal(0, 2));
  EXPECT_EQ(Px(31, 0), Pal(0, 2));
  EXPECT_EQ(Px(32, 0), Pal(0, 1 + 31 % 15));
  EXPECT_EQ(Px(32, 1), Pal(0, 1));

  // With a fine horizontal scroll the tile cut by the left edge takes VSRAM[1].
  Machine.Vram[kHScroll + 1] = 4;  // columns shift right by 4
  Machine.Vsram[1] = 8;
  Machine.Vsram[3] = 0;
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 2));   // cut tile: VSRAM[1]
  EXPECT_EQ(Px(4, 0), Pal(0, 2));   // screen tile 0 uses VSRAM[1] too
  EXPECT_EQ(Px(20, 0), Pal(0, 1));  // screen tile 2 uses VSRAM[3]
}

TEST_F(LineRenderer, PlaneSizesWrapTheNameTable) {
  struct Case {
    uint8_t reg16;
    int cols, rows;
  };
  for (const Case& c : {Case{0x00, 32, 32}, Case{0x01, 64, 32}, Case{0x02, 64, 32},
                        Case{0x10, 32, 64}, Case{0x03, 128, 32}, Case{0x30, 32, 128}}) {
    SCOPED_TRACE(c.reg16);
    Reset();
    reg[16] = c.reg16;
    Solid(1, 1);
    Solid(2, 2);
    FillTable(kNameB, c.cols, c.rows, Tile(1));
    Put(kNameB, c.cols, 0, 0, Tile(2));                      // only cell (0, 0) is colour 2
    Machine.Vram[kHScroll + 1] = uint16_t(8 * c.cols + 16);  // whole plane + 2 columns
    Machine.Vsram[1] = uint16_t(8 * c.rows);                 // whole plane height
    Render();
    EXPECT_EQ(Px(16, 0), Pal(0, 2));
    EXPECT_EQ(Px(8, 0), Pal(0, 1));
    EXPECT_EQ(Px(16, 8), Pal(0, 1));
  }
}

TEST_F(LineRenderer, PatternFlipsAndTransparency) {
  Pattern(1, {"12345670", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
              "0000000F"});
  Solid(2, 9);
  FillTable(kNameB, 64, 32, Tile(2, 1));
  Put(kNameA, 64, 0, 0, Tile(1, 2));
  Put(kNameA, 64, 0, 1, Tile(1, 2, false, true));
  Put(kNameA, 64, 0, 2, Tile(1, 2, false, false, true));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(2, 1));
  EXPECT_EQ(Px(6, 0), Pal(2, 7));
  EXPECT_EQ(Px(7, 0), Pal(1, 9));  // colour 0: plane B shows through
  EXPECT_EQ(Px(8, 0), Pal(1, 9));  // flipped: colour 0 first
  EXPECT_EQ(Px(9, 0), Pal(2, 7));
  EXPECT_EQ(Px(15, 0), Pal(2, 1));
  EXPECT_EQ(Px(23, 0), Pal(2, 15));  // vertically flipped: row 7 on line 0
  EXPECT_EQ(Px(23, 7), Pal(1, 9));
  EXPECT_EQ(Px(16, 7), Pal(2, 1));
}

// A plane's tiles blank on a line, one entry repeated or several, vertically flipped or not,
// show what lies under them, and in shadow/highlight mode give their priority; a single tile
// with a pixel on the line keeps the whole run drawn. The same frame with the blank runs filled
// at once and drawn tile by tile.
TEST_F(LineRenderer, BlankTilesOnALineShowWhatLiesUnder) {
  Pattern(1, {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
              "3000000C"});
  Pattern(2, {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
              "00000000"});
  Solid(3, 5);
  reg[7] = 0x16;  // background: line 1, colour 6
  // Plane B: row 0 of cells patterns 1 and 2 mixed (line 7 has pixels, lines 0-6 none), row 1
  // one blank entry throughout, row 2 blank but for the last column's solid tile.
  for (uint32_t c = 0; c < 64; ++c) {
    Put(kNameB, 64, 0, c, Tile(c % 3 ? 1 : 2, 2));
    Put(kNameB, 64, 1, c, Tile(2, 2));
    Put(kNameB, 64, 2, c, Tile(c == 39 ? 3 : 2, 2));
  }
  // Plane A: row 0 pattern 1 flipped vertically (its pixels on line 0), elsewhere blank.
  for (uint32_t c = 0; c < 64; ++c) Put(kNameA, 64, 0, c, Tile(1, 3, false, false, c >= 20));
  auto frameWith = [&](uint64_t speedUps) {
    SpeedUps = speedUps;
    Render();
    SpeedUps = ~uint64_t{0};
    std::vector<DevicePixel> pixels(frame->Pixels, frame->Pixels + 320 * 224);
    return pixels;
  };
  const std::vector<DevicePixel> filled = frameWith(0xFFFFFFFFu);
  const std::vector<DevicePixel> drawn = frameWith(~SpeedBlankPlaneRuns);
  EXPECT_TRUE(filled == drawn);
  EXPECT_EQ(Px(0, 3), Pal(1, 6));      // both planes blank: the background
  EXPECT_EQ(Px(319, 12), Pal(1, 6));
  EXPECT_EQ(Px(160, 0), Pal(3, 3));    // plane A's flipped tiles on line 0
  EXPECT_EQ(Px(167, 0), Pal(3, 12));
  EXPECT_EQ(Px(161, 0), Pal(1, 6));
  EXPECT_EQ(Px(159, 0), Pal(1, 6));    // and its unflipped ones blank there
  EXPECT_EQ(Px(8, 7), Pal(3, 3));      // line 7: plane A's unflipped tiles
  EXPECT_EQ(Px(1, 7), Pal(1, 6));
  EXPECT_EQ(Px(160, 7), Pal(2, 3));    // plane B where plane A's flipped ones are blank
  EXPECT_EQ(Px(167, 7), Pal(2, 12));
  EXPECT_EQ(Px(168, 7), Pal(1, 6));
  EXPECT_EQ(Px(315, 20), Pal(2, 5));   // row 2: the last column's tile
  EXPECT_EQ(Px(311, 20), Pal(1, 6));
  // Shadow/highlight mode: a blank run's tiles still give their priority. Row 1 of plane B
  // high, so its lines show the background at normal intensity, the other lines shadowed.
  CoreOptions |= OptShadow;
  reg[12] = 0x89;
  for (uint32_t c = 0; c < 64; ++c) Put(kNameB, 64, 1, c, Tile(2, 2, true));
  const std::vector<DevicePixel> shadedFilled = frameWith(0xFFFFFFFFu);
  const std::vector<DevicePixel> shadedDrawn = frameWith(~SpeedBlankPlaneRuns);
  EXPECT_TRUE(shadedFilled == shadedDrawn);
  EXPECT_EQ(Px(0, 10), Pal(1, 6));
  EXPECT_EQ(Px(319, 10), Pal(1, 6));
  EXPECT_EQ(Px(0, 3), ShadowPixel(Pal(1, 6)));
  EXPECT_EQ(Px(0, 20), ShadowPixel(Pal(1, 6)));
}

TEST_F(LineRenderer, LayersStackInPriorityOrder) {
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 3);
  Solid(4, 4);
  Put(kNameA, 64, 0, 0, Tile(1));           // cell 0: A low under a low sprite
  Put(kNameA, 64, 0, 1, Tile(1));           // cell 1: A low, B high, low sprite
  Put(kNameB, 64, 0, 1, Tile(2, 0, true));  // cell 2: the low sprite alone
  Put(kNameA, 64, 0, 3, Tile(1, 0, true));  // cell 3: A high over a low sprite
  Put(kNameB, 64, 0, 4, Tile(2, 0, true));  // cell 4: B high over a low sprite
  Put(kNameA, 64, 0, 5, Tile(1));           // cell 5: a high sprite over A low and B high
  Put(kNameB, 64, 0, 5, Tile(2, 0, true));
  for (int i = 10; i < 15; ++i) Solid(i, i < 13 ? 3 : 4);
  Sprite(0, 0, 0, 3, 1, 1, Tile(10));
  Sprite(1, 24, 0, 2, 1, 2, Tile(13, 1));
  Sprite(2, 40, 0, 1, 1, 0, Tile(4, 2, true));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 3));
  EXPECT_EQ(Px(8, 0), Pal(0, 2));
  EXPECT_EQ(Px(16, 0), Pal(0, 3));
  EXPECT_EQ(Px(24, 0), Pal(0, 1));
  EXPECT_EQ(Px(32, 0), Pal(0, 2));
  EXPECT_EQ(Px(40, 0), Pal(2, 4));
  EXPECT_EQ(Px(20, 1), Pal(0, 3));
  EXPECT_EQ(Px(48, 0), Machine.HighPal[0]);
}

// Link order decides between sprites: the nearest opaque pixel is the sprite pixel, and only
// then its priority ranks it against the planes, so a low sprite under a high plane tile hides
// a high sprite behind it.
TEST_F(LineRenderer, LinkOrderDecidesBetweenSpritesPriorityAgainstPlanes) {
  Solid(1, 1), Solid(2, 1);
  for (int p = 3; p <= 5; ++p) Solid(p, 2);
  Solid(6, 4);
  Solid(7, 5);
  Put(kNameB, 64, 0, 1, Tile(6, 0, true));
  Put(kNameB, 64, 0, 3, Tile(6, 0, true));
  Sprite(0, 0, 0, 2, 1, 1, Tile(1));           // nearest: low, cells 0-1
  Sprite(1, 0, 0, 3, 1, 2, Tile(3, 0, true));  // behind it: high, cells 0-2
  Sprite(2, 24, 0, 1, 1, 0, Tile(7));          // low, under plane B's high tile
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));   // the low sprite over the high one
  EXPECT_EQ(Px(8, 0), Pal(0, 4));   // the plane's high tile over both
  EXPECT_EQ(Px(16, 0), Pal(0, 2));  // the high sprite alone
  EXPECT_EQ(Px(24, 0), Pal(0, 4));
  EXPECT_EQ(Px(32, 0), Machine.HighPal[0]);
}

// Window placements: plane A colour 1, window colour 2; check the pixel at x on line y.
struct WindowCase {
  uint8_t reg12, reg17, reg18;
  int line;
  int x;
  int colour;  // 1 plane A, 2 window
};
class Window : public LineRenderer, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Window, Placement) {
  const WindowCase& c = GetParam();
  WindowScene(c.reg12, c.reg17, c.reg18);
  Render();
  EXPECT_EQ(Px(c.x, c.line), Pal(0, c.colour));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(
        WindowCase{0x81, 0x00, 0x00, 10, 0, 1},    // no window
        WindowCase{0x81, 0x00, 0x05, 39, 300, 2},  // above line 40: whole line
        WindowCase{0x81, 0x00, 0x05, 40, 0, 1},
        WindowCase{0x81, 0x00, 0x85, 40, 0, 2},  // below line 40
        WindowCase{0x81, 0x00, 0x85, 39, 0, 1},
        WindowCase{0x81, 0x84, 0x00, 0, 63, 1},  // right of column 4 (64 px)
        WindowCase{0x81, 0x84, 0x00, 0, 64, 2}, WindowCase{0x81, 0x84, 0x00, 0, 319, 2},
        WindowCase{0x81, 0x04, 0x00, 0, 63, 2},  // left of column 4
        WindowCase{0x81, 0x04, 0x00, 0, 64, 1},
        WindowCase{0x81, 0x94, 0x00, 0, 319, 1},   // right, H = 20: none
        WindowCase{0x00, 0x90, 0x00, 0, 255, 1},   // 32-cell right, H = 16: none
        WindowCase{0x81, 0x1F, 0x00, 10, 319, 2},  // left, H = 31: whole line
        WindowCase{0x00, 0x1F, 0x00, 10, 255, 2},  // 32-cell left, H = 31: whole line
        WindowCase{0x81, 0x04, 0x85, 0, 100, 1},   // both: line renderer uses register 17
        WindowCase{0x81, 0x04, 0x85, 0, 10, 2}, WindowCase{0x81, 0x04, 0x85, 40, 100, 2}));

TEST_F(LineRenderer, WideLeftWindowStaysInsideTheLine) {
  // Register 17 = 31 asks for 62 cells of window; every window cell and mark must land inside
  // the line buffer (the sanitizer build catches any store past it).
  CoreOptions |= OptShadow;
  reg[12] = 0x89;
  Solid(2, 2);
  FillTable(kWindow, 64, 32, Tile(2, 0, true));
  for (uint8_t h = 20; h < 32; ++h) {
    reg[17] = h;
    Render();
    EXPECT_EQ(Px(319, 100), Pal(0, 2)) << int(h);
    EXPECT_EQ(Px(0, 100), Pal(0, 2)) << int(h);
  }
}

// Each window cell takes its own priority bit, as plane A's do: a low sprite covers the low
// cells and not the high ones, whichever comes first in the span.
TEST_F(LineRenderer, WindowCellsEachTakeTheirPriority) {
  Solid(1, 1);
  Solid(3, 3);
  Pattern(2, {"20000000", "20000000", "20000000", "20000000", "20000000", "20000000", "20000000",
              "20000000"});
  FillTable(kNameA, 64, 32, Tile(1));
  reg[17] = 0x02;  // left window of 4 cells
  Put(kWindow, 64, 0, 0, Tile(2, 0, true));
  Put(kWindow, 64, 0, 1, Tile(2, 0, false));
  Solid(4, 3);
  Sprite(0, 0, 0, 2, 1, 0, Tile(3));  // low sprite under both cells
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 2));            // the high cell over the sprite
  EXPECT_EQ(Px(1, 0), Pal(0, 3));            // its transparent pixel shows the sprite
  EXPECT_EQ(Px(8, 0), Pal(0, 3));            // the low cell under it
  EXPECT_EQ(Px(17, 0), Machine.HighPal[0]);  // the window hides plane A: the background shows
  Put(kWindow, 64, 0, 0, Tile(2, 0, false));
  Put(kWindow, 64, 0, 1, Tile(2, 0, true));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 3));
  EXPECT_EQ(Px(8, 0), Pal(0, 2));
}

TEST_F(LineRenderer, SpriteCellsSizesAndFlips) {
  // A 3 x 2 sprite: cell of column j, row r is pattern 1 + 2j + r, colour 1 + 2j + r.
  for (int i = 0; i < 6; ++i) Solid(1 + i, 1 + i);
  struct Case {
    bool hf, vf;
    int x, y, colour;
  };
  for (const Case& c :
       {Case{false, false, 0, 0, 1}, Case{false, false, 0, 8, 2}, Case{false, false, 16, 8, 6},
        Case{true, false, 0, 0, 5}, Case{true, false, 23, 8, 2}, Case{false, true, 0, 0, 2},
        Case{true, true, 0, 15, 5}}) {
    Sprite(0, 100, 50, 3, 2, 0, Tile(1, 0, false, c.hf, c.vf));
    Render();
    EXPECT_EQ(Px(100 + c.x, 50 + c.y), Pal(0, c.colour)) << c.hf << c.vf << c.x << c.y;
  }
  // Every size: the sprite covers 8w x 8h pixels exactly.
  for (int w = 1; w <= 4; ++w)
    for (int h = 1; h <= 4; ++h) {
      Reset();
      for (int i = 0; i < 16; ++i) Solid(1 + i, 1);
      Sprite(0, 40, 40, w, h, 0, Tile(1));
      Render();
      EXPECT_EQ(Px(40 + 8 * w - 1, 40 + 8 * h - 1), Pal(0, 1)) << w << h;
      EXPECT_NE(Px(40 + 8 * w, 40), Pal(0, 1)) << w << h;
      EXPECT_NE(Px(40, 40 + 8 * h), Pal(0, 1)) << w << h;
    }
}

TEST_F(LineRenderer, EarlierLinkIsOnTopAndColumnsClipWhole) {
  Solid(1, 1);
  Solid(2, 2);
  Sprite(0, 10, 0, 1, 1, 1, Tile(1));
  Sprite(1, 14, 0, 1, 1, 0, Tile(2));
  // A 4-wide sprite with its left edge at -20: columns 0-1 skipped, column 2 at -4..3.
  Pattern(3, {"33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333",
              "33333333"});
  Pattern(4, {"44444444", "44444444", "44444444", "44444444", "44444444", "44444444", "44444444",
              "44444444"});
  for (int i = 5; i <= 8; ++i) Solid(i, 5);
  Sprite(1, 14, 0, 1, 1, 2, Tile(2));
  Sprite(2, -20, 20, 4, 1, 0, Tile(5));
  Solid(7, 3);  // column 2
  Solid(8, 4);  // column 3
  Render();
  EXPECT_EQ(Px(10, 0), Pal(0, 1));
  EXPECT_EQ(Px(17, 0), Pal(0, 1));  // sprite 0 above sprite 1
  EXPECT_EQ(Px(18, 0), Pal(0, 2));
  EXPECT_EQ(Px(0, 20), Pal(0, 3));
  EXPECT_EQ(Px(3, 20), Pal(0, 3));
  EXPECT_EQ(Px(4, 20), Pal(0, 4));
  EXPECT_EQ(Px(11, 20), Pal(0, 4));
}

// Per-line limits: 20 sprites and 320 sprite pixels on a line in 40-cell mode, 16 and 256 in
// 32-cell mode, counted whatever the sprites' positions; more sets the overflow flag.
TEST_F(LineRenderer, SpriteLimitsPerLine) {
  for (bool wide : {true, false}) {
    Reset();
    reg[12] = wide ? 0x81 : 0x00;
    const int most = wide ? 20 : 16;
    Solid(1, 1);
    Sprite(0, -40, 0, 1, 1, 1, Tile(1));  // off screen: counts all the same
    for (int i = 1; i <= most; ++i) Sprite(i, 10 * i, 0, 1, 1, i + 1, Tile(1));
    Machine.Vram[kSprites + 4 * most + 1] &= 0xFF00;  // last link 0
    Render();
    EXPECT_EQ(Px(10 * (most - 1), 0), Pal(0, 1)) << wide;
    EXPECT_NE(Px(10 * most + 2, 0), Pal(0, 1)) << wide;
    EXPECT_EQ(Px(10 * most + 2, 8), Machine.HighPal[0]) << wide;
    EXPECT_TRUE(Machine.Video.Status & kStatusSpriteOverflow) << wide;
    Machine.Video.Status = 0;
    Machine.Vram[kSprites + 4 * (most - 1) + 1] &= 0xFF00;  // exactly the limit
    Render();
    EXPECT_FALSE(Machine.Video.Status & kStatusSpriteOverflow) << wide;
  }
}

// Pixels: off-screen sprites (x = 1) of the given widths, then a 4-cell sprite at 40, all on
// lines 0-7; the sprite that crosses the limit keeps its whole columns within it. On line 8, the
// line after one that ran out, a first sprite at x = 0 masks the one after it.
TEST_F(LineRenderer, SpritePixelLimitCutsAndMasksTheNextLine) {
  struct Case {
    bool wide;
    std::vector<int> before;  // widths in cells
    int shownCells;           // of the sprite at 40
  };
  const std::vector<int> seven(7, 4), nine(9, 4);
  for (const Case& c : {Case{false, seven, 4}, Case{false, {4, 4, 4, 4, 4, 4, 4, 2}, 2},
                        Case{false, {4, 4, 4, 4, 4, 4, 4, 4}, 0}, Case{true, nine, 4},
                        Case{true, {4, 4, 4, 4, 4, 4, 4, 4, 4, 3}, 1}}) {
    Reset();
    reg[12] = c.wide ? 0x81 : 0x00;
    for (int p = 1; p <= 4; ++p) Solid(p, 1);
    Solid(5, 2);
    const int n = int(c.before.size());
    for (int i = 0; i < n; ++i) Sprite(i, -127, 0, c.before[i], 1, i + 1, Tile(1));
    Sprite(n, 40, 0, 4, 1, n + 1, Tile(1));
    Sprite(n + 1, -128, 8, 1, 1, n + 2, Tile(5));  // x = 0, first on lines 8-15
    Sprite(n + 2, 60, 8, 1, 1, 0, Tile(5));
    Render();
    const std::string what = std::to_string(n) + (c.wide ? " wide" : " narrow");
    for (int cell = 0; cell < 4; ++cell)
      EXPECT_EQ(Px(40 + 8 * cell, 0) == Pal(0, 1), cell < c.shownCells) << what << " " << cell;
    const bool ranOut = c.shownCells < 4;
    EXPECT_EQ(bool(Machine.Video.Status & kStatusSpriteOverflow), ranOut) << what;
    EXPECT_EQ(Px(60, 8) == Pal(0, 2), !ranOut) << what;
    EXPECT_EQ(Px(60, 9), Pal(0, 2)) << what;  // line 8 did not run out
  }
}

// A sprite at x = 0 hides the sprites after it on its lines if one at another x came before it
// on the line; first on its line, or after other x = 0 sprites only, it hides nothing.
TEST_F(LineRenderer, SpriteMasking) {
  Solid(1, 1);
  for (int p = 2; p < 6; ++p) Solid(p, 2);
  Sprite(0, 10, 0, 1, 1, 1, Tile(1));    // lines 0-7, x != 0
  Sprite(1, -128, 0, 1, 4, 2, Tile(2));  // x = 0 on lines 0-31
  Sprite(2, 40, 0, 1, 4, 0, Tile(2));    // after it on lines 0-31
  Render();
  EXPECT_EQ(Px(10, 0), Pal(0, 1));           // found before the mask: drawn
  EXPECT_EQ(Px(40, 0), Machine.HighPal[0]);  // after it on a line with an earlier x != 0
  EXPECT_EQ(Px(40, 8), Pal(0, 2));           // the x = 0 sprite first on its line
  Sprite(0, -128, 0, 1, 1, 1, Tile(1));      // two x = 0 sprites first: no masking either
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 2));
  EXPECT_FALSE(Machine.Video.Status & kStatusSpriteOverflow);
}

TEST_F(LineRenderer, LinkLoopsEndTheWalk) {
  Solid(1, 1);
  Solid(2, 2);
  // Entries 1 and 2 link to each other, both on lines 100-107: every line's walk finds them
  // over and over until the 20-sprite limit, lines without them end after 80 visited entries.
  Sprite(0, 0, -100, 1, 1, 1, Tile(1));
  Sprite(1, 10, 100, 1, 1, 2, Tile(1));
  Sprite(2, 30, 100, 1, 1, 1, Tile(2));
  Render();
  EXPECT_EQ(Px(10, 100), Pal(0, 1));
  EXPECT_EQ(Px(30, 107), Pal(0, 2));
  EXPECT_EQ(Px(10, 99), Machine.HighPal[0]);
}

// Sprite table words changed between two lines of a frame, written straight into VRAM as a
// DMA or a state load would leave them, show from the next line on; so does a moved table.
TEST_F(LineRenderer, SpriteTableChangesShowOnTheNextLine) {
  for (uint32_t p = 1; p <= 4; ++p) Solid(p, 1), Solid(p + 4, 2);
  Sprite(0, 10, 0, 1, 4, 1, Tile(1));
  Sprite(1, 40, 0, 1, 4, 0, Tile(5));
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  for (int32_t y = 0; y < 224; ++y) {
    if (y == 8) Machine.Vram[kSprites + 4 + 3] = uint16_t(60 + 128);  // entry 1 moves right
    if (y == 16) Machine.Vram[kSprites + 1] = 0x0300;  // entry 0 no longer links to entry 1
    if (y == 24) reg[5] = 0x50;  // a table at 0xA000 with nothing on these lines
    RenderLine(y);
  }
  LineOutputHook = nullptr;
  CaptureFinish(*frame);
  EXPECT_EQ(Px(40, 7), Pal(0, 2));
  EXPECT_EQ(Px(40, 8), Machine.HighPal[0]);
  EXPECT_EQ(Px(60, 8), Pal(0, 2));
  EXPECT_EQ(Px(60, 16), Machine.HighPal[0]);
  EXPECT_EQ(Px(10, 23), Pal(0, 1));
  EXPECT_EQ(Px(10, 24), Machine.HighPal[0]);
}

// With the sprite table left as it is, what else a line's sprites depend on still shows: the
// patterns, interlace, the screen width (16 or 20 sprites a line) and the last line's pixel
// overflow.
TEST_F(LineRenderer, AnUnchangedSpriteTableFollowsPatternsInterlaceWidthAndLatch) {
  Solid(1, 1), Solid(2, 1);
  Solid(18, 4);
  // Entry 0 (x = 0, first on lines 8-15) masks the entries after it there only after a line
  // that ran out of pixels; entries 1-17 are on lines 0-15.
  Sprite(0, -128, 8, 1, 1, 1, Tile(1));
  for (uint32_t i = 1; i <= 17; ++i) Sprite(i, 10 * int(i), 0, 1, 2, i + 1, Tile(1));
  Machine.Vram[kSprites + 4 * 17 + 1] &= 0xFF00;  // last link 0
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 1));
  EXPECT_EQ(Px(170, 0), Pal(0, 1));
  EXPECT_EQ(Px(40, 8), Pal(0, 1));
  Solid(1, 3), Solid(2, 3);  // the patterns, not the table
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 3));
  // Interlace without double resolution draws sprites as without it.
  reg[12] = 0x83;
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 3));
  reg[12] = 0x00;  // 32 cells: the 17th sprite of line 0 is over the limit
  Render();
  EXPECT_EQ(Px(160, 0), Pal(0, 3));
  EXPECT_EQ(Px(170, 0), Machine.HighPal[0]);
  reg[12] = 0x81;
  Render();
  EXPECT_EQ(Px(170, 0), Pal(0, 3));

  // Line 8 alone, with the overflow as the line before (or a state load) left it: the sprite's
  // pixels as the frame shows them, or the background.
  const DevicePixel drawn = Px(40, 8);
  const DevicePixel back = Machine.HighPal[0];
  ASSERT_NE(drawn, back);
  static DevicePixel at40;
  LineOutputHook = [](int32_t, const DevicePixel* out) {
    at40 = out[40];
    return int32_t(0);
  };
  for (uint8_t overflow : {0, 1, 0}) {
    SpriteDotOverflow = overflow;
    RenderLine(8);
    EXPECT_EQ(at40, overflow ? back : drawn) << int(overflow);
    EXPECT_EQ(SpriteDotOverflow, 0);  // line 8's sprites fit
  }
  LineOutputHook = nullptr;
}

// A sprite table whose reachable entries run past the end of VRAM wraps to its start.
TEST_F(LineRenderer, SpriteTableWrapsAtTheEndOfVram) {
  reg[12] = 0x00;  // 32-cell mode: register 5 bit 0 counts, the table sits at 0xFE00
  reg[5] = 0x7F;
  Solid(1, 1);
  uint16_t* first = &Machine.Vram[0x7F00];
  first[0] = 128 + 5, first[1] = 127, first[2] = Tile(1), first[3] = 128 + 20;
  uint16_t* last = &Machine.Vram[(0x7F00 + 4 * 127) & 0x7FFF];  // word 0x00FC
  last[0] = 128 + 5, last[1] = 0, last[2] = Tile(1), last[3] = 128 + 50;
  Render();
  EXPECT_EQ(Px(20, 5), Pal(0, 1));
  EXPECT_EQ(Px(50, 5), Pal(0, 1));
  EXPECT_EQ(Px(50, 4), Machine.HighPal[0]);
}

// Shadow/highlight, one pixel at a time: plane B (colour 1, or transparent), plane A (none, a
// transparent or opaque colour 2 tile) and up to two sprites at cell 0 of line 0.
struct ShadeCase {
  bool bHigh, bOpaque;
  int a;       // 0 none, 1 transparent high, 2 opaque high, 3 opaque low
  int sprite;  // 0 none, or palette line * 16 + colour of the nearest sprite
  bool spriteHigh;
  int behind;  // 0 none, or the colour of a high sprite behind it (line 0)
  int shows;   // -1 the background, or palette line * 16 + colour
  int op;      // 0 normal, 1 shadow, 2 highlight
};
class Shading : public LineRenderer, public ::testing::WithParamInterface<ShadeCase> {};

TEST_P(Shading, PixelAndIntensity) {
  const ShadeCase& c = GetParam();
  CoreOptions |= OptShadow;
  reg[12] = 0x89;
  for (int v = 1; v < 16; ++v) Solid(v, v);
  Put(kNameB, 64, 0, 0, Tile(c.bOpaque ? 1 : 0, 0, c.bHigh));
  if (c.a) Put(kNameA, 64, 0, 0, Tile(c.a == 1 ? 0 : 2, 0, c.a != 3));
  if (c.sprite) Sprite(0, 0, 0, 1, 1, 1, Tile(c.sprite & 15, c.sprite >> 4, c.spriteHigh));
  if (c.behind) Sprite(1, 0, 0, 1, 1, 0, Tile(c.behind, 0, true));
  Render();
  const DevicePixel base = c.shows < 0 ? Machine.HighPal[0] : Machine.HighPal[c.shows];
  const DevicePixel want = c.op == 1 ? ShadowPixel(base) : c.op == 2 ? HighlightPixel(base) : base;
  EXPECT_EQ(Px(0, 0), want);
  EXPECT_EQ(Px(4, 7), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shading,
    ::testing::Values(
        ShadeCase{false, true, 0, 0, false, 0, 1, 1},    // low tiles: shadowed
        ShadeCase{true, true, 0, 0, false, 0, 1, 0},     // a high tile: normal
        ShadeCase{false, true, 1, 0, false, 0, 1, 0},    // a transparent high tile counts
        ShadeCase{false, false, 0, 0, false, 0, -1, 1},  // the background follows the tiles
        ShadeCase{true, false, 0, 0, false, 0, -1, 0},
        ShadeCase{false, true, 0, 0x3E, false, 0, 1, 0},  // highlight operator over shadow
        ShadeCase{true, true, 0, 0x3E, true, 0, 1, 2},    // over normal: highlighted
        ShadeCase{true, true, 0, 0x3E, false, 0, 1, 0},   // a low one under a high tile: hidden
        // The operator's own priority does not count: the planes' shadow, raised, is normal.
        ShadeCase{false, true, 0, 0x3E, true, 0, 1, 0},
        ShadeCase{false, false, 0, 0x3E, true, 0, -1, 0},
        ShadeCase{false, true, 0, 0x3F, false, 0, 1, 1},  // shadow operator
        ShadeCase{true, true, 0, 0x3F, true, 0, 1, 1},
        ShadeCase{false, false, 0, 0x3E, false, 0, -1, 0},  // operators on the background
        ShadeCase{true, false, 0, 0x3F, false, 0, -1, 1},   // high transparent tiles, low operator
        ShadeCase{false, true, 2, 0x3F, false, 0, 2, 0},    // a high plane pixel hides the operator
        ShadeCase{false, true, 3, 0x3E, false, 0, 2, 0},    // a low one does not
        ShadeCase{false, true, 0, 0x3F, false, 5, 1, 1},  // operators show the planes, not sprites
        ShadeCase{false, true, 0, 3, false, 0, 3, 1},     // a low sprite takes the planes' shadow
        ShadeCase{true, false, 0, 3, false, 0, 3, 0},
        ShadeCase{false, true, 0, 3, true, 0, 3, 0},     // a high sprite is normal
        ShadeCase{true, true, 0, 3, false, 0, 1, 0},     // under a high tile: hidden
        ShadeCase{false, true, 0, 14, false, 0, 14, 0},  // colour 14 of lines 0-2 is never dark
        ShadeCase{false, true, 0, 0x2E, false, 0, 0x2E, 0},
        ShadeCase{false, true, 0, 0x3D, false, 0, 0x3D, 1}));

// Without the option the register bit does nothing.
TEST_F(LineRenderer, ShadowOptionOffDrawsPlainly) {
  reg[12] = 0x89;
  Solid(1, 1);
  FillTable(kNameB, 64, 32, Tile(1));
  Sprite(0, 16, 0, 1, 1, 0, Tile(15, 3));
  CoreOptions &= ~OptShadow;
  Solid(15, 15);
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
  EXPECT_EQ(Px(16, 0), Pal(3, 15));
}

// Interlace without double resolution (register 12 bits 2-1 = 01) changes nothing of the
// sprites: the walk and the drawing both take word 0 as the top line and 8-line cells.
TEST_F(LineRenderer, InterlaceSpriteRows) {
  reg[12] = 0x83;
  Solid(1, 5);
  Solid(2, 6);
  Sprite(0, 40, 100, 1, 2, 0, Tile(1));
  Render();
  EXPECT_EQ(Px(40, 100), Pal(0, 5));
  EXPECT_EQ(Px(40, 108), Pal(0, 6));
  EXPECT_EQ(Px(40, 99), Machine.HighPal[0]);
  EXPECT_EQ(Px(40, 116), Machine.HighPal[0]);
}

// The status flags: two opaque sprite pixels met (collision), more sprites on a line than it
// takes (overflow); the same on frames not drawn (SkipRender) and lines left out (SkipLines).
TEST_F(LineRenderer, SpriteFlagsOnDrawnAndUndrawnLines) {
  struct Case {
    bool overlap, transparentOverlap, many;
    int way;  // 0 drawn, 1 SkipRender, 2 every line left out by the hook
  };
  for (const Case& c :
       {Case{false, false, false, 0}, Case{true, false, false, 0}, Case{false, true, false, 0},
        Case{false, false, true, 0}, Case{true, false, true, 1}, Case{false, true, false, 1},
        Case{true, false, true, 2}, Case{false, false, false, 2}}) {
    Reset();
    Solid(1, 1);
    Pattern(2, {"10000000", "10000000", "10000000", "10000000", "10000000", "10000000", "10000000",
                "10000000"});
    // Sprite 0 at 100 on lines 50-57; sprite 1 over it (opaque, or only where it is not).
    Sprite(0, 100, 50, 1, 1, 1, Tile(c.transparentOverlap ? 2 : 1));
    Sprite(1, c.overlap || c.transparentOverlap ? 101 : 108, 50, 1, 1, 2, Tile(2));
    // Sprites 2-22 on lines 150-157, off screen: 21 on a line with `many`.
    const int last = c.many ? 22 : 2;
    for (int i = 2; i <= last; ++i) Sprite(i, -100, 150, 1, 1, i < last ? i + 1 : 0, Tile(1));
    Machine.Video.Status = 0;
    SkipRender = c.way == 1;
    LineOutputHook = [](int32_t, const DevicePixel*) { return int32_t(300); };
    SkipLines = c.way == 2 ? 300 : 0;
    if (c.way == 0) LineOutputHook = nullptr;
    for (int32_t y = 0; y < 224; ++y) RenderLine(y);
    SkipRender = 0;
    SkipLines = 0;
    LineOutputHook = nullptr;
    const std::string what = std::to_string(c.overlap) + std::to_string(c.transparentOverlap) +
                             std::to_string(c.many) + " way " + std::to_string(c.way);
    EXPECT_EQ(bool(Machine.Video.Status & kStatusSpriteCollision), c.overlap) << what;
    EXPECT_EQ(bool(Machine.Video.Status & kStatusSpriteOverflow), c.many) << what;
    EXPECT_EQ(Machine.Video.Status & ~(kStatusSpriteCollision | kStatusSpriteOverflow), 0u);
  }
}

// CRAM writes while line 0 is on screen, as the VDP's ports report them (before the write lands):
// the old colour left of the beam, the written colour at it, the new one after; the other lines
// keep the palette as it is at their time.
TEST_F(LineRenderer, CramWritesWithinALine) {
  struct Write {
    int32_t pixel;
    uint32_t index;
    uint16_t word;
  };
  struct Case {
    uint8_t reg1, reg12;
    bool shadow;
    std::vector<Write> writes;
    std::vector<std::pair<int, int>> expect;  // x, which colour: -1 old, k after write k
  };
  const uint16_t red = 0x000E, green = 0x00E0, blue = 0x0E00;
  const std::vector<Case> cases = {
      // Plane B in entry 17 over the line: one write at 100.
      {0x44, 0x81, false, {{100, 17, red}}, {{0, -1}, {99, -1}, {100, 0}, {101, 0}, {319, 0}}},
      // Two writes to it, and one to an entry the line does not show: only its dot.
      {0x44,
       0x81,
       false,
       {{50, 17, red}, {120, 40, green}, {200, 17, blue}},
       {{49, -1}, {50, 0}, {119, 0}, {120, 1}, {121, 0}, {200, 2}, {250, 2}}},
      // The display off: the background (entry 0) changes.
      {0x04, 0x81, false, {{10, 0, red}}, {{9, -1}, {10, 0}, {300, 0}}},
      // Before the active part (no dot, the new colour from the start) and after it (the line
      // keeps the old colour).
      {0x44, 0x81, false, {{-5, 17, red}, {400, 17, green}}, {{0, 0}, {319, 0}}},
      // 32-cell mode.
      {0x44, 0x00, false, {{255, 17, red}}, {{254, -1}, {255, 0}}},
      // Shadow/highlight: plane B's low tiles stay shadowed in the new colour; the dot is not.
      {0x44, 0x89, true, {{100, 17, red}}, {{99, -2}, {100, 0}, {101, 3}}},
  };
  for (const Case& c : cases) {
    Reset();
    reg[1] = c.reg1;
    reg[12] = c.reg12;
    if (c.shadow) CoreOptions |= OptShadow;
    Solid(1, 1);
    FillTable(kNameB, 64, 32, Tile(1, 1));  // entry 17
    const std::vector<DevicePixel> old(Machine.HighPal, Machine.HighPal + 64);
    CaptureBegin(nullptr);
    LineOutputHook = CaptureLineHook;
    std::vector<DevicePixel> written;
    for (const Write& w : c.writes) {
      RenderCramWrite(w.pixel, w.index);
      Machine.Cram[w.index] = w.word;
      Machine.HighPal[w.index] = CramToPixel(w.word);
      written.push_back(CramToPixel(w.word));
    }
    for (int32_t y = 0; y < 224; ++y) RenderLine(y);
    LineOutputHook = nullptr;
    CaptureFinish(*frame);
    const uint32_t shown = c.reg1 & 0x40 ? 17 : 0;
    for (const auto& [x, k] : c.expect) {
      DevicePixel want = k == -1 ? old[shown] : k == -2 ? ShadowPixel(old[shown]) : 0;
      if (k >= 0 && k < 3) want = written[k];
      if (k == 3) want = ShadowPixel(written[0]);
      EXPECT_EQ(Px(x, 0), want) << "x " << x << " reg12 " << int(c.reg12);
    }
    const DevicePixel after = Machine.HighPal[shown];
    EXPECT_EQ(Px(0, 1),
              c.shadow ? ShadowPixel(after) : after);  // the next line: no dot, new colour
  }
}

// The timed loop's way: each line held from the start of its active part to its end, the CRAM
// writes told with the line and pixel the beam is on. Writes on line 0 while it is held (or on
// line 1 before its turn, when the access slots ran ahead of the loop) change the colour from
// their pixel; writes after the active part leave the held line as it was and reach the next
// line whole; writes on lines further on, or on a line not drawn, have no pixel.
TEST_F(LineRenderer, HeldLinesTakeTheWritesMadeWhileOnScreen) {
  struct Write {
    int32_t line, pixel;
    uint16_t word;
  };
  struct Case {
    const char* what;
    uint8_t reg12;
    std::vector<Write> writes;      // all to entry 17, while line 0 is held
    std::vector<int> line0, line1;  // at x = 0, 59, 60, 61, 255, 319: -1 old, k after write k
    bool skipLine0 = false;
    bool handedOver = false;  // the writes come after line 0's hand-over, before line 1's start
  };
  const uint16_t red = 0x000E, green = 0x00E0;
  const int32_t xs[] = {0, 59, 60, 61, 255, 319};
  const std::vector<Case> cases = {
      {"mid-line", 0x81, {{0, 60, red}}, {-1, -1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"after the active part",
       0x81,
       {{0, 330, red}},
       {-1, -1, -1, -1, -1, -1},
       {0, 0, 0, 0, 0, 0}},
      {"two in the blank",
       0x81,
       {{0, 330, red}, {0, 340, green}},
       {-1, -1, -1, -1, -1, -1},
       {1, 1, 1, 1, 1, 1}},
      {"mid-line, then in the blank",
       0x81,
       {{0, 60, red}, {0, 330, green}},
       {-1, -1, 0, 0, 0, 0},
       {1, 1, 1, 1, 1, 1}},
      {"the next line's, early",
       0x81,
       {{1, 60, red}},
       {-1, -1, -1, -1, -1, -1},
       {-1, -1, 0, 0, 0, 0}},
      {"32-cell mode: after pixel 255",
       0x00,
       {{0, 256, red}},
       {-1, -1, -1, -1, -1, -1},
       {0, 0, 0, 0, 0, 0}},
      {"two lines on", 0x81, {{2, 60, red}}, {-1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0}},
      {"a line not drawn", 0x81, {{0, 60, red}}, {}, {0, 0, 0, 0, 0, 0}, true},
      // Between lines: the access slots ran ahead into line 1, its active part or past it; a
      // write on line 0 after its hand-over was in its blank.
      {"line 1's, nothing held",
       0x81,
       {{1, 60, red}},
       {-1, -1, -1, -1, -1, -1},
       {-1, -1, 0, 0, 0, 0},
       false,
       true},
      {"past line 1's active part",
       0x81,
       {{1, 330, red}},
       {-1, -1, -1, -1, -1, -1},
       {-1, -1, -1, -1, -1, -1},
       false,
       true},
      {"line 0's blank",
       0x81,
       {{0, 330, red}},
       {-1, -1, -1, -1, -1, -1},
       {0, 0, 0, 0, 0, 0},
       false,
       true},
  };
  for (const Case& c : cases) {
    Reset();
    reg[12] = c.reg12;
    Solid(1, 1);
    FillTable(kNameB, 64, 32, Tile(1, 1));  // entry 17
    const DevicePixel old = Machine.HighPal[17];
    std::vector<DevicePixel> written;
    CaptureBegin(nullptr);
    LineOutputHook = CaptureLineHook;
    RenderDeferLines = true;
    SkipLines = c.skipLine0 ? 1 : 0;
    for (int32_t y = 0; y < 224; ++y) {
      RenderLine(y);
      if (y == 0 && c.handedOver) RenderFlushLine();
      for (const Write& w : c.writes) {
        if (y != 0) break;
        RenderCramWriteAt(w.line, w.pixel, 17);
        Machine.Cram[17] = w.word;
        Machine.HighPal[17] = CramToPixel(w.word);
        written.push_back(Machine.HighPal[17]);
      }
      RenderFlushLine();
    }
    RenderDeferLines = false;
    LineOutputHook = nullptr;
    CaptureFinish(*frame);
    const int32_t width = c.reg12 & 1 ? 320 : 256;
    for (int32_t line = 0; line < 2; ++line) {
      const std::vector<int>& want = line ? c.line1 : c.line0;
      for (size_t k = 0; k < want.size(); ++k) {
        if (xs[k] >= width) continue;
        EXPECT_EQ(Px(xs[k], line), want[k] < 0 ? old : written[size_t(want[k])])
            << c.what << ": x " << xs[k] << " line " << line;
      }
    }
  }
}

// A line not drawn drops the writes made while it was on screen.
TEST_F(LineRenderer, CramWritesOfALineNotDrawnAreDropped) {
  Solid(1, 1);
  FillTable(kNameB, 64, 32, Tile(1, 1));
  RenderCramWrite(100, 17);
  Machine.HighPal[17] = CramToPixel(0x000E);
  SkipRender = 1;
  RenderLine(0);
  SkipRender = 0;
  Render();
  EXPECT_EQ(Px(100, 0), Machine.HighPal[17]);
  EXPECT_EQ(Px(0, 0), Machine.HighPal[17]);
}

// Double-resolution interlace: each field line y is picture line 2y + the odd field, plane
// cells are 16 lines of 64-byte patterns (here patterns 2 and 3 of 32 bytes make pattern 1),
// and the line is handed to the display at y.
TEST_F(LineRenderer, DoubleResolutionFieldsAndCells) {
  reg[12] = 0x87;
  Solid(2, 2), Solid(3, 3);
  FillTable(kNameB, 64, 32, Tile(1));
  static int32_t handed[2][224];
  for (int field = 0; field < 2; ++field) {
    Machine.Video.Status = field ? 0x10 : 0;
    static int32_t* at;
    at = handed[field];
    LineOutputHook = [](int32_t line, const DevicePixel* out) {
      at[line] = HandedPictureLine << 16 | (out[0] == Pal(0, 2) ? 2 : out[0] == Pal(0, 3) ? 3 : 0);
      return int32_t(0);
    };
    for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  }
  LineOutputHook = nullptr;
  for (int field = 0; field < 2; ++field)
    for (int32_t y : {0, 3, 4, 7, 8, 223}) {
      const int32_t picture = 2 * y + field;
      EXPECT_EQ(handed[field][y] >> 16, picture) << field << " " << y;
      EXPECT_EQ(handed[field][y] & 0xFFFF, (picture & 15) < 8 ? 2 : 3) << field << " " << y;
    }

  // The window over the whole screen (above field line 248): its rows of 16 picture lines,
  // row 1 of pattern 2 (the 32-byte patterns 4 and 5).
  Solid(4, 4), Solid(5, 5);
  reg[18] = 0x1F;
  FillTable(kWindow, 64, 1, Tile(1));
  FillTable(kWindow + 64, 64, 1, Tile(2));
  struct Probe {
    int field, y, colour;
  };
  for (const Probe& p : {Probe{0, 0, 2}, Probe{1, 3, 2}, Probe{0, 4, 3}, Probe{1, 7, 3},
                         Probe{0, 8, 4}, Probe{1, 11, 4}, Probe{0, 12, 5}, Probe{1, 15, 5}}) {
    Machine.Video.Status = p.field ? 0x10 : 0;
    static DevicePixel first;
    LineOutputHook = [](int32_t, const DevicePixel* out) {
      first = out[100];
      return int32_t(0);
    };
    RenderLine(p.y);
    LineOutputHook = nullptr;
    EXPECT_EQ(first, Pal(0, p.colour)) << p.field << " " << p.y;
  }
}

// A taller picture reaches the display scaled to fit its 224 lines: every display line is
// handed over at least once, none outside 0-223, each with the picture line it shows.
TEST_F(LineRenderer, TallerPicturesScaleToTheDisplaysLines) {
  for (const uint8_t reg12 : {uint8_t(0x81), uint8_t(0x87)}) {
    Reset();
    reg[1] = 0x4C;  // 30 rows: 240 field lines
    reg[12] = reg12;
    static std::vector<std::pair<int32_t, int32_t>> calls;
    calls.clear();
    LineOutputHook = [](int32_t line, const DevicePixel*) {
      calls.push_back({line, HandedPictureLine});
      return int32_t(0);
    };
    for (const uint32_t field : {0u, 0x10u}) {
      Machine.Video.Status = field;
      for (int32_t y = 0; y < FieldLines(); ++y) RenderLine(y);
    }
    LineOutputHook = nullptr;
    EXPECT_EQ(HandedPictureLine, -1);
    ASSERT_EQ(calls.size(), 480u);
    const int32_t height = reg12 == 0x87 ? 480 : 240;
    EXPECT_EQ(PictureLines(), height);
    std::vector<int> seen(224, 0);
    for (const auto& [line, picture] : calls) {
      ASSERT_GE(line, 0);
      ASSERT_LT(line, 224);
      EXPECT_EQ(line, picture * 224 / height);
      ++seen[size_t(line)];
    }
    for (int y = 0; y < 224; ++y) EXPECT_GT(seen[size_t(y)], 0) << y;
    EXPECT_EQ(calls[1].second, reg12 == 0x87 ? 2 : 1);  // field lines of the picture
  }
}

// Register 0 bit 5 shows the leftmost 8 pixels as the background, over planes and sprites;
// turning the display off shows the background from that line on.
TEST_F(LineRenderer, LeftColumnBlankAndDisplayOffFromALine) {
  reg[7] = 0x05;
  Solid(1, 1);
  FillTable(kNameB, 64, 32, Tile(1));
  Sprite(0, 0, 0, 2, 1, 0, Tile(1));
  reg[0] = 0x24;
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  for (int32_t y = 0; y < 224; ++y) {
    if (y == 100) reg[1] &= ~0x40;
    RenderLine(y);
  }
  LineOutputHook = nullptr;
  CaptureFinish(*frame);
  EXPECT_EQ(Px(0, 0), Pal(0, 5));
  EXPECT_EQ(Px(7, 0), Pal(0, 5));
  EXPECT_EQ(Px(8, 0), Pal(0, 1));  // the sprite's second column
  EXPECT_EQ(Px(8, 99), Pal(0, 1));
  EXPECT_EQ(Px(8, 100), Pal(0, 5));
  EXPECT_EQ(Px(319, 223), Pal(0, 5));
}

TEST_F(LineRenderer, SkipCountsLeaveLinesOutAcrossFrames) {
  Handed.clear();
  SkipAt = 100;
  SkipCount = 2;
  LineOutputHook = RecordingHook;
  for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  EXPECT_EQ(Handed.size(), 222u);
  EXPECT_EQ(Handed[100], 100);
  EXPECT_EQ(Handed[101], 103);
  // A count returned for line 223 removes the first lines of the next frame.
  Handed.clear();
  SkipAt = 223;
  SkipCount = 3;
  for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  Handed.clear();
  SkipAt = -1;
  for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  LineOutputHook = nullptr;
  ASSERT_FALSE(Handed.empty());
  EXPECT_EQ(Handed[0], 3);
}

}  // namespace
