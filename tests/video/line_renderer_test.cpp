// The accurate line renderer on scenes written straight into VRAM, CRAM, VSRAM and the
// registers, checked pixel by pixel.
#include "video/line_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// High-priority sprites are drawn after every low one, so one behind a low sprite still shows
// over it, and a low sprite stays under a high-priority plane tile.
TEST_F(LineRenderer, HighSpriteBehindALowOneStaysOnTop) {
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 2);
  Solid(4, 4);
  Solid(5, 5);
  Put(kNameB, 64, 0, 1, Tile(4, 0, true));
  Put(kNameB, 64, 0, 2, Tile(4, 0, true));
  Sprite(0, 0, 0, 1, 1, 1, Tile(1));           // nearest: low
  Sprite(1, 0, 0, 2, 1, 2, Tile(2, 0, true));  // behind it: high, two cells
  Sprite(2, 16, 0, 1, 1, 0, Tile(5));          // low, over plane B's high tile
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 2));
  EXPECT_EQ(Px(8, 0), Pal(0, 2));
  EXPECT_EQ(Px(16, 0), Pal(0, 4));
  EXPECT_EQ(Px(24, 0), Machine.HighPal[0]);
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
  EXPECT_EQ(ShFlags[41], 0u);  // marks of positions 320-327 untouched by the window
}

TEST_F(LineRenderer, WindowFirstCellDecidesThePass) {
  Solid(1, 1);
  Solid(3, 3);
  Pattern(2, {"20000000", "20000000", "20000000", "20000000", "20000000", "20000000", "20000000",
              "20000000"});
  FillTable(kNameA, 64, 32, Tile(1));
  reg[17] = 0x02;                            // left window of 4 cells
  Put(kWindow, 64, 0, 0, Tile(2, 0, true));  // first cell high: whole span high
  Put(kWindow, 64, 0, 1, Tile(2, 0, false));
  Solid(4, 3);
  Sprite(0, 0, 0, 2, 1, 0, Tile(3));  // low sprite under both cells
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 2));   // window over the sprite
  EXPECT_EQ(Px(8, 0), Pal(0, 2));   // the priority-0 cell too
  EXPECT_EQ(Px(9, 0), Pal(0, 3));   // transparent window pixel shows the sprite
  EXPECT_EQ(Px(17, 0), Pal(0, 1));  // transparent window pixel shows plane A's low tile
  Put(kWindow, 64, 0, 0, Tile(2, 0, false));
  Put(kWindow, 64, 0, 1, Tile(2, 0, true));
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 3));  // whole span low: the sprite is on top
  EXPECT_EQ(Px(8, 0), Pal(0, 3));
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

// Per-line limit: 20 sprites on a line in 40-cell mode, 16 in 32-cell mode; sprites wholly off
// screen horizontally do not count.
TEST_F(LineRenderer, SpriteLimitPerLine) {
  for (bool wide : {true, false}) {
    Reset();
    reg[12] = wide ? 0x81 : 0x00;
    const int most = wide ? 20 : 16;
    Solid(1, 1);
    Sprite(0, -40, 0, 1, 1, 1, Tile(1));  // off screen: does not count
    for (int i = 1; i <= most + 1; ++i) Sprite(i, 10 * i, 0, 1, 1, i + 1, Tile(1));
    Machine.Vram[kSprites + 4 * (most + 1) + 1] &= 0xFF00;  // last link 0
    Render();
    EXPECT_EQ(Px(10 * most, 0), Pal(0, 1)) << wide;
    EXPECT_NE(Px(10 * (most + 1) + 2, 0), Pal(0, 1)) << wide;
    EXPECT_EQ(Px(10 * (most + 1) + 2, 8), Machine.HighPal[0]) << wide;
  }
}

