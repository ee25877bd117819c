// The 128-bit kernels (SSSE3): a tile's eight keys from one byte shuffle, and palette lookups
// sixteen pixels at a time from byte tables.
#include "video/kernels.h"

#include <cstring>

#include "video/kernels_x86.h"

#if defined(MORVEX_X86)

namespace {

// --- key tiles ----------------------------------------------------------------------------

void FillKeyTilesSsse3(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                       uint16_t under, uint16_t* marks) {
  KeyTilesShuffle<false>(dst, RunTiles(run), 0, n, layer, under);
  if (marks) MarkRunTiles(marks, run, n);
}

void MergeKeyTilesSsse3(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  KeyTilesShuffle<true>(dst, RunTiles(run), 0, n, layer, 0);
}

void FillKeyRowsSsse3(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                      const KeyLayer& layer, uint16_t under, uint16_t* marks) {
  if (marks) MarkFetchedTiles(marks, forms, n);
  KeyTilesShuffle<false>(dst, FetchedTiles{rows, forms}, 0, n, layer, under);
}

// --- sprite spans -------------------------------------------------------------------------

// A sprite pixel is taken where no sprite pixel is yet (the key there is 0): the nearest
// sprite stays on top whatever the priorities. An opaque pixel over one already there is a
// collision; returns whether any was met.
MORVEX_SSSE3 bool DrawSpriteKeySpansSsse3(uint16_t* line, const SpriteSpan* spans, int32_t n,
                                          const uint16_t* patterns, const KeyLayer& layer) {
  const __m128i zero = _mm_setzero_si128();
  __m128i clear = _mm_set1_epi16(-1);  // lanes where no opaque pixel met another
  for (int32_t k = 0; k < n; ++k) {
    const SpriteSpan& s = spans[k];
    const KeyForm& form = layer.Form[s.form];
    for (int32_t c = 0; c < s.columns; ++c) {
      uint32_t row;
      std::memcpy(&row, patterns + s.row[c], sizeof row);
      const __m128i keys = RowKeys(row, form);
      __m128i* at = reinterpret_cast<__m128i*>(line + s.pos + 8 * c);
      const __m128i old = _mm_loadu_si128(at);
      const __m128i free = _mm_cmpeq_epi16(old, zero);
      clear = _mm_and_si128(clear, _mm_or_si128(free, _mm_cmpeq_epi16(keys, zero)));
      _mm_storeu_si128(at, _mm_or_si128(old, _mm_and_si128(free, keys)));
    }
  }
  return _mm_movemask_epi8(clear) != 0xFFFF;
}

// --- keys to pixels -----------------------------------------------------------------------

// Sixteen indexes at a time: each palette line's tables are looked up with the index made to
// select nothing (bit 7 set) unless its line matches, and the four results are merged.
struct ShuffleTables {
  __m128i Low[4], High[4];
};

MORVEX_SSSE3 inline ShuffleTables LoadShuffleTables(const PaletteBytes& bytes) {
  ShuffleTables t;
  for (int l = 0; l < 4; ++l) {
    t.Low[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[l]));
    t.High[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[l]));
  }
  return t;
}

MORVEX_SSSE3 inline void LookUpSixteen(__m128i idx, DevicePixel* out, const ShuffleTables& t) {
  const __m128i bias = _mm_set1_epi8(0x70);
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  for (int l = 0; l < 4; ++l) {
    // Line l's indexes become 0x70 + colour; any other line's 0x80 or more.
    const __m128i sel = _mm_add_epi8(_mm_xor_si128(idx, _mm_set1_epi8(char(16 * l))), bias);
    lo = _mm_or_si128(lo, _mm_shuffle_epi8(t.Low[l], sel));
    hi = _mm_or_si128(hi, _mm_shuffle_epi8(t.High[l], sel));
  }
  __m128i* at = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(at, _mm_unpacklo_epi8(lo, hi));
  _mm_storeu_si128(at + 1, _mm_unpackhi_epi8(lo, hi));
}

// The low bytes of the largest of three keys, 16 at a time, packed into indexes and looked up
// as above. With Clear, `cleared` (the third keys) is zeroed as it is read.
MORVEX_SSSE3 inline __m128i LargestKeys(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                        int32_t i) {
  auto at = [i](const uint16_t* keys) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
  };
  return _mm_and_si128(_mm_max_epi16(_mm_max_epi16(at(a), at(b)), at(c)), _mm_set1_epi16(0xFF));
}

template <bool Clear>
MORVEX_SSSE3 void LargestKeysToPixels(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                      uint16_t* cleared, DevicePixel* out, int32_t n,
                                      const PaletteBytes& bytes) {
  const ShuffleTables t = LoadShuffleTables(bytes);
  for (int32_t i = 0; i < n; i += 16) {
    const __m128i idx = _mm_packus_epi16(LargestKeys(a, b, c, i), LargestKeys(a, b, c, i + 8));
    if (Clear) {
      __m128i* at = reinterpret_cast<__m128i*>(cleared + i);
      _mm_storeu_si128(at, _mm_setzero_si128());
      _mm_storeu_si128(at + 1, _mm_setzero_si128());
    }
    LookUpSixteen(idx, out + i, t);
  }
}

void KeysToPixelsSsse3(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                       int32_t n, const DevicePixel*, const PaletteBytes& bytes) {
  LargestKeysToPixels<false>(a, b, c, nullptr, out, n, bytes);
}

