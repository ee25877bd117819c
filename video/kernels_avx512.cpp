// The 512-bit kernels (AVX-512 F, BW and VL): four tiles' keys at a time from sixteen rows read
// at once, and the palette's 64 entries looked up in one word permute. Sprite spans and palette
// indexes are the 256-bit set's.
#include "video/kernels.h"

#include <cstring>

#include "video/kernels_x86.h"

#if defined(MORVEX_X86)

namespace {

// --- key tiles ----------------------------------------------------------------------------

// Four tiles at a time, a word lane for each pixel: lane 8q + k is pixel k of tile q. Sixteen
// tiles' pattern rows (as they lie in memory, one in each 32-bit lane) and entries' bits 15-11
// (the low word of each 32-bit lane) are read at once; each group of four picks its words out
// of them with a word permute.

// The permutes for a group g of four tiles (g = 0-3 within the sixteen): lane 8q + k reads the
// entry word of tile 4g + q, and the row word holding its pixel k (flipped: 7 - k); the shift
// brings that pixel's nibble down.
struct alignas(64) GroupLanes {
  uint16_t Form[4][32];
  uint16_t Ahead[4][32];
  uint16_t Flipped[4][32];
  uint16_t ShiftAhead[32];
  uint16_t ShiftFlipped[32];
};

constexpr GroupLanes MakeGroupLanes() {
  GroupLanes l{};
  for (int g = 0; g < 4; ++g)
    for (int lane = 0; lane < 32; ++lane) {
      const int tile = 4 * g + lane / 8, k = lane % 8;
      l.Form[g][lane] = uint16_t(2 * tile);
      l.Ahead[g][lane] = uint16_t(2 * tile + k / 4);
      l.Flipped[g][lane] = uint16_t(2 * tile + (7 - k) / 4);
    }
  for (int lane = 0; lane < 32; ++lane) {
    const int k = lane % 8;
    l.ShiftAhead[lane] = uint16_t(12 - 4 * (k & 3));
    l.ShiftFlipped[lane] = uint16_t(12 - 4 * ((7 - k) & 3));
  }
  return l;
}

constexpr GroupLanes kGroupLanes = MakeGroupLanes();

MORVEX_AVX512 inline __m512i LoadLanes(const uint16_t* words) {
  return _mm512_load_si512(words);
}

// Sixteen tiles from t on of a name run, those past n not read: the rows' words and the forms.
struct RunTiles512 {
  const NameRun& run;
  const uint8_t* rowOffsets;

  MORVEX_AVX512 void Load(int32_t t, __mmask16 valid, __m512i& rows, __m512i& forms) const {
    const uint32_t c = (run.first + uint32_t(t)) & run.mask;
    const uint32_t width = run.mask + 1;
    __m256i entries;
    if (c + 16 <= width) {
      entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.names + c));
    } else if (width >= 16) {
      // A run that wraps: the entries to the row's end, then those from its start.
      const uint32_t to = width - c;
      const __m256i iota = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m256i from =
          _mm256_mask_add_epi16(iota, _mm256_cmpge_epu16_mask(iota, _mm256_set1_epi16(short(to))),
                                iota, _mm256_set1_epi16(short(16 - to)));
      entries = _mm256_permutex2var_epi16(
          _mm256_maskz_loadu_epi16(__mmask16((1u << to) - 1), run.names + c), from,
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.names)));
    } else {
      alignas(32) uint16_t e[16];
      for (uint32_t i = 0; i < 16; ++i) e[i] = run.names[(c + i) & run.mask];
      entries = _mm256_load_si256(reinterpret_cast<const __m256i*>(e));
    }
    // The masked forms: the unmasked ones of some compilers' headers read an undefined value.
    const __m512i e = _mm512_maskz_cvtepu16_epi32(0xFFFF, entries);
    const __mmask16 vflip = _mm512_test_epi32_mask(e, _mm512_set1_epi32(0x1000));
    const __m512i row = _mm512_mask_blend_epi32(vflip, _mm512_set1_epi32(rowOffsets[0]),
                                                _mm512_set1_epi32(rowOffsets[2]));
    const __m512i at = _mm512_add_epi32(
        _mm512_maskz_slli_epi32(0xFFFF, _mm512_and_si512(e, _mm512_set1_epi32(0x7FF)), 4), row);
    rows = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, at, run.patterns, 2);
    forms = _mm512_maskz_srli_epi32(0xFFFF, e, 11);
  }
};

struct FetchedTiles512 {
  const uint32_t* rows;
  const uint8_t* forms;

