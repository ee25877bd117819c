// The 256-bit kernels (AVX2): two tiles' keys at a time, name runs planned sixteen entries at a
// time, a sprite span's two columns at once, and palette lookups 32 pixels at a time.
#include "video/kernels.h"

#include <cstring>

#include "video/kernels_x86.h"

#if defined(MORVEX_X86)

namespace {

// --- key tiles ----------------------------------------------------------------------------

// Two tiles at a time, one in each 128-bit half, within which the 256-bit shuffle works: the
// widening puts each tile's nibbles in its own half.
template <bool Merge, class Tiles>
MORVEX_AVX2 void KeyTilesWide(uint16_t* dst, Tiles tiles, int32_t n, const KeyLayer& layer,
                              uint16_t under) {
  const __m256i below = _mm256_set1_epi16(short(under));
  int32_t t = 0;
  for (; t + 2 <= n; t += 2) {
    const KeyTile a = tiles[t];
    const KeyTile b = tiles[t + 1];
    const __m256i colours = _mm256_cvtepu8_epi16(
        SplitNibbles(_mm_insert_epi32(_mm_cvtsi32_si128(int(a.row)), int(b.row), 1)));
    const KeyForm& fa = layer.Form[a.form];
    const KeyForm& fb = layer.Form[b.form];
    const __m256i order =
        _mm256_inserti128_si256(_mm256_castsi128_si256(LoadForm(fa.Order)), LoadForm(fb.Order), 1);
    const __m256i base = _mm256_inserti128_si256(
        _mm256_castsi128_si256(LoadForm(reinterpret_cast<const uint8_t*>(fa.Base))),
        LoadForm(reinterpret_cast<const uint8_t*>(fb.Base)), 1);
    const __m256i ordered = _mm256_shuffle_epi8(colours, order);
    const __m256i keys = _mm256_sign_epi16(_mm256_or_si256(ordered, base), ordered);
    __m256i* at = reinterpret_cast<__m256i*>(dst + 8 * t);
    _mm256_storeu_si256(at, _mm256_max_epi16(Merge ? _mm256_loadu_si256(at) : below, keys));
  }
  if (t < n) KeyTilesShuffle<Merge>(dst, tiles, t, n, layer, under);
}

// --- planned runs -------------------------------------------------------------------------

// Tile pairs for the 256-bit kernel: the bases of a pair's two tiles (palette line and
// priority of each, as the pair's entries' bits 15-13 give them, less the layer's low rank) and
// the shuffles for its two flips, one tile in each 128-bit half.
struct alignas(32) PairBases {
  uint16_t Words[64][16];  // [a | b << 3], a and b an entry's bits 15-13
};
struct alignas(32) PairOrders {
  uint8_t Bytes[4][32];  // [flipA | flipB << 1]
};

constexpr PairBases MakePairBases() {
  PairBases t{};
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 16; ++k) {
      const int bits = k < 8 ? i & 7 : i >> 3;
      t.Words[i][k] = uint16_t((bits & 3) << 4 | (bits & 4) << 8);  // priority adds 4 ranks
    }
  return t;
}

constexpr PairOrders MakePairOrders() {
  PairOrders t{};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 32; ++b) t.Bytes[i][b] = KeyOrderByte((i >> (b / 16)) & 1, b & 15);
  return t;
}

constexpr PairBases kPairBases = MakePairBases();
constexpr PairOrders kPairOrders = MakePairOrders();

// A name run for the 256-bit kernel, worked out sixteen entries at a time: each tile's
// pattern-row word offset, and each pair's byte offsets into kPairBases and kPairOrders.
constexpr int32_t kPlannedTiles = 48;
struct RunPlan {
  alignas(32) uint16_t Row[kPlannedTiles];
  // For the pair of tiles t and t + 1: at t its offset into kPairBases, at t + 1 into kPairOrders.
  alignas(32) uint16_t Pair[kPlannedTiles];
};

// Sixteen entries of the run from column c on, wrapping within the mask.
MORVEX_AVX2 inline __m256i RunEntries(const NameRun& run, uint32_t c) {
  if (c + 16 <= run.mask + 1)
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.names + c));
  alignas(32) uint16_t entries[16];
  for (uint32_t i = 0; i < 16; ++i) entries[i] = run.names[(c + i) & run.mask];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(entries));
}

