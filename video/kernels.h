// What the pattern-row kernels of every instruction set share: where a run's tiles come from,
// the plain reading of a row as keys, and each set's table of kernels.
#pragma once

#include <cstdint>
#include <cstring>

#include "video/pattern_row.h"

// One table per instruction set, each in its own file (kernels_plain.cpp, kernels_ssse3.cpp,
// kernels_avx2.cpp, kernels_avx512.cpp); a set without a kernel of its own for some operation
// takes the narrower set's.
extern const VideoKernelSet kKernelsPlain, kKernelsSsse3, kKernelsAvx2, kKernelsAvx512;

// The kernels the wider sets borrow.
void IndexesToPixelsSsse3(const uint8_t* index, DevicePixel* out, int32_t n, const DevicePixel* pal,
                          const PaletteBytes& bytes);
void ShadowKeysToPixelsSsse3(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                             const uint16_t* nb, DevicePixel* out, int32_t n,
                             const DevicePixel* pal, const PaletteBytes& bytes);
void IndexesToPixelsAvx2(const uint8_t* index, DevicePixel* out, int32_t n, const DevicePixel* pal,
                         const PaletteBytes& bytes);
bool DrawSpriteKeySpansAvx2(uint16_t* line, const SpriteSpan* spans, int32_t n,
                            const uint16_t* patterns, const KeyLayer& layer);
void ShadowKeysToPixelsAvx2(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                            const uint16_t* nb, DevicePixel* out, int32_t n, const DevicePixel* pal,
                            const PaletteBytes& bytes);

// Byte b (0-15) of the shuffle that puts a pattern row's split nibbles, widened to words, in
// screen order (flip: right to left); the split gives pixels 2 3 0 1 6 7 4 5.
constexpr uint8_t KeyOrderByte(bool flip, int b) {
  constexpr uint8_t kAhead[8] = {2, 3, 0, 1, 6, 7, 4, 5};
  constexpr uint8_t kFlipped[8] = {5, 4, 7, 6, 1, 0, 3, 2};
  return uint8_t(2 * (flip ? kFlipped[b / 2] : kAhead[b / 2]) + (b & 1));
}

// A tile for the key kernels: its pattern row as it lies in memory and its entry's bits 15-11.
struct KeyTile {
  uint32_t row;
  uint32_t form;
};

// Where the kernels' tiles come from: a name run read in place, or rows fetched beforehand.
struct RunTiles {
  const uint16_t* names;
  uint32_t first, mask;
  const uint8_t* rowOffsets;
  const uint16_t* patterns;

  explicit RunTiles(const NameRun& run)
      : names(run.names),
        first(run.first),
        mask(run.mask),
        rowOffsets(kTileRowOffsets.Of[run.r]),
        patterns(run.patterns) {}
  KeyTile operator[](int32_t t) const {
    const uint32_t entry = names[(first + uint32_t(t)) & mask];
    KeyTile tile;
    tile.form = entry >> 11;
    std::memcpy(&tile.row, patterns + 16 * (entry & 0x7FF) + rowOffsets[tile.form],
                sizeof tile.row);
    return tile;
  }
};

struct FetchedTiles {
  const uint32_t* rows;
  const uint8_t* forms;

  KeyTile operator[](int32_t t) const { return {rows[t], forms[t]}; }
};

// Each tile's priority over its eight marks, from its form (entry >> 11), for the kernels that
// do not store them.
template <class Forms>
void MarkTiles(uint16_t* marks, Forms forms, int32_t n) {
  static constexpr uint16_t kMarks[2][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  for (int32_t t = 0; t < n; ++t)
    std::memcpy(marks + 8 * t, kMarks[(forms(t) >> 4) & 1], sizeof kMarks[0]);
}

// The marks of a name run's tiles, and of rows fetched beforehand.
inline void MarkRunTiles(uint16_t* marks, const NameRun& run, int32_t n) {
  MarkTiles(
      marks, [&run](int32_t t) { return uint32_t(run.names[(run.first + t) & run.mask]) >> 11; },
      n);
}
inline void MarkFetchedTiles(uint16_t* marks, const uint8_t* forms, int32_t n) {
  MarkTiles(
      marks, [forms](int32_t t) { return uint32_t(forms[t]); }, n);
}

// A line's pixels as palette entries and the intensity each is shown in, worked out before the
// entries become pixels; positions -8 to 327 are enough room for any line.
struct ShadeLine {
  alignas(32) uint8_t Index[336];
  alignas(32) uint16_t Dark[336];   // all ones where the pixel is shadowed
  alignas(32) uint16_t Light[336];  // all ones where it is highlighted
};
