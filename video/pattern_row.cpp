// Palette byte tables and the conversion of palette indexes to device pixels, with a byte
// shuffle where the processor has one and a plain table lookup elsewhere.
#include "video/pattern_row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVEX_X86 1
#endif

void SplitPalette(const DevicePixel* pal, PaletteBytes& bytes) {
#if defined(__SSE2__)
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  for (int l = 0; l < 4; ++l) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + 16 * l));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + 16 * l + 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.Low[l]),
                    _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.High[l]),
                    _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#else
  for (int l = 0; l < 4; ++l)
    for (int v = 0; v < 16; ++v) {
      bytes.Low[l][v] = uint8_t(pal[16 * l + v]);
      bytes.High[l][v] = uint8_t(pal[16 * l + v] >> 8);
    }
#endif
}

bool ByteShuffleAllowed = true;
bool WideShuffleAllowed = true;

bool HasByteShuffle() {
#if defined(MORVEX_X86)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has && ByteShuffleAllowed;
#else
  return false;
#endif
}

bool HasWideShuffle() {
#if defined(MORVEX_X86)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && WideShuffleAllowed;
#else
  return false;
#endif
}

namespace {

#if defined(MORVEX_X86)
// Sixteen indexes at a time: each palette line's tables are looked up with the index made to
// select nothing (bit 7 set) unless its line matches, and the four results are merged.
__attribute__((target("ssse3"))) void IndexesToPixelsShuffle(const uint8_t* index, DevicePixel* out,
                                                             int32_t n, const PaletteBytes& bytes) {
  __m128i low[4], high[4];
  for (int l = 0; l < 4; ++l) {
    low[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[l]));
    high[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[l]));
  }
  const __m128i bias = _mm_set1_epi8(0x70);
  for (int32_t i = 0; i < n; i += 16) {
    const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i));
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int l = 0; l < 4; ++l) {
      // Line l's indexes become 0x70 + colour; any other line's 0x80 or more.
      const __m128i sel = _mm_add_epi8(_mm_xor_si128(idx, _mm_set1_epi8(char(16 * l))), bias);
      lo = _mm_or_si128(lo, _mm_shuffle_epi8(low[l], sel));
      hi = _mm_or_si128(hi, _mm_shuffle_epi8(high[l], sel));
    }
    __m128i* at = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(at, _mm_unpacklo_epi8(lo, hi));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi8(lo, hi));
  }
}

// The same, 32 indexes at a time; the tables are repeated in both 128-bit halves, within which
// the 256-bit shuffle works.
__attribute__((target("avx2"))) void IndexesToPixelsWide(const uint8_t* index, DevicePixel* out,
                                                         int32_t n, const PaletteBytes& bytes) {
  __m256i low[4], high[4];
  for (int l = 0; l < 4; ++l) {
    low[l] =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[l])));
    high[l] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[l])));
  }
  const __m256i bias = _mm256_set1_epi8(0x70);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int l = 0; l < 4; ++l) {
      const __m256i sel =
          _mm256_add_epi8(_mm256_xor_si256(idx, _mm256_set1_epi8(char(16 * l))), bias);
      lo = _mm256_or_si256(lo, _mm256_shuffle_epi8(low[l], sel));
      hi = _mm256_or_si256(hi, _mm256_shuffle_epi8(high[l], sel));
    }
    // Unpacking works per 128-bit half: the halves give pixels 0-7, 16-23 and 8-15, 24-31.
    const __m256i a = _mm256_unpacklo_epi8(lo, hi);
    const __m256i b = _mm256_unpackhi_epi8(lo, hi);
    __m256i* at = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(at, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(a, b, 0x31));
  }
  if (i < n) IndexesToPixelsShuffle(index + i, out + i, n - i, bytes);
}
#endif

}  // namespace

void IndexesToPixels(const uint8_t* index, DevicePixel* out, int32_t n, const DevicePixel* pal,
                     const PaletteBytes& bytes) {
#if defined(MORVEX_X86)
  if (HasByteShuffle()) {
    if (HasWideShuffle())
      IndexesToPixelsWide(index, out, n, bytes);
    else
      IndexesToPixelsShuffle(index, out, n, bytes);
    return;
  }
#endif
  (void)bytes;
  for (int32_t i = 0; i < n; ++i) out[i] = pal[index[i] & 63];
}