// withPriority: the entries' priority bit picks the rank (planes); without, the layer has one.
MORVEX_AVX2 inline void PlanRun(const NameRun& run, int32_t n, bool withPriority, RunPlan& plan) {
  const __m256i rowAhead = _mm256_set1_epi16(short(2 * run.r));
  const __m256i rowFlipped = _mm256_set1_epi16(short(2 * run.r ^ (14 - 2 * run.r)));
  const __m256i vflip = _mm256_set1_epi16(0x1000);
  // In each pair's 32 bits, the first entry's bits 15-13 times 32 and the second's times 256.
  const __m256i firstBits = _mm256_set1_epi32(withPriority ? 0xE0 : 0x60);
  const __m256i secondBits = _mm256_set1_epi32(withPriority ? 0x700 : 0x300);
  for (int32_t k = 0; k < n; k += 16) {
    const __m256i e = RunEntries(run, (run.first + uint32_t(k)) & run.mask);
    const __m256i flipped = _mm256_cmpeq_epi16(_mm256_and_si256(e, vflip), vflip);
    const __m256i row = _mm256_xor_si256(rowAhead, _mm256_and_si256(flipped, rowFlipped));
    const __m256i pattern = _mm256_and_si256(_mm256_slli_epi16(e, 4), _mm256_set1_epi16(0x7FF0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.Row + k), _mm256_add_epi16(pattern, row));
    const __m256i bases = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(e, 8), firstBits),
                                          _mm256_and_si256(_mm256_srli_epi32(e, 21), secondBits));
    const __m256i orders =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(e, 6), _mm256_set1_epi32(0x20)),
                        _mm256_and_si256(_mm256_srli_epi32(e, 21), _mm256_set1_epi32(0x40)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.Pair + k),
                       _mm256_or_si256(bases, _mm256_slli_epi32(orders, 16)));
  }
}

// Two planned tiles at a time as in KeyTilesWide, n at most kPlannedTiles. The layer's forms
// must be a low rank and either the same or four ranks more for priority (as MakeKeyLayer
// makes them); PlannedLayer tells.
inline bool PlannedLayer(const KeyLayer& layer, bool& withPriority) {
  const uint16_t low = layer.Form[0].Base[0] & 0xFF00, high = layer.Form[16].Base[0] & 0xFF00;
  withPriority = high != low;
  return high == low || high == low + 0x400;
}

// Marked: marks is given (and the layer's bases carry the priority).
template <bool Merge, bool Marked>
MORVEX_AVX2 void PlannedKeyTiles(uint16_t* dst, const NameRun& run, int32_t n,
                                 const KeyLayer& layer, bool withPriority, uint16_t under,
                                 uint16_t* marks) {
  RunPlan plan;
  PlanRun(run, n, withPriority, plan);
  const uint8_t* bases = reinterpret_cast<const uint8_t*>(&kPairBases);
  const uint8_t* orders = reinterpret_cast<const uint8_t*>(&kPairOrders);
  const uint16_t* patterns = run.patterns;
  const __m256i below = _mm256_set1_epi16(short(under));
  const __m256i rank = _mm256_set1_epi16(short(layer.Form[0].Base[0] & 0xFF00));
  auto rowAt = [patterns](uint32_t offset) {
    int32_t row;
    std::memcpy(&row, patterns + offset, sizeof row);
    return row;
  };
  int32_t t = 0;
  for (; t + 2 <= n; t += 2) {
    const __m256i colours = _mm256_cvtepu8_epi16(SplitNibbles(
        _mm_insert_epi32(_mm_cvtsi32_si128(rowAt(plan.Row[t])), rowAt(plan.Row[t + 1]), 1)));
    const __m256i order =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(orders + plan.Pair[t + 1]));
    const __m256i base = _mm256_add_epi16(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(bases + plan.Pair[t])), rank);
    const __m256i ordered = _mm256_shuffle_epi8(colours, order);
    const __m256i keys = _mm256_sign_epi16(_mm256_or_si256(ordered, base), ordered);
    __m256i* at = reinterpret_cast<__m256i*>(dst + 8 * t);
    _mm256_storeu_si256(at, _mm256_max_epi16(Merge ? _mm256_loadu_si256(at) : below, keys));
    // The bases carry the priority as its four extra ranks (withPriority: the caller's check).
    if (Marked)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks + 8 * t),
                          _mm256_cmpgt_epi16(_mm256_and_si256(base, _mm256_set1_epi16(0x400)),
                                             _mm256_setzero_si256()));
  }
  if (t < n) {
    const uint32_t entry = run.names[(run.first + uint32_t(t)) & run.mask];
    const __m128i keys = RowKeys(uint32_t(rowAt(plan.Row[t])), layer.Form[entry >> 11]);
    __m128i* at = reinterpret_cast<__m128i*>(dst + 8 * t);
    _mm_storeu_si128(
        at, _mm_max_epi16(Merge ? _mm_loadu_si128(at) : _mm_set1_epi16(short(under)), keys));
    if (Marked)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + 8 * t),
                       _mm_set1_epi16((entry & 0x8000) ? short(-1) : 0));
  }
}

