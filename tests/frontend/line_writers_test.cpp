// The line writers: which display pixels each writes from which lines and positions, the
// blends, the border bands, the writer chosen for each display and orientation, and that no
// writer leaves display memory on any device.
#include "frontend/line_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "line_writer_fixture.h"
#include "video/line_renderer.h"

namespace {

constexpr int32_t kOne = -1000;  // no second position: the pixel is copied, not blended

struct Rect {
  int32_t x0, x1, y0, y1;  // inclusive; x0 > x1 marks an unused entry
  bool Contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
constexpr Rect kNone = {1, 0, 0, 0};

// Display pixel (x, y) holds position pos (or avg(pos, pos2)) of line `line`.
struct Spot {
  int32_t x, y, line, pos, pos2 = kOne;
};

struct FrameCase {
  const char* name;
  LineOutputFn fn;
  const char* profile;
  bool h40;
  bool keypad;
  Rect written[3];  // exactly the pixels a whole frame writes
  Rect black[3];    // of which these are set to 0
  std::vector<Spot> spots;
};

std::vector<int32_t> WholeFrame() {
  std::vector<int32_t> lines(224);
  for (int32_t i = 0; i < 224; ++i) lines[i] = i;
  return lines;
}

class FrameTest : public ::testing::TestWithParam<FrameCase>, public DisplayFixture {};

TEST_P(FrameTest, WholeFrameLandsWhereItShould) {
  const FrameCase& c = GetParam();
  UseProfile(c.profile);
  AppSettings.EnableScreenKeypad = c.keypad;
  Capture(c.fn, WholeFrame(), c.h40);
  size_t wrong = 0;
  for (int32_t y = 0; y < H(); ++y) {
    for (int32_t x = 0; x < W(); ++x) {
      bool want = false, black = false;
      for (const Rect& r : c.written) want |= r.Contains(x, y);
      for (const Rect& r : c.black) black |= r.Contains(x, y);
      if (Written(x, y) != want || (black && Pixel(x, y) != 0)) {
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") written " << Written(x, y) << " value "
                        << Pixel(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  for (const Spot& s : c.spots) {
    DevicePixel want = s.pos2 == kOne ? Src(s.line, s.pos, c.h40)
                                      : Avg(Src(s.line, s.pos, c.h40), Src(s.line, s.pos2, c.h40));
    EXPECT_EQ(Pixel(s.x, s.y), want)
        << "at (" << s.x << ", " << s.y << ") from line " << s.line << " position " << s.pos;
  }
}

const FrameCase kFrameCases[] = {
    {"Portrait240_40",
     WritePortrait240,
     "pocketpc",
     true,
     true,
     {{0, 239, 0, 223}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 10, 10, 0},
      {1, 10, 10, 1, 2},
      {2, 0, 0, 3},
      {239, 223, 223, 319},
      {238, 5, 5, 317, 318}}},
    {"Portrait240_32",
     WritePortrait240,
     "pocketpc",
     false,
     true,
     {{0, 239, 0, 223}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 5, 5, 8}, {1, 5, 5, 9}, {239, 5, 5, 247}}},
    // Lines 6-218 as rows 0-318, every odd line twice; row 319 is never written.
    {"PortraitFull240_40",
     WritePortraitFull240,
     "pocketpc",
     true,
     false,
     {{0, 239, 0, 318}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 0, 6, 0}, {0, 1, 7, 0}, {0, 2, 7, 0}, {0, 3, 8, 0}, {0, 318, 218, 0}}},
    {"Portrait480_40",
     WritePortrait480,
     "vga",
     true,
     true,
     {{0, 479, 0, 447}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 0, 0, 0},
      {1, 1, 0, 0, 1},
      {2, 1, 0, 1},
      {479, 447, 223, 319},
      {478, 446, 223, 318, 319}}},
    {"PortraitFull480_32",
     WritePortraitFull480,
     "vga",
     false,
     false,
     {{0, 479, 0, 638}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 0, 6, 8}, {1, 2, 6, 8}, {2, 2, 6, 9}, {0, 3, 7, 8}, {479, 638, 218, 247}}},
    {"LandscapeLeft480_40",
     WriteLandscapeLeft480,
     "vga",
     true,
     false,
     {{0, 479, 0, 639}, kNone, kNone},
     {{0, 15, 0, 639}, {464, 479, 0, 639}, kNone},
     {{16, 639, 0, 0}, {17, 638, 0, 0}, {16, 637, 0, 1}, {462, 1, 223, 319}, {463, 0, 223, 319}}},
    // The screen keypad keeps rows 0-79.
    {"LandscapeLeft480_40_Keypad",
     WriteLandscapeLeft480,
     "vga",
     true,
     true,
     {{16, 463, 80, 639}, {0, 15, 0, 639}, {464, 479, 0, 639}},
     {{0, 15, 0, 639}, {464, 479, 0, 639}, kNone},
     {{16, 639, 0, 0}, {16, 633, 0, 3, 4}, {16, 632, 0, 3, 4}, {17, 626, 0, 7}, {17, 80, 0, 319}}},
    {"LandscapeLeft480_32_Keypad",
     WriteLandscapeLeft480,
     "vga",
     false,
     true,
     {{16, 463, 80, 639}, {0, 15, 0, 639}, {464, 479, 0, 639}},
     {{0, 15, 0, 639}, {464, 479, 0, 639}, {16, 463, 616, 639}},
     {{16, 615, 0, 0}, {17, 614, 0, 0}, {463, 105, 223, 255}, {463, 80, 223, 267}}},
    {"LandscapeRight480_32",
     WriteLandscapeRight480,
     "vga",
     false,
     true,
     {{0, 479, 0, 639}, kNone, kNone},
     {{0, 15, 0, 639}, {464, 479, 0, 639}, kNone},
     {{462, 0, 0, 0}, {463, 1, 0, 0}, {462, 4, 0, 1, 2}, {462, 6, 0, 2}, {16, 639, 223, 255}}},
    {"LandscapeLeft240_32_Keypad",
     WriteLandscapeLeft240,
     "pocketpc",
     false,
     true,
     {{8, 231, 40, 319}, {0, 7, 0, 319}, {232, 239, 0, 319}},
     {{0, 7, 0, 319}, {232, 239, 0, 319}, {8, 231, 308, 319}},
     {{8, 307, 0, 0}, {9, 306, 1, 1}, {231, 52, 223, 255}, {231, 40, 223, 267}}},
    {"LandscapeLeft240_32",
     WriteLandscapeLeft240,
     "pocketpc",
     false,
     false,
     {{0, 239, 0, 319}, kNone, kNone},
     {{0, 7, 0, 319}, {232, 239, 0, 319}, kNone},
     {{8, 319, 0, 0},
      {8, 318, 0, 1},
      {8, 317, 0, 1, 2},
      {8, 316, 0, 2},
      {8, 315, 0, 3},
      {231, 0, 223, 255}}},
    {"LandscapeRight240_40",
     WriteLandscapeRight240,
     "pocketpc",
     true,
     true,
     {{0, 239, 0, 319}, kNone, kNone},
     {{0, 7, 0, 319}, {232, 239, 0, 319}, kNone},
     {{231, 0, 0, 0}, {231, 319, 0, 319}, {8, 0, 223, 0}}},
    // Of every five lines the second and fourth are dropped: 134 rows, 43-176.
    {"Portrait176_40",
     WritePortrait176,
     "smartphone",
     true,
     true,
     {{0, 175, 0, 218}, kNone, kNone},
     {{0, 175, 0, 42}, {0, 175, 177, 218}, kNone},
     {{0, 43, 0, 12},
      {1, 43, 0, 14},
      {2, 43, 0, 16},
      {0, 44, 2, 12},
      {0, 45, 4, 12},
      {0, 46, 5, 12},
      {0, 47, 7, 12},
      {0, 48, 9, 12},
      {175, 176, 222, 304}}},
    // Every fourth line dropped from line 0: 168 rows, 26-193.
    {"Portrait176_32",
     WritePortrait176,
     "smartphone",
     false,
     true,
     {{0, 175, 0, 218}, kNone, kNone},
     {{0, 175, 0, 25}, {0, 175, 194, 218}, kNone},
     {{0, 26, 1, 10},
      {1, 26, 1, 12},
      {2, 26, 1, 13},
      {0, 27, 2, 10},
      {0, 28, 3, 10},
      {0, 29, 5, 10},
      {174, 193, 223, 242},
      {175, 193, 223, 244}}},
    {"PortraitFull176_40",
     WritePortraitFull176,
     "smartphone",
     true,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {kNone, kNone, kNone},
     {{0, 0, 2, 12}, {174, 219, 221, 302}, {175, 219, 221, 304}}},
    {"PortraitFullSmooth176_32",
     WritePortraitFullSmooth176,
     "smartphone",
     false,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {kNone, kNone, kNone},
     {}},
    // Line 0 to column 4, lines 2 and 3 to columns 5 and 6; line 1 is dropped.
    {"LandscapeLeft176_40",
     WriteLandscapeLeft176,
     "smartphone",
     true,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {{0, 3, 0, 219}, {172, 175, 0, 219}, {0, 175, 0, 0}},
     {{4, 219, 0, 14},
      {4, 218, 0, 15, 16},
      {4, 217, 0, 17},
      {5, 219, 2, 14},
      {6, 219, 3, 14},
      {7, 219, 4, 14},
      {171, 1, 223, 305}}},
    {"LandscapeRight176_32",
     WriteLandscapeRight176,
     "smartphone",
     false,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {{0, 3, 0, 219}, {172, 175, 0, 219}, kNone},
     {{171, 0, 0, 2},
      {171, 3, 0, 5, 6},
      {171, 6, 0, 9},
      {170, 0, 2, 2},
      {4, 216, 223, 249},
      {4, 217, 223, 250},
      {4, 219, 223, 252}}},
    {"LandscapeLeftSmooth176_40",
     WriteLandscapeLeftSmooth176,
     "smartphone",
     true,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {{0, 3, 0, 219}, {172, 175, 0, 219}, {0, 175, 0, 0}},
     {}},
    {"LandscapeRightSmooth176_32",
     WriteLandscapeRightSmooth176,
     "smartphone",
     false,
     true,
     {{0, 175, 0, 219}, kNone, kNone},
     {{0, 3, 0, 219}, {172, 175, 0, 219}, kNone},
     {{4, 217, 223, 250}, {4, 218, 223, 251}, {4, 219, 223, 252}}},
    {"Desktop320_32",
     WriteDesktop320,
     "desktop",
     false,
     true,
     {{0, 319, 0, 223}, kNone, kNone},
     {{0, 31, 0, 223}, {288, 319, 0, 223}, kNone},
     {{32, 0, 0, 0}, {287, 223, 223, 255}}},
};

// A writer's result is how many following lines the renderer leaves out for it. Each writer,
// bound as the hook of a frame the line renderer draws, is handed all 224 lines and covers
// the same pixels as when it is handed them one by one; a writer asking for lines to be left
// out would leave rows or columns of the display unwritten.
LineOutputFn CountedWriter;
int32_t HandedLines;
int32_t CountingHook(int32_t line, const DevicePixel* pixels) {
  ++HandedLines;
  return CountedWriter(line, pixels);
}

TEST_P(FrameTest, TheRendererHandsTheWriterEveryLine) {
  const FrameCase& c = GetParam();
  UseProfile(c.profile);
  AppSettings.EnableScreenKeypad = c.keypad;
  SetMode(c.h40);
  Machine.Video.Reg[1] = 0x44;  // display on, mode 5
  Machine.HighPal[0] = 0x07E0;  // a green backdrop: no sentinel, no band colour
  Fill(kSentinelA);
  CountedWriter = c.fn;
  HandedLines = 0;
  SkipLines = 0;
  LineOutputHook = CountingHook;
  for (int32_t line = 0; line < FieldLines(); ++line) RenderLine(line);
  LineOutputHook = nullptr;
  EXPECT_EQ(HandedLines, 224);
  EXPECT_EQ(SkipLines, 0);
  size_t wrong = 0;
  for (int32_t y = 0; y < H(); ++y) {
    for (int32_t x = 0; x < W(); ++x) {
      bool want = false;
      for (const Rect& r : c.written) want |= r.Contains(x, y);
      if ((Get(x, y) != kSentinelA) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") holds " << Get(x, y);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Writers, FrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& param) { return std::string(param.param.name); });

class LineWriterTest : public ::testing::Test, public DisplayFixture {};

TEST_F(LineWriterTest, BlendsTruncateEachField) {
  EXPECT_EQ(AveragePixel(0xEF5D, 0xEF5D), 0xE75C);
  EXPECT_EQ(AveragePixel(0x0841, 0x0841), 0x0040);
  EXPECT_EQ(HalfPixel(0xFFFF), 0x7BEF);
  EXPECT_EQ(QuarterPixel(0xFFFF), 0x39E7);
  EXPECT_EQ(EighthPixel(0xFFFF), 0x18E3);

  // Through the writers, on lines of one colour.
  UseProfile("pocketpc");
  SetMode(true);
  Line white;
  white.fill(0xEF5D);
  WritePortrait240(10, white.data());
  EXPECT_EQ(Get(0, 10), 0xEF5D);
  EXPECT_EQ(Get(1, 10), 0xE75C);

  UseProfile("smartphone");
  SetMode(true);
  WritePortraitFullSmooth176(2, white.data());
  EXPECT_EQ(Get(0, 0), 0xDF3B);  // (5 s1 + 3 s2) / 8
}

// Every group of four positions across the whole row in 40-cell mode, and every one of the
// 32-cell picture's positions 8-247, on each path the processor may take (512-, 256- and 128-bit
// vectors, and the plain loop's last two groups), written straight into a row-by-row display
// and through the rotated panel's pitches.
TEST_F(LineWriterTest, Portrait240KeepsEveryGroupOfFour) {
  for (int32_t bits : {512, 256, 128}) {
    for (const char* profile : {"pocketpc", "rotated"}) {
      for (bool h40 : {true, false}) {
        SCOPED_TRACE(std::string(profile) + " " + std::to_string(bits) + (h40 ? " 40" : " 32"));
        RowVectorBits = bits;
        UseProfile(profile);
        Capture(WritePortrait240, {7, 150}, h40);
        RowVectorBits = 512;
        for (int32_t line : {7, 150}) {
          for (int32_t x = 0; x < 240; ++x) {
            const int32_t g = 4 * (x / 3);
            const DevicePixel want = !h40         ? Src(line, 8 + x, false)
                                     : x % 3 == 0 ? Src(line, g, true)
                                     : x % 3 == 1
                                         ? Avg(Src(line, g + 1, true), Src(line, g + 2, true))
                                         : Src(line, g + 3, true);
            ASSERT_EQ(Pixel(x, line), want) << "column " << x << " of line " << line;
          }
        }
        // Nothing outside the line's own row.
        EXPECT_EQ(WrittenCount(), 2u * 240u);
      }
    }
  }
}

// n/8 of a pixel, from the parts.
DevicePixel Eighths(DevicePixel p, int n) {
  DevicePixel v = 0;
  if (n & 4) v = static_cast<DevicePixel>(v + ((p >> 1) & 0x7BEF));
  if (n & 2) v = static_cast<DevicePixel>(v + ((p >> 2) & 0x39E7));
  if (n & 1) v = static_cast<DevicePixel>(v + ((p >> 3) & 0x18E3));
  return v;
}

TEST_F(LineWriterTest, SmoothPortraitWeighsEachPositionOfAGroup) {
  // One bright position at a time shows the weight it has in each of the group's columns.
  struct Case {
    bool h40;
    int32_t pos;  // in the second group
    int weights[3];
  };
  const Case cases[] = {
      {true, 17, {5, 0, 0}},  {true, 18, {3, 2, 0}},  {true, 19, {0, 4, 0}},
      {true, 20, {0, 2, 3}},  {true, 21, {0, 0, 5}},  {false, 14, {6, 0, 0}},
      {false, 15, {2, 4, 0}}, {false, 16, {0, 4, 2}}, {false, 17, {0, 0, 6}},
  };
  UseProfile("smartphone");
  for (const Case& c : cases) {
    SetMode(c.h40);
    Line line{};
    line[c.pos + (c.h40 ? 0 : 32)] = 0xFFFF;
    WritePortraitFullSmooth176(2, line.data());
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(Get(3 + col, 0), Eighths(0xFFFF, c.weights[col]))
          << "position " << c.pos << " column " << 3 + col;
  }
}

// The smooth landscape tables, in eighths: [phase - 1][row][position] for the previous line
// (P) and the line being handed over (T).
const int kP40[3][3][4] = {{{4, 2, 0, 0}, {0, 3, 3, 0}, {0, 0, 2, 4}},
                           {{3, 1, 0, 0}, {0, 2, 2, 0}, {0, 0, 1, 3}},
                           {{2, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 2}}};
const int kT40[3][3][4] = {{{2, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 2}},
                           {{3, 1, 0, 0}, {0, 2, 2, 0}, {0, 0, 1, 3}},
                           {{4, 2, 0, 0}, {0, 3, 3, 0}, {0, 0, 2, 4}}};
const int kP32[3][7][8] = {{{5, 1},
                            {0, 4, 2},
                            {0, 0, 4, 2},
                            {0, 0, 0, 3, 3},
                            {0, 0, 0, 0, 2, 4},
                            {0, 0, 0, 0, 0, 2, 4},
                            {0, 0, 0, 0, 0, 0, 1, 5}},
                           {{4},
                            {0, 3, 1},
                            {0, 0, 2, 2},
                            {0, 0, 0, 2, 2},
                            {0, 0, 0, 0, 2, 2},
                            {0, 0, 0, 0, 0, 1, 1},
                            {0, 0, 0, 0, 0, 0, 0, 4}},
                           {{2},
                            {0, 2},
                            {0, 0, 1, 1},
                            {0, 0, 0, 1, 1},
                            {0, 0, 0, 0, 1, 1},
                            {0, 0, 0, 0, 0, 0, 2},
                            {0, 0, 0, 0, 0, 0, 0, 2}}};
const int kT32[3][7][8] = {{{2},
                            {0, 2},
                            {0, 0, 1, 1},
                            {0, 0, 0, 1, 1},
                            {0, 0, 0, 0, 1, 1},
                            {0, 0, 0, 0, 0, 0, 2},
                            {0, 0, 0, 0, 0, 0, 0, 2}},
                           {{4},
                            {0, 3, 1},
                            {0, 0, 2, 2},
                            {0, 0, 0, 2, 2},
                            {0, 0, 0, 0, 2, 2},
                            {0, 0, 0, 0, 0, 3, 3},
                            {0, 0, 0, 0, 0, 0, 0, 4}},
                           {{5, 1},
                            {0, 4, 2},
                            {0, 0, 4, 2},
                            {0, 0, 0, 3, 3},
                            {0, 0, 0, 0, 2, 4},
                            {0, 0, 0, 0, 0, 2, 4},
                            {0, 0, 0, 0, 0, 0, 1, 5}}};

struct SmoothCase {
  const char* name;
  LineOutputFn fn;
  bool left;
  bool h40;
  bool fast;  // the previous line comes from the frame buffer, not the writer's copy
};

class SmoothLandscapeTest : public ::testing::TestWithParam<SmoothCase>, public DisplayFixture {};

TEST_P(SmoothLandscapeTest, EachPositionCarriesItsTableWeight) {
  const SmoothCase& c = GetParam();
  UseProfile("smartphone");
  SetMode(c.h40);
  if (c.fast) CoreOptions = OptFastRender;
  const int32_t group = 3;  // the fourth group of each column
  const int32_t size = c.h40 ? 4 : 8;
  const int32_t rows = c.h40 ? 3 : 7;
  const int32_t start = c.h40 ? 14 + 4 * group : 2 + 8 * group;
  const int32_t off = c.h40 ? 0 : 32;
  // Two consecutive 328-pixel frame-buffer lines, as the fast renderer leaves them.
  std::vector<DevicePixel> frame(2 * 328);
  for (int32_t phase = 1; phase <= 3; ++phase) {
    const int32_t line = 8 + phase;  // lines 9, 10, 11 draw columns 10, 11, 12
    const int32_t column = 6 + phase + 3;
    const int32_t x = c.left ? column : 176 - column - 1;
    for (int32_t i = 0; i < size; ++i) {
      for (int which = 0; which < 2; ++which) {  // 0: impulse in P, 1: in T
        std::fill(frame.begin(), frame.end(), 0);
        DevicePixel* prev = frame.data();
        DevicePixel* cur = frame.data() + 328;
        (which == 0 ? prev : cur)[off + start + i] = 0xFFFF;
        if (!c.fast) c.fn(line - 1, prev);  // leaves P in the writer's copy
        Fill(kSentinelA);
        c.fn(line, cur);
        for (int32_t r = 0; r < rows; ++r) {
          const int32_t y = c.left ? 219 - (rows * group + r) : rows * group + r;
          const int w = c.h40 ? (which ? kT40 : kP40)[phase - 1][r][i]
                              : (which ? kT32 : kP32)[phase - 1][r][i];
          EXPECT_EQ(Get(x, y), Eighths(0xFFFF, w))
              << "phase " << phase << " position " << i << (which ? " T" : " P") << " row " << r;
        }
      }
    }
  }
  // Line 4k draws nothing, yet on the accurate path it becomes the next line's P.
  std::vector<DevicePixel> blank(2 * 328, 0), bright(2 * 328, 0xFFFF);
  Fill(kSentinelA);
  c.fn(12, bright.data() + 328);
  for (int32_t y = 0; y < 220; ++y)
    for (int32_t xx = 0; xx < 176; ++xx) ASSERT_EQ(Get(xx, y), kSentinelA);
  if (!c.fast) {
    c.fn(13, blank.data() + 328);
    // Line 13 draws column 13; the first row of its first group takes 4/8 and 2/8 (40-cell) or
    // 5/8 and 1/8 (32-cell) of the bright line 12.
    const int32_t x = c.left ? 13 : 176 - 13 - 1;
    const DevicePixel want =
        c.h40 ? static_cast<DevicePixel>(Eighths(0xFFFF, 4) + Eighths(0xFFFF, 2))
              : static_cast<DevicePixel>(Eighths(0xFFFF, 5) + Eighths(0xFFFF, 1));
    EXPECT_EQ(Get(x, c.left ? 219 : 0), want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SmoothLandscapeTest,
    ::testing::Values(SmoothCase{"Left40", WriteLandscapeLeftSmooth176, true, true, false},
                      SmoothCase{"Left32", WriteLandscapeLeftSmooth176, true, false, false},
                      SmoothCase{"Right40", WriteLandscapeRightSmooth176, false, true, false},
                      SmoothCase{"Right32Fast", WriteLandscapeRightSmooth176, false, false, true},
                      SmoothCase{"Left40Fast", WriteLandscapeLeftSmooth176, true, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LineWriterTest, LinesOutsideAWritersRangeAreIgnored) {
  struct Case {
    LineOutputFn fn;
    const char* profile;
    int32_t line;
  };
  const Case cases[] = {
      {WritePortraitFull240, "pocketpc", 4},    {WritePortraitFull240, "pocketpc", 219},
      {WritePortrait240, "pocketpc", 224},      {WritePortrait240, "pocketpc", -1},
      {WritePortraitFull480, "vga", 5},         {WriteLandscapeLeft480, "vga", 1000},
      {WritePortraitFull176, "smartphone", 1},  {WritePortraitFull176, "smartphone", 222},
      {WriteLandscapeLeft176, "smartphone", 5}, {WriteLandscapeLeftSmooth176, "smartphone", 8},
      {WritePortrait176, "smartphone", 224},    {WriteDesktop320, "desktop", 224},
  };
  for (const Case& c : cases) {
    UseProfile(c.profile);
    Capture(c.fn, {c.line}, true);
    EXPECT_EQ(WrittenCount(), 0u) << c.profile << " line " << c.line;
  }
}

TEST_F(LineWriterTest, LandscapeColumnBeyondTheDisplayIsIgnored) {
  UseProfile("pocketpc");
  DisplayGeometry.Width = 100;  // a narrower display than the writer was built for
  Capture(WriteLandscapeLeft240, {95}, true);
  EXPECT_EQ(WrittenCount(), 0u);
  Capture(WriteLandscapeLeft240, {91}, true);
  EXPECT_TRUE(Written(99, 319));
}

TEST_F(LineWriterTest, Portrait176CountersRestartWithEachFrame) {
  UseProfile("smartphone");
  SetMode(true);
  // A first frame cut short, then a whole one: line 0 goes to row 43 again.
  for (int32_t l = 0; l < 100; ++l) WritePortrait176(l, MakeLine(l, true).data());
  Capture(WritePortrait176, WholeFrame(), true);
  EXPECT_EQ(Pixel(0, 43), Src(0, 12, true));
  EXPECT_EQ(Pixel(0, 176), Src(222, 12, true));
  // Lines handed over without line 0 never push a row past the picture's band.
  Fill(kSentinelA);
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t l = 1; l < 224; ++l) WritePortrait176(l, MakeLine(l, true).data());
  for (int32_t x = 0; x < 176; ++x) EXPECT_EQ(Get(x, 200), kSentinelA);
}

struct SelectCase {
  const char* profile;
  uint8_t landscape, left, full, smooth, keypad;
  LineOutputFn want;
};

class SelectTest : public ::testing::TestWithParam<SelectCase>, public DisplayFixture {};

TEST_P(SelectTest, PicksTheWriterForDisplayAndOrientation) {
  const SelectCase& c = GetParam();
  UseProfile(c.profile);
  AppSettings.Landscape = c.landscape;
  AppSettings.LandscapeLeft = c.left;
  AppSettings.PortraitFullScreen = c.full;
  AppSettings.SmoothStretch = c.smooth;
  AppSettings.EnableScreenKeypad = c.keypad;
  LineWriter = nullptr;
  SelectLineWriter();
  EXPECT_EQ(LineWriter, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectTest,
    ::testing::Values(SelectCase{"smartphone", 1, 1, 0, 1, 0, WriteLandscapeLeftSmooth176},
                      SelectCase{"smartphone", 1, 1, 0, 0, 0, WriteLandscapeLeft176},
                      SelectCase{"smartphone", 1, 0, 0, 1, 0, WriteLandscapeRightSmooth176},
                      SelectCase{"smartphone", 1, 0, 1, 0, 0, WriteLandscapeRight176},
                      SelectCase{"smartphone", 0, 0, 1, 1, 0, WritePortraitFullSmooth176},
                      SelectCase{"smartphone", 0, 0, 1, 0, 0, WritePortraitFull176},
                      SelectCase{"smartphone", 0, 0, 0, 1, 0, WritePortrait176},
                      // The keypad setting means nothing on the 176-pixel display.
                      SelectCase{"smartphone", 0, 0, 1, 1, 1, WritePortraitFullSmooth176},
                      SelectCase{"pocketpc", 1, 1, 0, 0, 1, WriteLandscapeLeft240},
                      SelectCase{"pocketpc", 1, 0, 0, 0, 1, WriteLandscapeRight240},
                      SelectCase{"pocketpc", 0, 0, 1, 0, 0, WritePortraitFull240},
                      SelectCase{"pocketpc", 0, 0, 1, 1, 1, WritePortrait240},
                      SelectCase{"pocketpc", 0, 0, 0, 1, 0, WritePortrait240},
                      SelectCase{"rotated", 0, 0, 1, 1, 0, WritePortraitFull240},
                      SelectCase{"vga", 1, 1, 0, 1, 1, WriteLandscapeLeft480},
                      SelectCase{"vga", 1, 0, 0, 1, 1, WriteLandscapeRight480},
                      SelectCase{"vga", 0, 0, 1, 1, 0, WritePortraitFull480},
                      SelectCase{"vga", 0, 0, 1, 0, 1, WritePortrait480},
                      SelectCase{"vga", 0, 0, 0, 0, 0, WritePortrait480},
                      SelectCase{"desktop", 1, 1, 0, 1, 1, WriteDesktop320},
                      SelectCase{"desktop", 0, 0, 1, 1, 0, WriteDesktop320}));

LineOutputFn const kAllWriters[] = {WritePortraitFull480,
                                    WritePortrait480,
                                    WriteLandscapeLeft480,
                                    WriteLandscapeRight480,
                                    WritePortraitFull240,
                                    WritePortrait240,
                                    WriteLandscapeLeft240,
                                    WriteLandscapeRight240,
                                    WritePortrait176,
                                    WritePortraitFull176,
                                    WritePortraitFullSmooth176,
                                    WriteLandscapeLeft176,
                                    WriteLandscapeRight176,
                                    WriteLandscapeLeftSmooth176,
                                    WriteLandscapeRightSmooth176,
                                    WriteDesktop320};

class EveryProfileTest : public ::testing::TestWithParam<const char*>, public DisplayFixture {};

// Every writer, in both modes and with and without the keypad, over a whole frame on each
// device: the display memory is an exact-size allocation, so a stray store shows under the
// sanitizer build; every store goes through the display's pitches.
TEST_P(EveryProfileTest, EveryWriterStaysInsideDisplayMemory) {
  UseProfile(GetParam());
  for (LineOutputFn fn : kAllWriters) {
    for (bool h40 : {true, false}) {
      for (uint8_t keypad : {0, 1}) {
        AppSettings.EnableScreenKeypad = keypad;
        Capture(fn, WholeFrame(), h40);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryProfileTest,
                         ::testing::Values("pocketpc", "vga", "smartphone", "rotated", "desktop"));

// The rotated panel, addressed through its pitches, shows exactly what the row-by-row
// display of the same size shows.
TEST_F(LineWriterTest, RotatedPanelShowsTheSamePictureAsARowByRowDisplay) {
  for (LineOutputFn fn :
       {WritePortraitFull240, WritePortrait240, WriteLandscapeLeft240, WriteLandscapeRight240}) {
    for (bool h40 : {true, false}) {
      UseProfile("pocketpc");
      Capture(fn, WholeFrame(), h40);
      const std::vector<DevicePixel> upright = image;
      const std::vector<bool> uprightWritten = written;
      UseProfile("rotated");
      Capture(fn, WholeFrame(), h40);
      EXPECT_TRUE(image == upright);
      EXPECT_TRUE(written == uprightWritten);
    }
  }
}

}  // namespace
