// The pictures: the toolbar's 16 x 16 images and the icon as character art, and the two
// keypad images (240 x 96 portrait, 180 x 40 landscape-left) as lists of shapes and glyphs,
// drawn into pixels once on first use.
#include <cstring>
#include <mutex>
#include <vector>

#include "resources/resources.h"

namespace {

// Character art palette.
DevicePixel ArtColour(char c) {
  switch (c) {
    case '#':
      return 0x0000;  // outline
    case 'w':
      return 0xFFFF;
    case 'g':
      return 0x8410;  // grey
    case 'l':
      return 0xC618;  // light grey
    case 'b':
      return 0x001F;
    case 'r':
      return 0xF800;
    case 'y':
      return 0xFFE0;
    case 'G':
      return 0x07E0;
    default:
      return 0xC618;  // '.' and anything else: the toolbar's face colour
  }
}

const char* const SoundOnArt[16] = {
    "................", "......#.........", ".....##.....#...", "....#w#...#..#..",
    "#####w#....#..#.", "#ww#ww#..#..#.#.", "#ww#ww#...#.#.#.", "#ww#ww#...#.#.#.",
    "#ww#ww#...#.#.#.", "#ww#ww#..#..#.#.", "#####w#....#..#.", "....#w#...#..#..",
    ".....##.....#...", "......#.........", "................", "................"};
const char* const SoundOffArt[16] = {
    "................", "......#.........", ".....##.........", "....#w#.........",
    "#####w#..r...r..", "#ww#ww#...r.r...", "#ww#ww#....r....", "#ww#ww#...r.r...",
    "#ww#ww#..r...r..", "#ww#ww#.........", "#####w#.........", "....#w#.........",
    ".....##.........", "......#.........", "................", "................"};
// Save State: a diskette.
const char* const SaveArt[16] = {
    "................", ".##############.", ".#b#wwwwwwww#b#.", ".#b#wwwwwwww#b#.",
    ".#b#wwwwwwww#b#.", ".#b#wwwwwwww#b#.", ".#b##########b#.", ".#bbbbbbbbbbbb#.",
    ".#bb########bb#.", ".#bb#ll##ll#bb#.", ".#bb#ll##ll#bb#.", ".#bb#ll##ll#bb#.",
    ".#bb#llllll#bb#.", "..#############.", "................", "................"};
// Load State: an open folder.
const char* const LoadArt[16] = {
    "................", "................", "..####..........", ".#yyyy#.........",
    "#yyyyyy#######..", "#yyyyyyyyyyyy#..", "#yyy##########G#", "#yy#yyyyyyyyy#G.",
    "#yy#yyyyyyyyy#..", "#y#yyyyyyyyy#...", "#y#yyyyyyyyy#...", "##yyyyyyyyy#....",
    "#############...", "................", "................", "................"};
// Load Rom: a cartridge.
const char* const RomArt[16] = {
    "................", "..###########...", "..#ggggggggg#...", "..#g#######g#...",
    "..#g#wwwww#g#...", "..#g#wrrrw#g#...", "..#g#wwwww#g#...", "..#g#######g#...",
    "..#ggggggggg#...", "..#ggggggggg#...", "..#g#y#y#y#g#...", "..#g#y#y#y#g#...",
    "..###########...", "................", "................", "................"};

struct Art {
  int32_t Index;  // toolbar image index; -1 for the icon
  const char* const* Rows;
};
const Art Arts[] = {{0, SoundOnArt}, {1, SoundOffArt}, {2, SaveArt},
                    {3, LoadArt},    {11, RomArt},     {-1, RomArt}};

// 5 x 7 glyphs for the keypad's labels, one byte per row, bit 4 leftmost.
struct Glyph {
  char C;
  uint8_t Rows[7];
};
const Glyph Glyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
};

// A round button of the keypad, centred where its hit target is (image coordinates).
struct Button {
  int32_t X, Y, Radius;
  const char* Label;
  DevicePixel Face;
};

// Portrait: image rows 0-95 are display rows 224-319, so the targets' centres move up 224.
const Button PortraitButtons[] = {
    {165, 271 - 224, 19, "B", 0xFD20},
    {205, 256 - 224, 19, "C", 0x07FF},
    {127, 293 - 224, 19, "A", 0xF81F},
    {40, 274 - 224, 19, "START", 0x8410},
};
// Landscape-left: the image is display rows 0-39 from column 30; the user holds the device
// turned, so labels are drawn turned to read upright.
const Button LandscapeButtons[] = {
    {120 - 30, 20, 19, "B", 0xFD20},
    {195 - 30, 20, 19, "C", 0x07FF},
    {45 - 30, 20, 19, "A", 0xF81F},
};