// --- sprite spans -------------------------------------------------------------------------

}  // namespace

// A whole span at a time, its columns in the two 128-bit halves; a single column's second half
// is shuffled to colour 0, which takes nothing.
MORVEX_AVX2 bool DrawSpriteKeySpansAvx2(uint16_t* line, const SpriteSpan* spans, int32_t n,
                                        const uint16_t* patterns, const KeyLayer& layer) {
  // Or-ed into the order by the number of columns: a single column's second half shuffled out.
  alignas(32) static constexpr uint8_t kSecondHalf[2][32] = {
      {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       0,    0,    0,    0,    0,    0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
      {}};
  const __m256i zero = _mm256_setzero_si256();
  __m256i clear = _mm256_set1_epi16(-1);
  for (int32_t k = 0; k < n; ++k) {
    const SpriteSpan& s = spans[k];
    const KeyForm& form = layer.Form[s.form];
    int32_t a, b;
    std::memcpy(&a, patterns + s.row[0], sizeof a);
    std::memcpy(&b, patterns + s.row[1], sizeof b);
    const __m256i colours =
        _mm256_cvtepu8_epi16(SplitNibbles(_mm_insert_epi32(_mm_cvtsi32_si128(a), b, 1)));
    const __m256i order = _mm256_or_si256(
        _mm256_broadcastsi128_si256(LoadForm(form.Order)),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kSecondHalf[s.columns - 1])));
    const __m256i ordered = _mm256_shuffle_epi8(colours, order);
    const __m256i base =
        _mm256_broadcastsi128_si256(LoadForm(reinterpret_cast<const uint8_t*>(form.Base)));
    const __m256i keys = _mm256_sign_epi16(_mm256_or_si256(ordered, base), ordered);
    __m256i* at = reinterpret_cast<__m256i*>(line + s.pos);
    const __m256i old = _mm256_loadu_si256(at);
    const __m256i free = _mm256_cmpeq_epi16(old, zero);
    clear = _mm256_and_si256(clear, _mm256_or_si256(free, _mm256_cmpeq_epi16(keys, zero)));
    _mm256_storeu_si256(at, _mm256_or_si256(old, _mm256_and_si256(free, keys)));
  }
  return uint32_t(_mm256_movemask_epi8(clear)) != 0xFFFFFFFFu;
}

namespace {

// --- keys to pixels -----------------------------------------------------------------------

// Palette lookups 32 indexes at a time, as the 128-bit set's sixteen: the tables are repeated in
// both 128-bit halves, within which the 256-bit shuffle works.
struct WideTables {
  __m256i Low[4], High[4];
};

MORVEX_AVX2 inline WideTables LoadWideTables(const PaletteBytes& bytes) {
  WideTables t;
  for (int l = 0; l < 4; ++l) {
    t.Low[l] =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[l])));
    t.High[l] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[l])));
  }
  return t;
}

// One byte of each of 32 entries: the colour bits pick the entry in every line's table; bit 4
// of the index (moved to bit 7) then chooses between lines 0 and 1 and between 2 and 3, and
// bit 5 between the two pairs.
MORVEX_AVX2 inline __m256i PickThirtyTwo(__m256i idx, __m256i line1, __m256i line2,
                                         const __m256i* tables) {
  const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(tables[0], idx),
                                         _mm256_shuffle_epi8(tables[1], idx), line1);
  const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(tables[2], idx),
                                          _mm256_shuffle_epi8(tables[3], idx), line1);
  return _mm256_blendv_epi8(low, high, line2);
}

// The pixels' low and high bytes for 32 indexes: unpacking them works per 128-bit half, so
// the first unpack gives the pixels of bytes 0-7 of each half and the second of bytes 8-15.
MORVEX_AVX2 inline void LookUpBytes(__m256i idx, const WideTables& t, __m256i& first,
                                    __m256i& second) {
  const __m256i line1 = _mm256_slli_epi16(idx, 3);
  const __m256i line2 = _mm256_slli_epi16(idx, 2);
  const __m256i lo = PickThirtyTwo(idx, line1, line2, t.Low);
  const __m256i hi = PickThirtyTwo(idx, line1, line2, t.High);
  first = _mm256_unpacklo_epi8(lo, hi);
  second = _mm256_unpackhi_epi8(lo, hi);
}

