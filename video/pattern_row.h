// One pattern row stored over a row of device pixels, shared by both renderers: colour 0 keeps
// what is there, any other colour v becomes pal[v].
#pragma once

#include <cstdint>

#include "video/pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// row: the two VRAM words of the row, pixel 0 in the top nibble. Flip stores it right to left.
// Returns the opaque pixels, bit k for dst[k].
template <bool Flip>
inline uint32_t StorePatternRow(DevicePixel* dst, uint32_t row, const DevicePixel* pal) {
  auto colour = [row](int k) { return Flip ? (row >> (4 * k)) & 15 : (row >> (28 - 4 * k)) & 15; };
#if defined(__SSE2__)
  // The eight colour numbers as bytes in screen order give the transparent lanes; the pixels
  // are blended over what is there, so no pixel needs a branch.
  const uint32_t ordered = Flip ? row : __builtin_bswap32(row);
  const __m128i bytes = _mm_cvtsi32_si128(int(ordered));
  const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
  const __m128i index = Flip ? _mm_unpacklo_epi8(low, high) : _mm_unpacklo_epi8(high, low);
  const __m128i clear = _mm_cmpeq_epi8(index, _mm_setzero_si128());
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