void KeysToPixelsClearingSsse3(const uint16_t* a, const uint16_t* b, uint16_t* c, DevicePixel* out,
                               int32_t n, const DevicePixel*, const PaletteBytes& bytes) {
  LargestKeysToPixels<true>(a, b, c, c, out, n, bytes);
}

// --- shadow/highlight ---------------------------------------------------------------------

ShadeLine Shade;

// Eight pixels of ShadeKeys at once into the line's arrays.
inline void ShadeEight(const uint16_t* a, const uint16_t* b, const uint16_t* s, const uint16_t* na,
                       const uint16_t* nb, int32_t i) {
  auto at = [i](const uint16_t* keys) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
  };
  const __m128i sprite = at(s);
  const __m128i planes = _mm_max_epi16(at(a), at(b));
  const __m128i shown = _mm_cmpgt_epi16(sprite, planes);
  const __m128i colour = _mm_and_si128(sprite, _mm_set1_epi16(0xFF));
  const __m128i op = _mm_and_si128(
      shown, _mm_cmpeq_epi16(_mm_and_si128(colour, _mm_set1_epi16(0xFE)), _mm_set1_epi16(0x3E)));
  const __m128i drawn = _mm_andnot_si128(op, shown);
  const __m128i high = _mm_cmpgt_epi16(sprite, _mm_set1_epi16(short(kRankSpriteHigh - 1)));
  const __m128i fourteen =
      _mm_cmpeq_epi16(_mm_and_si128(colour, _mm_set1_epi16(15)), _mm_set1_epi16(14));
  const __m128i normal = _mm_or_si128(_mm_or_si128(at(na), at(nb)),
                                      _mm_and_si128(drawn, _mm_or_si128(high, fourteen)));
  const __m128i raise = _mm_and_si128(op, _mm_cmpeq_epi16(colour, _mm_set1_epi16(0x3E)));
  const __m128i lower = _mm_and_si128(op, _mm_cmpeq_epi16(colour, _mm_set1_epi16(0x3F)));
  const __m128i shows = _mm_or_si128(_mm_and_si128(drawn, sprite), _mm_andnot_si128(drawn, planes));
  const __m128i index = _mm_and_si128(shows, _mm_set1_epi16(63));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Shade.Index + i), _mm_packus_epi16(index, index));
  const __m128i dark =
      _mm_or_si128(_mm_andnot_si128(_mm_or_si128(normal, raise), _mm_set1_epi16(-1)), lower);
  _mm_store_si128(reinterpret_cast<__m128i*>(Shade.Dark + i), dark);
  _mm_store_si128(reinterpret_cast<__m128i*>(Shade.Light + i), _mm_and_si128(raise, normal));
}

// The intensities applied to eight finished pixels.
inline void ApplyShadeEight(DevicePixel* out, int32_t i) {
  __m128i* at = reinterpret_cast<__m128i*>(out + i);
  const __m128i px = _mm_loadu_si128(at);
  const __m128i dark = _mm_load_si128(reinterpret_cast<const __m128i*>(Shade.Dark + i));
  const __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(Shade.Light + i));
  const __m128i shadowed = _mm_and_si128(_mm_srli_epi16(px, 1), _mm_set1_epi16(0x7BEF));
  const __m128i highlighted = _mm_or_si128(shadowed, _mm_set1_epi16(short(0x8410)));
  const __m128i plain = _mm_andnot_si128(_mm_or_si128(dark, light), px);
  _mm_storeu_si128(at, _mm_or_si128(plain, _mm_or_si128(_mm_and_si128(dark, shadowed),
                                                        _mm_and_si128(light, highlighted))));
}

}  // namespace

MORVEX_SSSE3 void IndexesToPixelsSsse3(const uint8_t* index, DevicePixel* out, int32_t n,
                                       const DevicePixel*, const PaletteBytes& bytes) {
  const ShuffleTables t = LoadShuffleTables(bytes);
  for (int32_t i = 0; i < n; i += 16)
    LookUpSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i)), out + i, t);
}

void ShadowKeysToPixelsSsse3(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                             const uint16_t* nb, DevicePixel* out, int32_t n,
                             const DevicePixel* pal, const PaletteBytes& bytes) {
  for (int32_t i = 0; i < n; i += 8) ShadeEight(a, b, s, na, nb, i);
  std::memset(s, 0, size_t(n) * sizeof(uint16_t));
  IndexesToPixelsSsse3(Shade.Index, out, n, pal, bytes);
  for (int32_t i = 0; i < n; i += 8) ApplyShadeEight(out, i);
}

constinit const VideoKernelSet kKernelsSsse3 = {
    .Set = kVectorSsse3,
    .FillKeyTiles = FillKeyTilesSsse3,
    .MergeKeyTiles = MergeKeyTilesSsse3,
    .FillKeyRows = FillKeyRowsSsse3,
    .DrawSpriteKeySpans = DrawSpriteKeySpansSsse3,
    .KeysToPixels = KeysToPixelsSsse3,
    .KeysToPixelsClearing = KeysToPixelsClearingSsse3,
    .ShadowKeysToPixels = ShadowKeysToPixelsSsse3,
    .IndexesToPixels = IndexesToPixelsSsse3,
};

#endif
