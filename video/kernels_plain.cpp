// The plain kernels, pixel by pixel in any processor's instructions: the reference every vector
// set is tested against, and the set used where the processor has none of them.
#include "video/kernels.h"

#include <cstring>

#include "video/palette.h"

namespace {

// --- key tiles ----------------------------------------------------------------------------

// Pixel k of a row, as the shuffles order it.
inline uint32_t RowColour(uint32_t row, bool flip, int k) {
  // The two words of the row lie in memory order, so on a little-endian processor the first word,
  // with pixels 0 to 3, loads into the low half. Words 0x1234 and 0x5678 load as 0x56781234 and
  // swap to 0x12345678: pixel 0 is 1, or 8 when flipped.
  const uint32_t r = (row << 16) | (row >> 16);  // pixel 0 in the top nibble
  return flip ? (r >> (4 * k)) & 15 : (r >> (28 - 4 * k)) & 15;
}

// Colour 0 gives key 0 whatever the tile's rank, so a transparent pixel never beats what lies
// under it. Base[0] serves all eight pixels where RowKeys ORs in eight lanes, so those lanes must
// be equal for the two to agree.
inline uint16_t PlainKey(uint32_t row, uint8_t form, const KeyLayer& layer, int k) {
  const uint32_t v = RowColour(row, form & 1, k);
  return v ? uint16_t(layer.Form[form].Base[0] | v) : 0;
}

// Without Merge the old contents of dst are never read, so the buffer needs no clearing first;
// with it `under` is ignored.
template <bool Merge, class Tiles>
void KeyTiles(uint16_t* dst, Tiles tiles, int32_t n, const KeyLayer& layer, uint16_t under) {
  for (int32_t t = 0; t < n; ++t, dst += 8) {
    const KeyTile tile = tiles[t];
    for (int k = 0; k < 8; ++k) {
      const uint16_t key = PlainKey(tile.row, uint8_t(tile.form), layer, k);
      const uint16_t there = Merge ? dst[k] : under;
      // This compare is unsigned while the 128-bit kernels take a signed maximum: they agree only
      // for keys below 0x8000.
      dst[k] = key > there ? key : there;
    }
  }
}

void FillKeyTilesPlain(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                       uint16_t under, uint16_t* marks) {
  KeyTiles<false>(dst, RunTiles(run), n, layer, under);
  if (marks) MarkRunTiles(marks, run, n);
}

// Transparent pixels keep the key already there, so a caller that wants these tiles alone clears
// dst first, as DrawWindowKeys does.
void MergeKeyTilesPlain(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  KeyTiles<true>(dst, RunTiles(run), n, layer, 0);
}

void FillKeyRowsPlain(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                      const KeyLayer& layer, uint16_t under, uint16_t* marks) {
  if (marks) MarkFetchedTiles(marks, forms, n);
  KeyTiles<false>(dst, FetchedTiles{rows, forms}, n, layer, under);
}

// --- sprite spans -------------------------------------------------------------------------

bool DrawSpriteKeySpansPlain(uint16_t* line, const SpriteSpan* spans, int32_t n,
                             const uint16_t* patterns, const KeyLayer& layer) {
  bool hit = false;
  for (int32_t t = 0; t < n; ++t) {
    const SpriteSpan& s = spans[t];
    for (int32_t c = 0; c < s.columns; ++c) {
      uint32_t row;
      // row[c] counts 16-bit words and is even (PutSpriteSpans masks it), so the second word read
      // is at most VRAM's last.
      std::memcpy(&row, patterns + s.row[c], sizeof row);
      // pos runs from -7 to 319, so keys land from -7 to 326 and the line needs room at both ends.
      uint16_t* dst = line + s.pos + 8 * c;
      for (int k = 0; k < 8; ++k) {
        const uint16_t key = PlainKey(row, s.form, layer, k);
        if (key == 0) continue;
        // Spans come nearest first, so the key already there stays. The line must start at 0, or
        // stale keys would hide sprites and count as collisions.
        if (dst[k])
          hit = true;
        else
          dst[k] = key;
      }
    }
  }
  return hit;
}

// --- keys to pixels -----------------------------------------------------------------------

template <bool Clear>
void LargestKeysToPixels(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* cleared,
                         DevicePixel* out, int32_t n, const DevicePixel* pal) {
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t ab = a[i] > b[i] ? a[i] : b[i];
    // Whole keys are compared before the mask drops the rank: 0x0105 beats 0x003F and gives entry
    // 5.
    out[i] = pal[(ab > c[i] ? ab : c[i]) & 63];
    // `cleared` is the same buffer as c, so it is zeroed only after c[i] has been read.
    if (Clear) cleared[i] = 0;
  }
}

void KeysToPixelsPlain(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                       int32_t n, const DevicePixel* pal, const PaletteBytes&) {
  LargestKeysToPixels<false>(a, b, c, nullptr, out, n, pal);
}

void KeysToPixelsClearingPlain(const uint16_t* a, const uint16_t* b, uint16_t* c, DevicePixel* out,
                               int32_t n, const DevicePixel* pal, const PaletteBytes&) {
  LargestKeysToPixels<true>(a, b, c, c, out, n, pal);
}

void IndexesToPixelsPlain(const uint8_t* index, DevicePixel* out, int32_t n, const DevicePixel* pal,
                          const PaletteBytes&) {
  for (int32_t i = 0; i < n; ++i) out[i] = pal[index[i] & 63];
}

// --- shadow/highlight ---------------------------------------------------------------------

ShadeLine Shade;

// ShadeKeys pixel by pixel into the line's arrays, then the entries looked up and shaded.
void ShadowKeysToPixelsPlain(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                             const uint16_t* nb, DevicePixel* out, int32_t n,
                             const DevicePixel* pal, const PaletteBytes& bytes) {
  for (int32_t i = 0; i < n; ++i) {
    // The low six bits are the palette entry, the bits above them the intensity.
    const uint32_t shade = ShadeKeys(a[i], b[i], s[i], na[i] | nb[i]);
    Shade.Index[i] = uint8_t(shade & 63);
    Shade.Dark[i] = (shade >> 6) == kShadeDark ? 0xFFFF : 0;
    Shade.Light[i] = (shade >> 6) == kShadeLight ? 0xFFFF : 0;
    s[i] = 0;
  }
  IndexesToPixelsPlain(Shade.Index, out, n, pal, bytes);
  for (int32_t i = 0; i < n; ++i) {
    // Shading works on finished colours, so it follows the palette lookup.
    if (Shade.Dark[i]) out[i] = ShadowPixel(out[i]);
    if (Shade.Light[i]) out[i] = HighlightPixel(out[i]);
  }
}

}  // namespace

// Constant initialization makes the table usable even from other files' dynamic initializers.
constinit const VideoKernelSet kKernelsPlain = {
    .Set = kVectorPlain,
    .FillKeyTiles = FillKeyTilesPlain,
    .MergeKeyTiles = MergeKeyTilesPlain,
    .FillKeyRows = FillKeyRowsPlain,
    .DrawSpriteKeySpans = DrawSpriteKeySpansPlain,
    .KeysToPixels = KeysToPixelsPlain,
    .KeysToPixelsClearing = KeysToPixelsClearingPlain,
    .ShadowKeysToPixels = ShadowKeysToPixelsPlain,
    .IndexesToPixels = IndexesToPixelsPlain,
};
