// The layer-key kernels: how a pattern row becomes keys, how layers merge, how sprites cover
// keys by rank, and that the 512-bit, 256-bit, 128-bit and plain paths give the same keys and
// pixels.
#include "video/pattern_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A pattern store with the rows under test: pattern p row r at words 16p + 2r.
struct Patterns {
  std::vector<uint16_t> words = std::vector<uint16_t>(0x8000, 0);

  // row: eight colour digits, pixel 0 first, e.g. 0x12345678.
  void Row(uint32_t pattern, uint32_t r, uint32_t row) {
    words[16 * pattern + 2 * r] = uint16_t(row >> 16);
    words[16 * pattern + 2 * r + 1] = uint16_t(row);
  }
};

// Runs fn once for each drawing path: 512-bit word permute, 256-bit shuffle, 128-bit shuffle,
// plain (a path the processor lacks falls back to the next narrower one).
constexpr int kPaths = 4;
template <class Fn>
void ForEachPath(Fn fn) {
  for (int path = 0; path < kPaths; ++path) {
    VideoKernelsSelect(VectorSet(kVectorAvx512 - path));
    fn(path);
  }
  VideoKernelsSelect(kVectorAvx512);
}

// Asking for a set picks it, or the processor's widest when it lacks the one asked for; every
// operation of the set in use has its kernel (a set borrows the narrower set's where it has
// none of its own).
TEST(VideoKernels, SelectionStopsAtTheProcessorsWidestAndFillsEveryEntry) {
  for (uint32_t asked = kVectorPlain; asked <= kVectorAvx512; ++asked) {
    VideoKernelsSelect(VectorSet(asked));
    EXPECT_EQ(VideoKernels.Set, std::min(VectorSet(asked), CpuVectorSet())) << asked;
    const VideoKernelSet& k = VideoKernels;
    EXPECT_TRUE(k.FillKeyTiles && k.MergeKeyTiles && k.FillKeyRows && k.DrawSpriteKeySpans &&
                k.KeysToPixels && k.KeysToPixelsClearing && k.ShadowKeysToPixels &&
                k.IndexesToPixels)
        << asked;
  }
  VideoKernelsSelect(kVectorAvx512);
  EXPECT_EQ(VideoKernels.Set, CpuVectorSet());
}

struct RowCase {
  uint16_t entry;  // pattern 1, with flips, palette line and priority
  uint32_t r;      // pattern row drawn
  uint16_t keys[8];
};

class KeyRow : public ::testing::TestWithParam<RowCase> {};