  MORVEX_AVX512 void Load(int32_t t, __mmask16 valid, __m512i& r, __m512i& f) const {
    r = _mm512_maskz_loadu_epi32(valid, rows + t);
    f = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_maskz_loadu_epi8(valid, forms + t));
  }
};

template <bool Merge, class Tiles>
MORVEX_AVX512 void KeyTiles512(uint16_t* dst, const Tiles& tiles, int32_t n, const KeyLayer& layer,
                               uint16_t under, uint16_t* marks) {
  const __m512i below = _mm512_set1_epi16(short(under));
  const __m512i bases = _mm512_loadu_si512(layer.Bases);
  const __m512i shiftAhead = LoadLanes(kGroupLanes.ShiftAhead);
  const __m512i shiftFlipped = LoadLanes(kGroupLanes.ShiftFlipped);
  // The rows of up to 64 tiles are read first, so that the reads of one block need not wait
  // for the keys of the one before.
  for (int32_t first = 0; first < n; first += 64) {
    __m512i blockRows[4], blockForms[4];
    const int32_t blocks = n - first >= 64 ? 4 : (n - first + 15) / 16;
    for (int32_t k = 0; k < blocks; ++k) {
      const int32_t left = n - first - 16 * k;
      const __mmask16 valid = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
      tiles.Load(first + 16 * k, valid, blockRows[k], blockForms[k]);
    }
    for (int32_t k = 0; k < blocks; ++k) {
      const int32_t t = first + 16 * k;
      const int32_t left = n - t;
      const __m512i rows = blockRows[k], forms = blockForms[k];
      for (int32_t g = 0; g < 4 && 4 * g < left; ++g) {
        const int32_t in = left - 4 * g;
        const __mmask32 lanes = in >= 4 ? __mmask32(~0u) : __mmask32((1u << (8 * in)) - 1);
        const __m512i form = _mm512_permutexvar_epi16(LoadLanes(kGroupLanes.Form[g]), forms);
        const __mmask32 flip = _mm512_test_epi16_mask(form, _mm512_set1_epi16(1));
        const __m512i word = _mm512_mask_blend_epi16(flip, LoadLanes(kGroupLanes.Ahead[g]),
                                                     LoadLanes(kGroupLanes.Flipped[g]));
        const __m512i shift = _mm512_mask_blend_epi16(flip, shiftAhead, shiftFlipped);
        const __m512i colours = _mm512_and_si512(
            _mm512_srlv_epi16(_mm512_permutexvar_epi16(word, rows), shift), _mm512_set1_epi16(15));
        const __m512i keys =
            _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(colours, colours),
                                   _mm512_or_si512(colours, _mm512_permutexvar_epi16(form, bases)));
        uint16_t* at = dst + 8 * (t + 4 * g);
        const __m512i there = Merge ? _mm512_maskz_loadu_epi16(lanes, at) : below;
        _mm512_mask_storeu_epi16(at, lanes, _mm512_max_epi16(there, keys));
        if (marks)
          _mm512_mask_storeu_epi16(
              marks + 8 * (t + 4 * g), lanes,
              _mm512_movm_epi16(_mm512_test_epi16_mask(form, _mm512_set1_epi16(16))));
      }
    }
  }
}

// --- keys to pixels -----------------------------------------------------------------------

// n keys (a multiple of 32) to pixels, the palette's 64 entries looked up in one permute (it
// reads the index's bits 5-0, the key's HighPal entry number).
template <bool Clear>
MORVEX_AVX512 void KeysToPixels512(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                   uint16_t* cleared, DevicePixel* out, int32_t n,
                                   const DevicePixel* pal) {
  const __m512i low = _mm512_loadu_si512(pal);
  const __m512i high = _mm512_loadu_si512(pal + 32);
  for (int32_t i = 0; i < n; i += 32) {
    const __m512i keys =
        _mm512_max_epi16(_mm512_max_epi16(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)),
                         _mm512_loadu_si512(c + i));
    if (Clear) _mm512_storeu_si512(cleared + i, _mm512_setzero_si512());
    _mm512_storeu_si512(out + i, _mm512_permutex2var_epi16(low, keys, high));
  }
}

// --- shadow/highlight ---------------------------------------------------------------------

