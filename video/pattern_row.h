// Pattern rows shared by both renderers: eight 4-bit colours expanded at once, stored over a
// row of device pixels or of palette indexes; and the line renderer's kernels, which turn rows
// into layer keys and keys into pixels, in one version per instruction set.
#pragma once

#include <cstdint>

#include "video/pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
// row: the two VRAM words of the row, pixel 0 in the top nibble. The eight colour numbers as
// bytes in screen order (Flip: right to left) in the low half.
template <bool Flip>
inline __m128i ExpandPatternRow(uint32_t row) {
  const uint32_t ordered = Flip ? row : __builtin_bswap32(row);
  const __m128i bytes = _mm_cvtsi32_si128(int(ordered));
  const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
  return Flip ? _mm_unpacklo_epi8(low, high) : _mm_unpacklo_epi8(high, low);
}
#endif

// One pattern row stored over a row of device pixels: colour 0 keeps what is there, any other
// colour v becomes pal[v]. Flip stores it right to left. Returns the opaque pixels, bit k for
// dst[k].
template <bool Flip>
inline uint32_t StorePatternRow(DevicePixel* dst, uint32_t row, const DevicePixel* pal) {
  auto colour = [row](int k) { return Flip ? (row >> (4 * k)) & 15 : (row >> (28 - 4 * k)) & 15; };
#if defined(__SSE2__)
  // The transparent lanes come from the colour numbers; the pixels are blended over what is
  // there, so no pixel needs a branch.
  const __m128i clear = _mm_cmpeq_epi8(ExpandPatternRow<Flip>(row), _mm_setzero_si128());
  const __m128i keep = _mm_unpacklo_epi8(clear, clear);
  const __m128i pixels = _mm_set_epi16(
      short(pal[colour(7)]), short(pal[colour(6)]), short(pal[colour(5)]), short(pal[colour(4)]),
      short(pal[colour(3)]), short(pal[colour(2)]), short(pal[colour(1)]), short(pal[colour(0)]));
  __m128i* at = reinterpret_cast<__m128i*>(dst);
  const __m128i old = _mm_loadu_si128(at);
  _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, pixels)));
  return ~uint32_t(_mm_movemask_epi8(clear)) & 0xFF;
#else
  uint32_t opaque = 0;
  for (int k = 0; k < 8; ++k) {
    const uint32_t v = colour(k);
    if (v) {
      dst[k] = pal[v];
      opaque |= 1u << k;
    }
  }
  return opaque;
#endif
}

#if defined(__SSE2__)
// A pattern row as palette indexes in screen order, with its transparent lanes, ready to be
// stored; a row drawn again (the same entry on the next tile) need not be expanded again.
struct IndexRow {
  __m128i Indexes;
  __m128i Clear;
};

// raw: the row's two VRAM words as they lie in memory, the first (pixels 0-3) in the low half.
// Colour v of the row becomes 16 x palLine + v.
template <bool Flip>
inline IndexRow ExpandIndexRow(uint32_t raw, uint32_t palLine) {
  // Split into nibbles each word reads 2 3 0 1 (pixels); swapping the byte pairs, or
  // reversing the four pairs when flipped, gives screen order.
  const __m128i bytes = _mm_cvtsi32_si128(int(raw));
  const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
  const __m128i colours = Flip ? _mm_shufflelo_epi16(_mm_unpacklo_epi8(low, high), 0x4E)
                               : _mm_shufflelo_epi16(_mm_unpacklo_epi8(high, low), 0xB1);
  alignas(16) static constexpr uint64_t kLineBase[4] = {0, 0x1010101010101010u, 0x2020202020202020u,
                                                        0x3030303030303030u};
  const __m128i base = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLineBase + palLine));
  return {_mm_or_si128(colours, base), _mm_cmpeq_epi8(colours, _mm_setzero_si128())};
}

// Stores the row's opaque pixels at dst; returns them, bit k for dst[k].
inline uint32_t StoreIndexRow(uint8_t* dst, const IndexRow& row) {
  __m128i* at = reinterpret_cast<__m128i*>(dst);
  const __m128i old = _mm_loadl_epi64(at);
  _mm_storel_epi64(
      at, _mm_or_si128(_mm_and_si128(row.Clear, old), _mm_andnot_si128(row.Clear, row.Indexes)));
  return ~uint32_t(_mm_movemask_epi8(row.Clear)) & 0xFF;
}
#endif

// One pattern row stored over a row of palette indexes (HighPal entry numbers): colour 0
// keeps what is there, any other colour v becomes 16 x palLine + v. raw as above. Returns the
// opaque pixels, bit k for dst[k].
template <bool Flip>
inline uint32_t StoreIndexRow(uint8_t* dst, uint32_t raw, uint32_t palLine) {
#if defined(__SSE2__)
  return StoreIndexRow(dst, ExpandIndexRow<Flip>(raw, palLine));
#else
  const uint32_t row = (raw << 16) | (raw >> 16);
  uint32_t opaque = 0;
  for (int k = 0; k < 8; ++k) {
    const uint32_t v = Flip ? (row >> (4 * k)) & 15 : (row >> (28 - 4 * k)) & 15;
    if (v) {
      dst[k] = uint8_t(16 * palLine + v);
      opaque |= 1u << k;
    }
  }
  return opaque;
#endif
}

