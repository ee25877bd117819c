// CRAM colour conversion, shadow/highlight and the line buffer's output window.
#include "video/palette.h"

#include <gtest/gtest.h>

#include <vector>

// Pins exact 16-bit pixel values, so a change of rounding or field layout fails here. Colour
// conversion is checked by chosen words through the parameterised test, then by formula over the
// whole input range. The line buffer test numbers the pixels and reads back which ones the output
// window exposes or clears.
struct PixelCase {
  uint16_t in;
  DevicePixel out;
};

class CramToPixelTest : public testing::TestWithParam<PixelCase> {};

TEST_P(CramToPixelTest, ConvertsLevelsAndIgnoresStrayBits) {
  EXPECT_EQ(CramToPixel(GetParam().in), GetParam().out);
}

// 0x003E holds red 7, green 1 and stray bit 4: fields 4*7+1 = 29, 8*1+2 = 10 and 1 give 0xE941, as
// for 0x002E.
INSTANTIATE_TEST_SUITE_P(Palette, CramToPixelTest,
                         testing::Values(PixelCase{0x0000, 0x0841}, PixelCase{0x000E, 0xE841},
                                         PixelCase{0x00E0, 0x0F41}, PixelCase{0x0E00, 0x085D},
                                         PixelCase{0x0EEE, 0xEF5D}, PixelCase{0x0222, 0x2945},
                                         PixelCase{0xFFFF, 0xEF5D}, PixelCase{0x003E, 0xE941},
                                         PixelCase{0x003F, 0xE941}, PixelCase{0x002E, 0xE941}));

// The field-by-field definition, checked against the packed expression for every word.
TEST(Palette, ConversionMatchesFieldDefinitionForAllWords) {
  // A 16-bit counter would wrap to 0 after 0xFFFF and never end.
  for (uint32_t w = 0; w < 0x10000; ++w) {
    uint32_t r = (w >> 1) & 7, g = (w >> 5) & 7, b = (w >> 9) & 7;
    uint32_t expected = ((4 * r + 1) << 11) | ((8 * g + 2) << 5) | (4 * b + 1);
    ASSERT_EQ(CramToPixel(static_cast<uint16_t>(w)), expected) << std::hex << w;
    ASSERT_NE(CramToPixel(static_cast<uint16_t>(w)), 0);
  }
}

TEST(Palette, ShadowAndHighlight) {
  EXPECT_EQ(ShadowPixel(0xEF5D), 0x73AE);
  EXPECT_EQ(ShadowPixel(0x0841), 0x0020);
  EXPECT_EQ(ShadowPixel(0xFFFF), 0x7BEF);  // no bit crosses into the next field
  // Half the colour plus half of full scale.
  EXPECT_EQ(HighlightPixel(0x0841), 0x8430);
  EXPECT_EQ(HighlightPixel(0xEF5D), 0xF7BE);
}

// Each field over the eight levels of a CRAM colour: shadow is half the level, highlight
// 7 + half of it on the 0-14 scale, so the three ramps rise strictly and do not overlap
// (highlighted level 3 stays below highlighted level 4, and shadowed 7 below highlighted 0).
TEST(Palette, IntensityRampsRiseStrictly) {
  struct Field {
    uint16_t cram;  // level 1 of the field in a CRAM word
    int shift, bits;
  };
  for (const Field f : {Field{0x002, 11, 5}, Field{0x020, 5, 6}, Field{0x200, 0, 5}}) {
    auto field = [&](DevicePixel x) { return (x >> f.shift) & ((1 << f.bits) - 1); };
    int lastShadow = -1, lastNormal = -1, lastLight = -1;
    for (int level = 0; level < 8; ++level) {
      const DevicePixel p = CramToPixel(static_cast<uint16_t>(f.cram * level));
      const int shadow = field(ShadowPixel(p)), normal = field(p), light = field(HighlightPixel(p));
      EXPECT_EQ(shadow, normal / 2) << level;
      EXPECT_EQ(light, (1 << (f.bits - 1)) + normal / 2) << level;
      EXPECT_GT(shadow, lastShadow);
      EXPECT_GT(normal, lastNormal);
      EXPECT_GT(light, lastLight);
      lastShadow = shadow, lastNormal = normal, lastLight = light;
    }
    EXPECT_LT(lastShadow, field(HighlightPixel(CramToPixel(0))));
  }
}

TEST(Palette, HookStartsAsCramToPixel) {
  EXPECT_EQ(PixelConvertHook, &CramToPixel);
}

TEST(Palette, LineOutputWindowByCellMode) {
  LineBuffer line;
  // Numbering from 1 leaves no pixel at 0, so a 0 read later means it was cleared.
  for (int32_t i = 0; i < kLineBufferPixels; ++i) line.Pixels[i] = static_cast<DevicePixel>(i + 1);

  const DevicePixel* wide = LineBufferOutput(line, true);
  EXPECT_EQ(wide, &line.Pixels[32]);
  EXPECT_EQ(wide[0], 33);
  EXPECT_EQ(wide[319], 352);

  // This call zeroes the bands in the buffer itself, so it changes pixels that wide also points
  // at.
  const DevicePixel* narrow = LineBufferOutput(line, false);
  EXPECT_EQ(narrow, &line.Pixels[0]);
  std::vector<DevicePixel> out(narrow, narrow + kLineOutputPixels);
  for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(out[x], 0) << x;        // left band
  for (int32_t x = 32; x < 288; ++x) EXPECT_EQ(out[x], x + 1) << x;  // the picture
  for (int32_t x = 288; x < 320; ++x) EXPECT_EQ(out[x], 0) << x;     // right band
  EXPECT_EQ(line.Pixels[320], 321);  // past the handed-out window: untouched
}