// The 256-bit shadow kernel's masks and blends for 32 pixels, the masks as mask registers.
MORVEX_AVX512 void ShadowKeysToPixels512(const uint16_t* a, const uint16_t* b, uint16_t* s,
                                         const uint16_t* na, const uint16_t* nb, DevicePixel* out,
                                         int32_t n, const DevicePixel* pal) {
#define set(v) _mm512_set1_epi16(short(v))
  const __m512i low = _mm512_loadu_si512(pal);
  const __m512i high = _mm512_loadu_si512(pal + 32);
  for (int32_t i = 0; i < n; i += 32) {
    const __m512i sprite = _mm512_loadu_si512(s + i);
    const __m512i planes = _mm512_max_epi16(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i));
    const __mmask32 shown = _mm512_cmpgt_epi16_mask(sprite, planes);
    const __mmask32 op =
        _mm512_mask_cmpeq_epi16_mask(shown, _mm512_and_si512(sprite, set(0xFE)), set(0x3E));
    // The masks combined in mask registers (the plain operators would take them through the
    // general registers), the shadow blend inverted so no mask needs a complement.
    const __mmask32 drawn = _kandn_mask32(op, shown);
    const __mmask32 priority = _mm512_test_epi16_mask(
        _mm512_or_si512(_mm512_loadu_si512(na + i), _mm512_loadu_si512(nb + i)), set(-1));
    const __mmask32 spriteHigh =
        _mm512_mask_cmpgt_epi16_mask(drawn, sprite, set(kRankSpriteHigh - 1));
    const __mmask32 fourteen =
        _mm512_mask_cmpeq_epi16_mask(drawn, _mm512_and_si512(sprite, set(15)), set(14));
    const __mmask32 normal = _kor_mask32(_kor_mask32(priority, spriteHigh), fourteen);
    const __mmask32 lower = _mm512_mask_test_epi16_mask(op, sprite, set(1));   // colour 63
    const __mmask32 raise = _mm512_mask_testn_epi16_mask(op, sprite, set(1));  // colour 62
    const __mmask32 notDark = _kandn_mask32(lower, _kor_mask32(normal, raise));
    const __mmask32 light = _kand_mask32(raise, normal);
    const __m512i px =
        _mm512_permutex2var_epi16(low, _mm512_mask_blend_epi16(drawn, planes, sprite), high);
    const __m512i shadowed = _mm512_and_si512(_mm512_srli_epi16(px, 1), set(0x7BEF));
    const __m512i highlighted = _mm512_or_si512(shadowed, set(0x8410));
    _mm512_storeu_si512(s + i, _mm512_setzero_si512());
    _mm512_storeu_si512(
        out + i, _mm512_mask_blend_epi16(light, _mm512_mask_blend_epi16(notDark, shadowed, px),
                                         highlighted));
  }
#undef set
}

// --- the set's entries --------------------------------------------------------------------

void FillKeyTilesAvx512(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                        uint16_t under, uint16_t* marks) {
  KeyTiles512<false>(dst, RunTiles512{run, kTileRowOffsets.Of[run.r]}, n, layer, under, marks);
}

void MergeKeyTilesAvx512(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  KeyTiles512<true>(dst, RunTiles512{run, kTileRowOffsets.Of[run.r]}, n, layer, 0, nullptr);
}

void FillKeyRowsAvx512(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                       const KeyLayer& layer, uint16_t under, uint16_t* marks) {
  KeyTiles512<false>(dst, FetchedTiles512{rows, forms}, n, layer, under, marks);
}

void KeysToPixelsAvx512(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                        int32_t n, const DevicePixel* pal, const PaletteBytes&) {
  KeysToPixels512<false>(a, b, c, nullptr, out, n, pal);
}

void KeysToPixelsClearingAvx512(const uint16_t* a, const uint16_t* b, uint16_t* c, DevicePixel* out,
                                int32_t n, const DevicePixel* pal, const PaletteBytes&) {
  KeysToPixels512<true>(a, b, c, c, out, n, pal);
}

// Lines of a whole number of 32 pixels; others as the 256-bit set draws them.
void ShadowKeysToPixelsAvx512(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                              const uint16_t* nb, DevicePixel* out, int32_t n,
                              const DevicePixel* pal, const PaletteBytes& bytes) {
  if (n % 32 == 0) return ShadowKeysToPixels512(a, b, s, na, nb, out, n, pal);
  ShadowKeysToPixelsAvx2(a, b, s, na, nb, out, n, pal, bytes);
}

}  // namespace

constinit const VideoKernelSet kKernelsAvx512 = {
    .Set = kVectorAvx512,
    .FillKeyTiles = FillKeyTilesAvx512,
    .MergeKeyTiles = MergeKeyTilesAvx512,
    .FillKeyRows = FillKeyRowsAvx512,
    .DrawSpriteKeySpans = DrawSpriteKeySpansAvx2,
    .KeysToPixels = KeysToPixelsAvx512,
    .KeysToPixelsClearing = KeysToPixelsClearingAvx512,
    .ShadowKeysToPixels = ShadowKeysToPixelsAvx512,
    .IndexesToPixels = IndexesToPixelsAvx2,
};

#endif