// HighPal split into byte tables, one 16-byte table of low and one of high pixel bytes per
// palette line, for byte-shuffle lookups.
struct alignas(16) PaletteBytes {
  uint8_t Low[4][16];
  uint8_t High[4][16];
};
void SplitPalette(const DevicePixel* pal, PaletteBytes& bytes);

// --- layer keys ---------------------------------------------------------------------------
// A line can be composed as 16-bit keys instead of painted layer over layer: the high byte is
// the rank of the layer and pass that drew the pixel, the low byte its HighPal entry number,
// and colour 0 gives key 0. A pixel of a higher rank covers one of a lower rank, so the planes
// merge by taking the larger key in any order and no high-priority tile needs a second pass.
enum : uint16_t {
  kRankBackground = 0x000,
  kRankPlaneBLow = 0x100,
  kRankPlaneALow = 0x200,
  kRankWindowLow = 0x300,
  kRankSpriteLow = 0x400,
  kRankPlaneBHigh = 0x500,
  kRankPlaneAHigh = 0x600,
  kRankWindowHigh = 0x700,
  kRankSpriteHigh = 0x800,
};

// How one pattern row becomes keys, for one value of the entry's bits 15-11 (name-table entry
// or sprite attribute word: priority, palette line, vertical and horizontal flip).
struct alignas(16) KeyForm {
  uint8_t Order[16];  // byte shuffle from the row's nibbles, widened to words, to screen order
  uint16_t Base[8];   // rank | 16 x palette line, in every lane
};
// One layer's forms, indexed by entry >> 11; the priority bit picks its low or high rank.
// Bases[f] is Form[f].Base[0], side by side for a word permute.
struct KeyLayer {
  KeyForm Form[32];
  uint16_t Bases[32];
};
extern const KeyLayer KeyLayerPlaneB, KeyLayerPlaneA, KeyLayerWindow, KeyLayerSprite;

// Word offset of pattern row r (0-7) within its pattern for each value of entry >> 11, whose
// bit 1 (the entry's bit 12) flips the pattern vertically.
struct TileRowOffsets {
  uint8_t Of[8][32];
};
extern const TileRowOffsets kTileRowOffsets;

// A run of name-table entries read in place: entry t is names[(first + t) & mask], and its
// pattern row r is read from patterns (VRAM).
struct NameRun {
  const uint16_t* names;
  uint32_t first, mask;
  uint32_t r;
  const uint16_t* patterns;
};
// One or two side-by-side columns of a sprite's row on a line, 8 or 16 keys from pos on: the
// word indexes of their pattern rows (a single column gives its own twice) and the attribute
// word's bits 15-11.
struct SpriteSpan {
  int16_t pos;
  uint16_t row[2];
  uint8_t form;
  uint8_t columns;  // 1 or 2
};

// One shadow/highlight pixel from the keys of the planes (a, b) and the sprites (s) and its
// tiles' priority: the palette entry shown (bits 5-0) and its intensity (bits 7-6, a kShade
// value). Sprite colours 62 and 63 are operators on the pixel beneath; see pattern_row.cpp.
enum : uint32_t { kShadeNormal = 0, kShadeDark = 1, kShadeLight = 2 };
uint32_t ShadeKeys(uint16_t a, uint16_t b, uint16_t s, bool tileHigh);

// --- the kernels ---------------------------------------------------------------------------
// Each operation below comes in one version per instruction set, all drawing the same keys and
// pixels. The set is chosen once, as the program starts, from what the processor has; the
// operations call through the chosen set's table.

// The instruction sets, narrowest first: plain (the reference, any processor), the 128-bit byte
// shuffle (SSSE3), the 256-bit shuffle (AVX2) and the 512-bit word permutes (AVX-512 F, BW, VL).
enum VectorSet : uint32_t { kVectorPlain, kVectorSsse3, kVectorAvx2, kVectorAvx512 };

// The run's n tiles side by side from dst on: FillKeyTiles stores the larger of each key and
// `under`, MergeKeyTiles the larger of each key and the one there. With marks (shadow/highlight
// mode), FillKeyTiles also stores each tile's priority over its eight positions from marks on,
// all ones for 1, transparent pixels included.
using FillKeyTilesFn = void (*)(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                                uint16_t under, uint16_t* marks);
using MergeKeyTilesFn = void (*)(uint16_t* dst, const NameRun& run, int32_t n,
                                 const KeyLayer& layer);