// 32 indexes in order: the halves' pixels 0-7, 16-23 and 8-15, 24-31 put back in order.
MORVEX_AVX2 inline void LookUpThirtyTwo(__m256i idx, DevicePixel* out, const WideTables& t) {
  __m256i a, b;
  LookUpBytes(idx, t, a, b);
  __m256i* at = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(at, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(a, b, 0x31));
}

}  // namespace

MORVEX_AVX2 void IndexesToPixelsAvx2(const uint8_t* index, DevicePixel* out, int32_t n,
                                     const DevicePixel* pal, const PaletteBytes& bytes) {
  const WideTables t = LoadWideTables(bytes);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32)
    LookUpThirtyTwo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)), out + i, t);
  if (i < n) IndexesToPixelsSsse3(index + i, out + i, n - i, pal, bytes);
}

namespace {

MORVEX_AVX2 inline __m256i LargestKeysWide(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                           int32_t i) {
  const __m256i ka = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  const __m256i kb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
  const __m256i kc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
  return _mm256_and_si256(_mm256_max_epi16(_mm256_max_epi16(ka, kb), kc), _mm256_set1_epi16(0xFF));
}

template <bool Clear>
MORVEX_AVX2 void KeysToPixelsWide(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                  uint16_t* cleared, DevicePixel* out, int32_t n,
                                  const PaletteBytes& bytes) {
  const WideTables t = LoadWideTables(bytes);
  for (int32_t i = 0; i < n; i += 32) {
    // Packing works per 128-bit half, which gives the halves keys 0-7, 16-23 and 8-15, 24-31;
    // unpacking the looked-up bytes per half puts them back in order.
    const __m256i idx =
        _mm256_packus_epi16(LargestKeysWide(a, b, c, i), LargestKeysWide(a, b, c, i + 16));
    if (Clear) {
      __m256i* at = reinterpret_cast<__m256i*>(cleared + i);
      _mm256_storeu_si256(at, _mm256_setzero_si256());
      _mm256_storeu_si256(at + 1, _mm256_setzero_si256());
    }
    __m256i first, second;
    LookUpBytes(idx, t, first, second);
    __m256i* at = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(at, first);
    _mm256_storeu_si256(at + 1, second);
  }
}

// --- shadow/highlight ---------------------------------------------------------------------

// Sixteen pixels of ShadeKeys in the lanes of a 256-bit register: the index, and the dark and
// light masks.
struct ShadeLanes {
  __m256i index, dark, light;
};

MORVEX_AVX2 inline ShadeLanes ShadeSixteen(const uint16_t* a, const uint16_t* b, const uint16_t* s,
                                           const uint16_t* na, const uint16_t* nb, int32_t i) {
#define at(keys) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((keys) + i))
#define set(v) _mm256_set1_epi16(short(v))
  const __m256i sprite = at(s);
  const __m256i planes = _mm256_max_epi16(at(a), at(b));
  const __m256i shown = _mm256_cmpgt_epi16(sprite, planes);
  const __m256i colour = _mm256_and_si256(sprite, set(0xFF));
  const __m256i op =
      _mm256_and_si256(shown, _mm256_cmpeq_epi16(_mm256_and_si256(colour, set(0xFE)), set(0x3E)));
  const __m256i drawn = _mm256_andnot_si256(op, shown);
  const __m256i high = _mm256_cmpgt_epi16(sprite, set(kRankSpriteHigh - 1));
  const __m256i fourteen = _mm256_cmpeq_epi16(_mm256_and_si256(colour, set(15)), set(14));
  const __m256i normal = _mm256_or_si256(_mm256_or_si256(at(na), at(nb)),
                                         _mm256_and_si256(drawn, _mm256_or_si256(high, fourteen)));
  const __m256i raise = _mm256_and_si256(op, _mm256_cmpeq_epi16(colour, set(0x3E)));
  const __m256i lower = _mm256_and_si256(op, _mm256_cmpeq_epi16(colour, set(0x3F)));
  ShadeLanes l;
  l.index = _mm256_and_si256(_mm256_blendv_epi8(planes, sprite, drawn), set(63));
  l.dark = _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(normal, raise), set(-1)), lower);
  l.light = _mm256_and_si256(raise, normal);
#undef at
#undef set
  return l;
}

MORVEX_AVX2 inline __m256i ApplyShade(__m256i px, const ShadeLanes& l) {
  const __m256i shadowed =
      _mm256_and_si256(_mm256_srli_epi16(px, 1), _mm256_set1_epi16(short(0x7BEF)));
  const __m256i highlighted = _mm256_or_si256(shadowed, _mm256_set1_epi16(short(0x8410)));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(px, shadowed, l.dark), highlighted, l.light);
}