TEST_F(LineRenderer, SpriteMaskingAndTheLatch) {
  Solid(1, 1);
  for (int p = 2; p < 6; ++p) Solid(p, 2);
  Sprite(0, 10, 0, 1, 1, 1, Tile(1));
  Sprite(1, -128, 0, 1, 4, 2, Tile(2));  // x = 0 on lines 0-31: masks later entries
  Sprite(2, 40, 0, 1, 4, 0, Tile(2));
  Render();
  EXPECT_EQ(Px(10, 0), Pal(0, 1));  // found before the mask: drawn
  EXPECT_NE(Px(40, 0), Pal(0, 2));  // after it: not drawn
  EXPECT_EQ(Px(40, 32), Machine.HighPal[0]);
  // An x = 1 entry met earlier in the frame (line 0) disables masking for the rest of it.
  Sprite(0, 1 - 128, 0, 1, 1, 1, Tile(1));
  Sprite(1, -128, 4, 1, 4, 2, Tile(2));
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 2));
  EXPECT_EQ(Px(40, 10), Pal(0, 2));
  EXPECT_EQ(SpriteMaskLatch, 1);
  // Line 0 of the next frame clears the latch: line 4 is masked again without the x = 1 line.
  Sprite(0, 1 - 128, 100, 1, 1, 1, Tile(1));
  Render();
  EXPECT_NE(Px(40, 4), Pal(0, 2));
  EXPECT_EQ(Px(40, 0), Pal(0, 2));  // line 0: the mask entry does not cover it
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
// patterns, interlace, the screen width (16 or 20 sprites a line) and the mask latch.
TEST_F(LineRenderer, AnUnchangedSpriteTableFollowsPatternsInterlaceWidthAndLatch) {
  Solid(1, 1), Solid(2, 1);
  Solid(18, 4);
  // Entry 0 masks the entries after it on lines 8-15; entries 1-17 are on lines 0-15.
  Sprite(0, -128, 8, 1, 1, 1, Tile(1));
  for (uint32_t i = 1; i <= 17; ++i) Sprite(i, 10 * int(i), 0, 1, 2, i + 1, Tile(1));
  Machine.Vram[kSprites + 4 * 17 + 1] &= 0xFF00;  // last link 0
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 1));
  EXPECT_EQ(Px(170, 0), Pal(0, 1));
  EXPECT_EQ(Px(40, 8), Machine.HighPal[0]);
  Solid(1, 3), Solid(2, 3);  // the patterns, not the table
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 3));
  // Interlaced, the row of line 0 is row 64 - 128 + 128 = 64 of the sprite's cells: pattern 9,
  // doubled to 18 for a low sprite.
  reg[12] = 0x83;
  Render();
  EXPECT_EQ(Px(40, 0), Pal(0, 4));
  reg[12] = 0x00;  // 32 cells: the 17th sprite of line 0 is over the limit
  Render();
  EXPECT_EQ(Px(160, 0), Pal(0, 3));
  EXPECT_EQ(Px(170, 0), Machine.HighPal[0]);
  reg[12] = 0x81;
  Render();
  EXPECT_EQ(Px(170, 0), Pal(0, 3));

  // Line 8 alone, with the latch as a line earlier in the frame (or a state load) left it: the
  // sprite's pixels as line 0 of the frame shows them, or the background.
  const DevicePixel drawn = Px(40, 0);
  const DevicePixel back = Px(40, 8);
  ASSERT_NE(drawn, back);
  static DevicePixel at40;
  LineOutputHook = [](int32_t, const DevicePixel* out) {
    at40 = out[40];
    return int32_t(0);
  };
  for (uint8_t latch : {0, 1, 0}) {
    SpriteMaskLatch = latch;
    RenderLine(8);
    EXPECT_EQ(at40, latch ? drawn : back) << int(latch);
    EXPECT_EQ(SpriteMaskLatch, latch);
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

TEST_F(LineRenderer, ShadowAndHighlight) {
  CoreOptions |= OptShadow;
  reg[12] = 0x89;
  Solid(1, 1);
  Solid(2, 2);
  Solid(3, 3);
  Solid(14, 14);
  Solid(15, 15);
  FillTable(kNameB, 64, 32, Tile(1));           // priority 0: shadowed
  Put(kNameB, 64, 0, 1, Tile(1, 0, true));      // priority 1: normal
  Sprite(0, 16, 0, 1, 1, 1, Tile(14, 3));       // highlight operator over shadow
  Sprite(1, 24, 0, 1, 1, 2, Tile(15, 3));       // shadow operator
  Sprite(2, 32, 0, 1, 1, 3, Tile(3));           // ordinary sprite: shadowed
  Sprite(3, 8, 8, 1, 1, 4, Tile(14, 3, true));  // highlight over a high tile
  Sprite(4, 8, 16, 1, 1, 0, Tile(14, 3));       // a low one under it is hidden
  Put(kNameB, 64, 1, 1, Tile(1, 0, true));
  Put(kNameB, 64, 2, 1, Tile(1, 0, true));
  Render();
  EXPECT_EQ(Px(0, 0), ShadowPixel(Pal(0, 1)));
  EXPECT_EQ(Px(8, 0), Pal(0, 1));
  EXPECT_EQ(Px(16, 0), Pal(3, 14));  // cancels the shadow: drawn as is
  EXPECT_EQ(Px(24, 0), ShadowPixel(Pal(3, 15)));
  EXPECT_EQ(Px(32, 0), ShadowPixel(Pal(0, 3)));
  EXPECT_EQ(Px(8, 8), HighlightPixel(Pal(3, 14)));
  // Operator marks do not outlive their line.
  EXPECT_EQ(Px(16, 8), ShadowPixel(Pal(0, 1)));
  EXPECT_EQ(Px(8, 16), Pal(0, 1));
  EXPECT_EQ(Px(16, 16), ShadowPixel(Pal(0, 1)));
  // Without the option the register bit does nothing.
  CoreOptions &= ~OptShadow;
  Render();
  EXPECT_EQ(Px(0, 0), Pal(0, 1));
}

// Interlace (register 12 bit 1) reaches only the sprite rows: the walk finds a sprite by word 0,
// the row is taken from word 0 >> 1, and low sprites read 64-byte cells (a doubled word index).
TEST_F(LineRenderer, InterlaceSpriteRows) {
  reg[12] = 0x83;
  Solid(34, 5);  // low sprite: pattern 17's index doubled is pattern 34
  Solid(17, 6);  // high sprite: the undoubled index
  // Word 0 = 0x100: on lines 128-135 for the walk, row 128 for the drawing (pattern 1 + 16).
  Sprite(0, 40, 0, 1, 1, 1, Tile(1));
  Sprite(1, 80, 0, 1, 1, 0, Tile(1, 0, true));
  Machine.Vram[kSprites] = 0x100;
  Machine.Vram[kSprites + 4] = 0x100;
  Render();
  EXPECT_EQ(Px(40, 128), Pal(0, 5));
  EXPECT_EQ(Px(80, 128), Pal(0, 6));
  EXPECT_EQ(Px(40, 127), Machine.HighPal[0]);
  EXPECT_EQ(Px(40, 136), Machine.HighPal[0]);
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