// FillKeyTiles from rows fetched beforehand: rows[t] the two VRAM words of row t as they lie in
// memory (pixels 0-3 in the low half), forms[t] its entry >> 11; marks as for FillKeyTiles.
using FillKeyRowsFn = void (*)(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                               const KeyLayer& layer, uint16_t under, uint16_t* marks);
// n spans, nearest sprite first, their rows read from patterns: an opaque pixel is taken only
// where no sprite pixel is yet, so the nearest sprite's pixel stays whatever the priorities
// (they rank the sprite against the planes only). Returns whether an opaque pixel met one
// already there (a sprite collision).
using DrawSpriteKeySpansFn = bool (*)(uint16_t* line, const SpriteSpan* spans, int32_t n,
                                      const uint16_t* patterns, const KeyLayer& layer);
// n pixels (a multiple of 32) from the larger of three keys each: out[i] = pal[k & 63] with k
// the largest of a[i], b[i], c[i]. bytes must be SplitPalette of pal.
using KeysToPixelsFn = void (*)(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                DevicePixel* out, int32_t n, const DevicePixel* pal,
                                const PaletteBytes& bytes);
// KeysToPixels that leaves c[0] to c[n - 1] at 0, as it goes: a layer whose keys must start
// from 0 on every line is cleared with the stores of its last reading.
using KeysToPixelsClearingFn = void (*)(const uint16_t* a, const uint16_t* b, uint16_t* c,
                                        DevicePixel* out, int32_t n, const DevicePixel* pal,
                                        const PaletteBytes& bytes);
// Shadow/highlight mode: n pixels (a multiple of 16) from the planes' keys a and b, the
// sprites' keys s (left at 0, as KeysToPixelsClearing leaves them) and the planes' tile
// priorities na and nb (all ones where the tile there has priority 1, transparent or not):
// ShadeKeys for every pixel.
using ShadowKeysToPixelsFn = void (*)(const uint16_t* a, const uint16_t* b, uint16_t* s,
                                      const uint16_t* na, const uint16_t* nb, DevicePixel* out,
                                      int32_t n, const DevicePixel* pal, const PaletteBytes& bytes);
// n pixels (a multiple of 16) from n palette indexes 0-63: out[i] = pal[index[i]]. bytes must
// be SplitPalette of pal.
using IndexesToPixelsFn = void (*)(const uint8_t* index, DevicePixel* out, int32_t n,
                                   const DevicePixel* pal, const PaletteBytes& bytes);

struct VideoKernelSet {
  VectorSet Set;
  FillKeyTilesFn FillKeyTiles;
  MergeKeyTilesFn MergeKeyTiles;
  FillKeyRowsFn FillKeyRows;
  DrawSpriteKeySpansFn DrawSpriteKeySpans;
  KeysToPixelsFn KeysToPixels;
  KeysToPixelsClearingFn KeysToPixelsClearing;
  ShadowKeysToPixelsFn ShadowKeysToPixels;
  IndexesToPixelsFn IndexesToPixels;
};

// The set in use: the widest the processor has, unless narrowed by VideoKernelsSelect.
extern VideoKernelSet VideoKernels;
// The widest set the processor has.
VectorSet CpuVectorSet();
// The widest set up to `widest` that the processor has becomes the one in use: tests and
// benchmarks run each version so, and restore kVectorAvx512 (the processor's widest) after.
void VideoKernelsSelect(VectorSet widest);

inline void FillKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                         uint16_t under, uint16_t* marks = nullptr) {
  VideoKernels.FillKeyTiles(dst, run, n, layer, under, marks);
}
inline void MergeKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  VideoKernels.MergeKeyTiles(dst, run, n, layer);
}
inline void FillKeyRows(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                        const KeyLayer& layer, uint16_t under, uint16_t* marks = nullptr) {
  VideoKernels.FillKeyRows(dst, rows, forms, n, layer, under, marks);
}
inline bool DrawSpriteKeySpans(uint16_t* line, const SpriteSpan* spans, int32_t n,
                               const uint16_t* patterns, const KeyLayer& layer) {
  return VideoKernels.DrawSpriteKeySpans(line, spans, n, patterns, layer);
}
inline void KeysToPixels(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                         int32_t n, const DevicePixel* pal, const PaletteBytes& bytes) {
  VideoKernels.KeysToPixels(a, b, c, out, n, pal, bytes);
}
inline void KeysToPixelsClearing(const uint16_t* a, const uint16_t* b, uint16_t* c,
                                 DevicePixel* out, int32_t n, const DevicePixel* pal,
                                 const PaletteBytes& bytes) {
  VideoKernels.KeysToPixelsClearing(a, b, c, out, n, pal, bytes);
}
inline void ShadowKeysToPixels(const uint16_t* a, const uint16_t* b, uint16_t* s,
                               const uint16_t* na, const uint16_t* nb, DevicePixel* out, int32_t n,
                               const DevicePixel* pal, const PaletteBytes& bytes) {
  VideoKernels.ShadowKeysToPixels(a, b, s, na, nb, out, n, pal, bytes);
}
inline void IndexesToPixels(const uint8_t* index, DevicePixel* out, int32_t n,
                            const DevicePixel* pal, const PaletteBytes& bytes) {
  VideoKernels.IndexesToPixels(index, out, n, pal, bytes);
}