// Row 0 of pattern 1 is 0x1230_0ABF, row 7 is 0x00000005; colour 0 gives key 0.
TEST_P(KeyRow, EntryGivesItsKeys) {
  const RowCase& c = GetParam();
  Patterns p;
  p.Row(1, 0, 0x12300ABF);
  p.Row(1, 7, 0x00000005);
  const uint16_t names[1] = {c.entry};
  const NameRun run{names, 0, 0, c.r, p.words.data()};
  ForEachPath([&](int path) {
    uint16_t dst[8];
    FillKeyTiles(dst, run, 1, KeyLayerPlaneA, 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(dst[k], c.keys[k]) << "path " << path << " pixel " << k;
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, KeyRow,
                         ::testing::Values(
                             // Plain row, palette line 0, low priority: plane A's low rank.
                             RowCase{0x0001, 0, {0x201, 0x202, 0x203, 0, 0, 0x20A, 0x20B, 0x20F}},
                             // Horizontal flip.
                             RowCase{0x0801, 0, {0x20F, 0x20B, 0x20A, 0, 0, 0x203, 0x202, 0x201}},
                             // Vertical flip: row 0 drawn from row 7.
                             RowCase{0x1001, 0, {0, 0, 0, 0, 0, 0, 0, 0x205}},
                             // Both flips.
                             RowCase{0x1801, 0, {0x205, 0, 0, 0, 0, 0, 0, 0}},
                             // Palette line 2 and high priority: plane A's high rank.
                             RowCase{0xC001, 0, {0x621, 0x622, 0x623, 0, 0, 0x62A, 0x62B, 0x62F}},
                             // Row 7 flipped vertically is row 0, palette line 3.
                             RowCase{0x7001, 7, {0x231, 0x232, 0x233, 0, 0, 0x23A, 0x23B, 0x23F}}));

TEST(KeyLayers, RanksFollowThePaintingOrder) {
  // Lowest to highest: background, B low, A low, window low, low sprites, then the same for
  // high priority; each layer's low and high forms use its two ranks.
  const uint16_t order[] = {kRankBackground, kRankPlaneBLow,  kRankPlaneALow,
                            kRankWindowLow,  kRankSpriteLow,  kRankPlaneBHigh,
                            kRankPlaneAHigh, kRankWindowHigh, kRankSpriteHigh};
  for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i) EXPECT_LT(order[i - 1], order[i]);
  EXPECT_EQ(KeyLayerPlaneB.Form[0x00].Base[0], kRankPlaneBLow);
  EXPECT_EQ(KeyLayerPlaneB.Form[0x10].Base[0], kRankPlaneBHigh);
  EXPECT_EQ(KeyLayerWindow.Form[0x00].Base[0], kRankWindowLow);  // each cell its own
  EXPECT_EQ(KeyLayerWindow.Form[0x10].Base[0], kRankWindowHigh);
  EXPECT_EQ(KeyLayerSprite.Form[0x1F].Base[7], kRankSpriteHigh | 0x30);
}

TEST(KeyLayers, FillKeepsTheBackgroundUnderTransparentPixelsAndMergeTakesTheLarger) {
  Patterns p;
  p.Row(1, 3, 0x10000001);
  p.Row(2, 3, 0x02200000);
  p.Row(3, 3, 0x11000001);
  const uint16_t names[2] = {0x8001, 0x0002};  // B high, B low
  const uint16_t other[2] = {0x0003, 0x8002};  // A low, A high
  ForEachPath([&](int path) {
    uint16_t dst[16];
    FillKeyTiles(dst, NameRun{names, 0, 1, 3, p.words.data()}, 2, KeyLayerPlaneB, 0x0025);
    const uint16_t filled[16] = {0x501, 0x25,  0x25,  0x25, 0x25, 0x25, 0x25, 0x501,
                                 0x25,  0x102, 0x102, 0x25, 0x25, 0x25, 0x25, 0x25};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(dst[k], filled[k]) << "path " << path << " " << k;
    MergeKeyTiles(dst, NameRun{other, 0, 1, 3, p.words.data()}, 2, KeyLayerPlaneA);
    // A low covers the background but not B high; A high covers B low; transparent A pixels
    // leave what is there.
    const uint16_t merged[16] = {0x501, 0x201, 0x25,  0x25, 0x25, 0x25, 0x25, 0x501,
                                 0x25,  0x602, 0x602, 0x25, 0x25, 0x25, 0x25, 0x25};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(dst[k], merged[k]) << "path " << path << " " << k;
  });
}

TEST(KeyLayers, NameRunsWrapWithinTheirMask) {
  Patterns p;
  for (uint32_t t = 1; t <= 4; ++t) p.Row(t, 0, 0x11111111u * t);
  const uint16_t names[4] = {1, 2, 3, 4};
  ForEachPath([&](int path) {
    uint16_t dst[24];
    FillKeyTiles(dst, NameRun{names, 2, 3, 0, p.words.data()}, 3, KeyLayerPlaneB, 0);
    EXPECT_EQ(dst[0], 0x103) << path;   // names[2]
    EXPECT_EQ(dst[8], 0x104) << path;   // names[3]
    EXPECT_EQ(dst[16], 0x101) << path;  // wrapped to names[0]
  });
}

struct SpriteCase {
  uint16_t there;  // sprite key under the sprite pixel (0: none yet)
  uint16_t attr;   // sprite attribute word bits 15-11: priority, palette line, flips
  uint16_t after;
};

class SpriteKey : public ::testing::TestWithParam<SpriteCase> {};

// A sprite row of colour 7 in pixel 0 and colour 0 elsewhere, drawn as one column and as the
// second of two (whose first is transparent), over sprite keys; the opaque pixel over one
// already there is a collision, the transparent ones are not.
TEST_P(SpriteKey, TakesPixelsOnlyWhereNoSpritePixelIs) {
  const SpriteCase& c = GetParam();
  Patterns p;
  p.Row(1, 0, 0x70000000);
  ForEachPath([&](int path) {
    for (int columns = 1; columns <= 2; ++columns) {
      const int32_t at = columns == 1 ? 4 : 12;  // where pixel 0 of the row lands
      uint16_t line[40];
      for (uint16_t& k : line) k = 0x0403;
      line[at] = c.there;
      const uint16_t row = 16;        // pattern 1, row 0
      const uint16_t blank = 16 * 2;  // pattern 2: colour 0 only
      const SpriteSpan span = columns == 1 ? SpriteSpan{4, {row, row}, uint8_t(c.attr >> 11), 1}
                                           : SpriteSpan{4, {blank, row}, uint8_t(c.attr >> 11), 2};
      EXPECT_EQ(DrawSpriteKeySpans(line, &span, 1, p.words.data(), KeyLayerSprite), c.there != 0)
          << "path " << path << " columns " << columns;
      for (int k = 0; k < 40; ++k)
        EXPECT_EQ(line[k], k == at ? c.after : 0x0403)
            << "path " << path << " columns " << columns << " key " << k;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Ranks, SpriteKey,
    ::testing::Values(SpriteCase{0x0000, 0x0000, 0x407},    // low where no sprite is
                      SpriteCase{0x0000, 0x2000, 0x417},    // palette line 1
                      SpriteCase{0x0000, 0x8000, 0x807},    // high
                      SpriteCase{0x0000, 0xE000, 0x837},    // high, line 3
                      SpriteCase{0x0401, 0x0000, 0x401},    // farther low under nearer low
                      SpriteCase{0x0401, 0x8000, 0x401},    // farther high under nearer low
                      SpriteCase{0x0801, 0x6000, 0x801}));  // farther low under nearer high

TEST(KeyLayers, AllPathsAgreeOnRandomRowsAndSprites) {
  std::mt19937 rng(11);
  Patterns p;
  for (uint16_t& w : p.words) w = uint16_t(rng() & rng());  // plenty of colour 0
  uint16_t names[64];
  for (uint16_t& e : names) e = uint16_t(rng());
  uint32_t rows[80];
  uint8_t forms[80];
  SpriteSpan spans[80];
  for (int t = 0; t < 80; ++t) {
    rows[t] = rng() & rng();
    forms[t] = uint8_t(rng() & 31);
    const uint16_t a = uint16_t(rng() & 0x7FFE), b = uint16_t(rng() & 0x7FFE);
    const uint8_t columns = uint8_t(1 + rng() % 2);
    spans[t] =
        SpriteSpan{int16_t(rng() % 320), {a, columns == 2 ? b : a}, uint8_t(rng() & 31), columns};
  }
  std::vector<uint16_t> results[kPaths];
  ForEachPath([&](int path) {
    // Three lines of keys, then two of tile marks.
    std::vector<uint16_t> line(360 * 5, 0);
    uint16_t* marks = line.data() + 360 * 3;
    for (uint32_t r = 0; r < 8; ++r) {
      // Odd and even counts, so the 256-bit path also ends on a single row and the 512-bit
      // path on one to four.
      uint16_t* row = line.data() + 360 * (r % 3);
      FillKeyTiles(row, NameRun{names, 5 * r, 63, r, p.words.data()}, 41 - int32_t(r & 1),
                   KeyLayerPlaneB, uint16_t(r * 7), r & 2 ? marks : nullptr);
      MergeKeyTiles(row, NameRun{names, 60, 63, 7 - r, p.words.data()}, 33 + int32_t(r & 1),
                    KeyLayerPlaneA);
      MergeKeyTiles(row + 16, NameRun{names, 9 * r, 63, r, p.words.data()}, 5, KeyLayerWindow);
      FillKeyRows(line.data() + 360 * 2, rows + r, forms + r, 39 - int32_t(r), KeyLayerPlaneB, 3,
                  marks + 360 + r);
      const bool hit = DrawSpriteKeySpans(row, spans, 80, p.words.data(), KeyLayerSprite);
      line[360 * 5 - 1 - r] = hit;
    }
    results[path] = line;
  });
  for (int path = 1; path < kPaths; ++path) EXPECT_TRUE(results[0] == results[path]) << path;
}

// Runs of every length a 512-bit group or block can end on: each tile's priority goes to its
// eight marks (transparent pixels included), and nothing is stored past the run's last tile.
TEST(KeyLayers, TileMarksAndNothingPastTheRun) {
  Patterns p;
  p.Row(1, 2, 0x10000001);
  uint16_t names[64];
  uint32_t rows[64];
  uint8_t forms[64];
  for (int t = 0; t < 64; ++t) {
    names[t] = uint16_t(1 | (t % 3 == 1) << 15 | (t & 4) << 11);
    rows[t] = 0x00011000;  // pixel 0 in the first word, the low half
    forms[t] = uint8_t(names[t] >> 11);
  }
  constexpr uint16_t kUntouched = 0x0BEE;
  for (const int32_t n : {1, 3, 4, 5, 15, 16, 17, 21, 41}) {
    ForEachPath([&](int path) {
      for (int kind = 0; kind < 3; ++kind) {  // FillKeyTiles, FillKeyRows, MergeKeyTiles
        uint16_t dst[8 * 48], marks[8 * 48];
        for (int i = 0; i < 8 * 48; ++i) dst[i] = marks[i] = kUntouched;
        const NameRun run{names, 0, 63, 2, p.words.data()};
        if (kind == 0) FillKeyTiles(dst, run, n, KeyLayerPlaneB, 0x25, marks);
        if (kind == 1) FillKeyRows(dst, rows, forms, n, KeyLayerPlaneB, 0x25, marks);
        if (kind == 2) MergeKeyTiles(dst, run, n, KeyLayerPlaneA);
        for (int i = 0; i < 8 * 48; ++i) {
          const int t = i / 8;
          const bool high = t % 3 == 1;
          const uint16_t rank = kind == 2 ? (high ? kRankPlaneAHigh : kRankPlaneALow)
                                          : (high ? kRankPlaneBHigh : kRankPlaneBLow);
          const uint16_t opaque = uint16_t(rank | (t & 4) << 2 | 1);
          const uint16_t key = i % 8 == 0 || i % 8 == 7
                                   ? (kind == 2 ? std::max(opaque, kUntouched) : opaque)
                                   : (kind == 2 ? kUntouched : 0x25);
          const uint16_t mark = kind == 2 ? kUntouched : high ? 0xFFFF : 0;
          const auto where = ::testing::Message()
                             << "n " << n << " path " << path << " kind " << kind << " " << i;
          EXPECT_EQ(dst[i], t < n ? key : kUntouched) << where;
          EXPECT_EQ(marks[i], t < n ? mark : kUntouched) << where;
        }
      }
    });
  }
}

TEST(KeyLayers, KeysToPixelsLooksUpTheLargestKeysLowByteOnEveryPath) {
  DevicePixel pal[64];
  for (int i = 0; i < 64; ++i) pal[i] = DevicePixel(0x1000 + 37 * i);
  PaletteBytes bytes;
  SplitPalette(pal, bytes);
  // Each of the three wins a third of the pixels; the ranks run up to the high sprites'.
  uint16_t keys[3][96];
  for (int i = 0; i < 96; ++i)
    for (int j = 0; j < 3; ++j)
      keys[j][i] = uint16_t((i % 3 == j ? 8 - i % 4 : i % 4) << 8 | ((i * 5 + 7 * j) & 63));
  ForEachPath([&](int path) {
    DevicePixel out[96];
    std::memset(out, 0, sizeof out);
    KeysToPixels(keys[0], keys[1], keys[2], out, 96, pal, bytes);
    for (int i = 0; i < 96; ++i)
      EXPECT_EQ(out[i], pal[(i * 5 + 7 * (i % 3)) & 63]) << "path " << path << " " << i;
  });
}

TEST(KeyLayers, KeysToPixelsClearingGivesTheSamePixelsAndLeavesTheThirdKeysAtZero) {
  DevicePixel pal[64];
  for (int i = 0; i < 64; ++i) pal[i] = DevicePixel(0x2000 + 53 * i);
  PaletteBytes bytes;
  SplitPalette(pal, bytes);
  uint16_t keys[3][96];
  for (int i = 0; i < 96; ++i)
    for (int j = 0; j < 3; ++j) keys[j][i] = uint16_t(((i + j) % 9) << 8 | ((i * 7 + 11 * j) & 63));
  ForEachPath([&](int path) {
    DevicePixel expected[96], out[96];
    KeysToPixels(keys[0], keys[1], keys[2], expected, 96, pal, bytes);
    // The third keys, with one past the end that must be left as it is.
    uint16_t third[97];
    std::memcpy(third, keys[2], sizeof keys[2]);
    third[96] = 0x812;
    std::memset(out, 0, sizeof out);
    KeysToPixelsClearing(keys[0], keys[1], third, out, 96, pal, bytes);
    for (int i = 0; i < 96; ++i) {
      EXPECT_EQ(out[i], expected[i]) << "path " << path << " " << i;
      EXPECT_EQ(third[i], 0) << "path " << path << " " << i;
    }
    EXPECT_EQ(third[96], 0x812) << "path " << path;
  });
}

}  // namespace

// Shadow/highlight pixels: every path gives the same pixels and leaves the sprite keys at 0,
// over random keys of every rank, operators included, and random tile priorities.
TEST(KeyLayers, ShadowKeysToPixelsAgreesOnEveryPath) {
  std::mt19937 rng(5);
  DevicePixel pal[64];
  for (DevicePixel& c : pal) c = DevicePixel(rng() | 0x0821);
  PaletteBytes bytes;
  SplitPalette(pal, bytes);
  uint16_t a[96], b[96], s[96], na[96], nb[96];
  const uint16_t ranks[] = {kRankPlaneBLow,  kRankPlaneALow,  kRankWindowLow,
                            kRankPlaneBHigh, kRankPlaneAHigh, kRankWindowHigh};
  for (int i = 0; i < 96; ++i) {
    a[i] = rng() % 3 ? uint16_t(ranks[rng() % 6] | (rng() & 63)) : 0;
    b[i] = uint16_t(rng() % 3 ? ranks[rng() % 6] | (rng() & 63) : (rng() & 63));
    const uint16_t colour = rng() % 2 ? uint16_t(0x3E + rng() % 2) : uint16_t(rng() & 63);
    s[i] = rng() % 3 ? uint16_t((rng() % 2 ? kRankSpriteHigh : kRankSpriteLow) | colour) : 0;
    na[i] = rng() % 2 ? 0xFFFF : 0;
    nb[i] = rng() % 4 ? 0 : 0xFFFF;
  }
  std::vector<DevicePixel> results[kPaths];
  ForEachPath([&](int path) {
    uint16_t sprites[96];
    std::memcpy(sprites, s, sizeof s);
    std::vector<DevicePixel> out(96);
    ShadowKeysToPixels(a, b, sprites, na, nb, out.data(), 96, pal, bytes);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(sprites[i], 0) << "path " << path << " " << i;
    results[path] = out;
  });
  for (int path = 1; path < kPaths; ++path) EXPECT_TRUE(results[0] == results[path]) << path;
}