// Thirty-two pixels at a time, looked up as KeysToPixelsWide does and shaded in place.
MORVEX_AVX2 void ShadowKeysToPixelsAvx2Whole(const uint16_t* a, const uint16_t* b, uint16_t* s,
                                             const uint16_t* na, const uint16_t* nb,
                                             DevicePixel* out, int32_t n,
                                             const PaletteBytes& bytes) {
  const WideTables t = LoadWideTables(bytes);
  for (int32_t i = 0; i < n; i += 32) {
    const ShadeLanes first = ShadeSixteen(a, b, s, na, nb, i);
    const ShadeLanes second = ShadeSixteen(a, b, s, na, nb, i + 16);
    __m256i* keys = reinterpret_cast<__m256i*>(s + i);
    _mm256_storeu_si256(keys, _mm256_setzero_si256());
    _mm256_storeu_si256(keys + 1, _mm256_setzero_si256());
    __m256i pxFirst, pxSecond;
    LookUpBytes(_mm256_packus_epi16(first.index, second.index), t, pxFirst, pxSecond);
    __m256i* at = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(at, ApplyShade(pxFirst, first));
    _mm256_storeu_si256(at + 1, ApplyShade(pxSecond, second));
  }
}

}  // namespace

// Lines of a whole number of 32 pixels at once; others sixteen at a time.
void ShadowKeysToPixelsAvx2(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                            const uint16_t* nb, DevicePixel* out, int32_t n, const DevicePixel* pal,
                            const PaletteBytes& bytes) {
  if (n % 32 == 0) return ShadowKeysToPixelsAvx2Whole(a, b, s, na, nb, out, n, bytes);
  ShadowKeysToPixelsSsse3(a, b, s, na, nb, out, n, pal, bytes);
}

namespace {

// --- the set's entries --------------------------------------------------------------------

// Runs of up to kPlannedTiles go to the planned kernel where the layer allows it.
template <bool Merge>
void RunKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                 uint16_t under, uint16_t* marks) {
  bool withPriority;
  if (n <= kPlannedTiles && PlannedLayer(layer, withPriority)) {
    // Its bases give the marks only where the priority picks the rank; else MarkRunTiles below.
    if (withPriority && marks)
      return PlannedKeyTiles<Merge, true>(dst, run, n, layer, true, under, marks);
    PlannedKeyTiles<Merge, false>(dst, run, n, layer, withPriority, under, nullptr);
  } else {
    KeyTilesWide<Merge>(dst, RunTiles(run), n, layer, under);
  }
  if (marks) MarkRunTiles(marks, run, n);
}

void FillKeyTilesAvx2(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                      uint16_t under, uint16_t* marks) {
  RunKeyTiles<false>(dst, run, n, layer, under, marks);
}

void MergeKeyTilesAvx2(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  RunKeyTiles<true>(dst, run, n, layer, 0, nullptr);
}

void FillKeyRowsAvx2(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                     const KeyLayer& layer, uint16_t under, uint16_t* marks) {
  if (marks) MarkFetchedTiles(marks, forms, n);
  KeyTilesWide<false>(dst, FetchedTiles{rows, forms}, n, layer, under);
}

void KeysToPixelsAvx2(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                      int32_t n, const DevicePixel*, const PaletteBytes& bytes) {
  KeysToPixelsWide<false>(a, b, c, nullptr, out, n, bytes);
}

void KeysToPixelsClearingAvx2(const uint16_t* a, const uint16_t* b, uint16_t* c, DevicePixel* out,
                              int32_t n, const DevicePixel*, const PaletteBytes& bytes) {
  KeysToPixelsWide<true>(a, b, c, c, out, n, bytes);
}

}  // namespace

constinit const VideoKernelSet kKernelsAvx2 = {
    .Set = kVectorAvx2,
    .FillKeyTiles = FillKeyTilesAvx2,
    .MergeKeyTiles = MergeKeyTilesAvx2,
    .FillKeyRows = FillKeyRowsAvx2,
    .DrawSpriteKeySpans = DrawSpriteKeySpansAvx2,
    .KeysToPixels = KeysToPixelsAvx2,
    .KeysToPixelsClearing = KeysToPixelsClearingAvx2,
    .ShadowKeysToPixels = ShadowKeysToPixelsAvx2,
    .IndexesToPixels = IndexesToPixelsAvx2,
};

#endif