constexpr DevicePixel kKeypadBackground = 0x2104;
constexpr DevicePixel kRim = 0xFFFF;
constexpr DevicePixel kLabel = 0x0000;

struct Canvas {
  int32_t W, H;
  std::vector<DevicePixel> P;
  void Put(int32_t x, int32_t y, DevicePixel c) {
    if (x >= 0 && y >= 0 && x < W && y < H) P[static_cast<size_t>(y) * W + x] = c;
  }
};

// turned: drawn for the landscape-left view, where the image's x runs down the screen and
// its y runs to the left.
void DrawText(Canvas& c, int32_t cx, int32_t cy, const char* text, bool turned) {
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  const int32_t w = len * 6 - 1;
  for (int32_t k = 0; k < len; ++k) {
    const Glyph* g = nullptr;
    for (const Glyph& gl : Glyphs)
      if (gl.C == text[k]) g = &gl;
    if (!g) continue;
    for (int32_t gy = 0; gy < 7; ++gy)
      for (int32_t gx = 0; gx < 5; ++gx) {
        if (!(g->Rows[gy] & (0x10 >> gx))) continue;
        const int32_t u = k * 6 + gx - w / 2;  // upright offsets from the label's centre
        const int32_t v = gy - 3;
        if (turned)
          c.Put(cx + v, cy - u, kLabel);
        else
          c.Put(cx + u, cy + v, kLabel);
      }
  }
}

void DrawButton(Canvas& c, const Button& b, bool turned) {
  for (int32_t y = -b.Radius; y <= b.Radius; ++y)
    for (int32_t x = -b.Radius; x <= b.Radius; ++x) {
      const int32_t d = x * x + y * y;
      if (d > b.Radius * b.Radius) continue;
      c.Put(b.X + x, b.Y + y, d > (b.Radius - 2) * (b.Radius - 2) ? kRim : b.Face);
    }
  DrawText(c, b.X, b.Y, b.Label, turned);
}

Canvas Keypad(int32_t w, int32_t h, const Button* buttons, size_t n, bool turned) {
  Canvas c{w, h, std::vector<DevicePixel>(static_cast<size_t>(w) * h, kKeypadBackground)};
  for (size_t i = 0; i < n; ++i) DrawButton(c, buttons[i], turned);
  return c;
}

struct Drawn {
  std::vector<DevicePixel> ToolbarPixels[17];
  std::vector<DevicePixel> IconPixels;
  Canvas Portrait, Landscape;
  ImageResource Images[3];
};

Drawn& Pictures() {
  static Drawn d;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Art& a : Arts) {
      std::vector<DevicePixel> px(kToolbarImageSize * kToolbarImageSize);
      for (int32_t y = 0; y < kToolbarImageSize; ++y)
        for (int32_t x = 0; x < kToolbarImageSize; ++x)
          px[y * kToolbarImageSize + x] = ArtColour(a.Rows[y][x]);
      if (a.Index < 0)
        d.IconPixels = px;
      else
        d.ToolbarPixels[a.Index] = px;
    }
    d.Portrait = Keypad(240, 96, PortraitButtons, 4, false);
    d.Landscape = Keypad(180, 40, LandscapeButtons, 3, true);
    d.Images[0] = {IDB_KEYPAD_PORTRAIT, 240, 96, d.Portrait.P.data()};
    d.Images[1] = {IDB_KEYPAD_LANDSCAPE, 180, 40, d.Landscape.P.data()};
    d.Images[2] = {IDI_APP, kToolbarImageSize, kToolbarImageSize, d.IconPixels.data()};
  });
  return d;
}

}  // namespace

const ImageResource* LoadImageResource(uint32_t id) {
  for (const ImageResource& r : Pictures().Images)
    if (r.Id == id) return &r;
  return nullptr;
}

const DevicePixel* ToolbarImage(int32_t index) {
  if (index < 0 || index >= 17) return nullptr;
  const std::vector<DevicePixel>& px = Pictures().ToolbarPixels[index];
  return px.empty() ? nullptr : px.data();
}
