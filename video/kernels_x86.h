// What the x86 kernels share: the target of each instruction set, a pattern row's nibbles split
// into bytes, one row's keys and sixteen palette lookups with the 128-bit byte shuffle. Every
// function here carries the narrowest target it needs, so each file that includes it compiles
// the same code and a wider kernel may inline it.
#pragma once

#include <cstdint>

#include "video/cpu_features.h"
#include "video/kernels.h"

#define MORVEX_SSSE3 __attribute__((target("ssse3")))
#define MORVEX_AVX2 __attribute__((target("avx2")))
#define MORVEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Pattern rows' nibbles split into bytes in the order the rows' memory gives them: pixels
// 2 3 0 1 6 7 4 5 of each row (each word's low byte holds its pixels 2 and 3).
inline __m128i SplitNibbles(__m128i bytes) {
  const __m128i m = _mm_set1_epi8(15);
  return _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), m), _mm_and_si128(bytes, m));
}

inline __m128i LoadForm(const uint8_t* bytes) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Eight keys in screen order; colour 0 gives 0 (the sign operation clears its lanes).
MORVEX_SSSE3 inline __m128i RowKeys(uint32_t row, const KeyForm& form) {
  const __m128i colours = _mm_shuffle_epi8(
      _mm_unpacklo_epi8(SplitNibbles(_mm_cvtsi32_si128(int(row))), _mm_setzero_si128()),
      LoadForm(form.Order));
  const __m128i base = LoadForm(reinterpret_cast<const uint8_t*>(form.Base));
  return _mm_sign_epi16(_mm_or_si128(colours, base), colours);
}

// Tiles t to n - 1 one at a time: Merge takes the larger of each key and the one there, else of
// each key and `under`.
template <bool Merge, class Tiles>
MORVEX_SSSE3 void KeyTilesShuffle(uint16_t* dst, Tiles tiles, int32_t t, int32_t n,
                                  const KeyLayer& layer, uint16_t under) {
  const __m128i below = _mm_set1_epi16(short(under));
  for (; t < n; ++t) {
    const KeyTile tile = tiles[t];
    const __m128i keys = RowKeys(tile.row, layer.Form[tile.form]);
    __m128i* at = reinterpret_cast<__m128i*>(dst + 8 * t);
    _mm_storeu_si128(at, _mm_max_epi16(Merge ? _mm_loadu_si128(at) : below, keys));
  }
}
