// Palette byte tables and the conversion of palette indexes to device pixels, with a byte
// shuffle where the processor has one and a plain table lookup elsewhere.
#include "video/pattern_row.h"

#include <cstring>

#include "video/cpu_features.h"
#include "video/palette.h"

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
bool WordPermuteAllowed = true;

bool HasByteShuffle() {
#if defined(MORVEX_X86)
  return kCpuHasSsse3 && ByteShuffleAllowed;
#else
  return false;
#endif
}

bool HasWideShuffle() {
#if defined(MORVEX_X86)
  return kCpuHasAvx2 && WideShuffleAllowed;
#else
  return false;
#endif
}

bool HasWordPermute() {
#if defined(MORVEX_X86)
  return kCpuHasAvx512 && WordPermuteAllowed && HasWideShuffle() && HasByteShuffle();
#else
  return false;
#endif
}

namespace {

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

#if defined(MORVEX_X86)
// Sixteen indexes at a time: each palette line's tables are looked up with the index made to
// select nothing (bit 7 set) unless its line matches, and the four results are merged.
struct ShuffleTables {
  __m128i Low[4], High[4];
};

__attribute__((target("ssse3"))) inline ShuffleTables LoadShuffleTables(const PaletteBytes& bytes) {
  ShuffleTables t;
  for (int l = 0; l < 4; ++l) {
    t.Low[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[l]));
    t.High[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[l]));
  }
  return t;
}

__attribute__((target("ssse3"))) inline void LookUpSixteen(__m128i idx, DevicePixel* out,
                                                           const ShuffleTables& t) {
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

__attribute__((target("ssse3"))) void IndexesToPixelsShuffle(const uint8_t* index, DevicePixel* out,
                                                             int32_t n, const PaletteBytes& bytes) {
  const ShuffleTables t = LoadShuffleTables(bytes);
  for (int32_t i = 0; i < n; i += 16)
    LookUpSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i)), out + i, t);
}

// The same, 32 indexes at a time; the tables are repeated in both 128-bit halves, within which
// the 256-bit shuffle works.
struct WideTables {
  __m256i Low[4], High[4];
};

__attribute__((target("avx2"))) inline WideTables LoadWideTables(const PaletteBytes& bytes) {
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
__attribute__((target("avx2"))) inline __m256i PickThirtyTwo(__m256i idx, __m256i line1,
                                                             __m256i line2, const __m256i* tables) {
  const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(tables[0], idx),
                                         _mm256_shuffle_epi8(tables[1], idx), line1);
  const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(tables[2], idx),
                                          _mm256_shuffle_epi8(tables[3], idx), line1);
  return _mm256_blendv_epi8(low, high, line2);
}

// The pixels' low and high bytes for 32 indexes: unpacking them works per 128-bit half, so
// the first unpack gives the pixels of bytes 0-7 of each half and the second of bytes 8-15.
__attribute__((target("avx2"))) inline void LookUpBytes(__m256i idx, const WideTables& t,
                                                        __m256i& first, __m256i& second) {
  const __m256i line1 = _mm256_slli_epi16(idx, 3);
  const __m256i line2 = _mm256_slli_epi16(idx, 2);
  const __m256i lo = PickThirtyTwo(idx, line1, line2, t.Low);
  const __m256i hi = PickThirtyTwo(idx, line1, line2, t.High);
  first = _mm256_unpacklo_epi8(lo, hi);
  second = _mm256_unpackhi_epi8(lo, hi);
}

// 32 indexes in order: the halves' pixels 0-7, 16-23 and 8-15, 24-31 put back in order.
__attribute__((target("avx2"))) inline void LookUpThirtyTwo(__m256i idx, DevicePixel* out,
                                                            const WideTables& t) {
  __m256i a, b;
  LookUpBytes(idx, t, a, b);
  __m256i* at = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(at, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(a, b, 0x31));
}

__attribute__((target("avx2"))) void IndexesToPixelsWide(const uint8_t* index, DevicePixel* out,
                                                         int32_t n, const PaletteBytes& bytes) {
  const WideTables t = LoadWideTables(bytes);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32)
    LookUpThirtyTwo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)), out + i, t);
  if (i < n) IndexesToPixelsShuffle(index + i, out + i, n - i, bytes);
}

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
__attribute__((target("ssse3"))) inline __m128i RowKeys(uint32_t row, const KeyForm& form) {
  const __m128i colours = _mm_shuffle_epi8(
      _mm_unpacklo_epi8(SplitNibbles(_mm_cvtsi32_si128(int(row))), _mm_setzero_si128()),
      LoadForm(form.Order));
  const __m128i base = LoadForm(reinterpret_cast<const uint8_t*>(form.Base));
  return _mm_sign_epi16(_mm_or_si128(colours, base), colours);
}

template <bool Merge, class Tiles>
__attribute__((target("ssse3"))) void KeyTilesShuffle(uint16_t* dst, Tiles tiles, int32_t t,
                                                      int32_t n, const KeyLayer& layer,
                                                      uint16_t under) {
  const __m128i below = _mm_set1_epi16(short(under));
  for (; t < n; ++t) {
    const KeyTile tile = tiles[t];
    const __m128i keys = RowKeys(tile.row, layer.Form[tile.form]);
    __m128i* at = reinterpret_cast<__m128i*>(dst + 8 * t);
    _mm_storeu_si128(at, _mm_max_epi16(Merge ? _mm_loadu_si128(at) : below, keys));
  }
}

// Two tiles at a time, one in each 128-bit half, within which the 256-bit shuffle works: the
// widening puts each tile's nibbles in its own half.
template <bool Merge, class Tiles>
__attribute__((target("avx2"))) void KeyTilesWide(uint16_t* dst, Tiles tiles, int32_t n,
                                                  const KeyLayer& layer, uint16_t under) {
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
__attribute__((target("avx2"))) inline __m256i RunEntries(const NameRun& run, uint32_t c) {
  if (c + 16 <= run.mask + 1)
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.names + c));
  alignas(32) uint16_t entries[16];
  for (uint32_t i = 0; i < 16; ++i) entries[i] = run.names[(c + i) & run.mask];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(entries));
}

// withPriority: the entries' priority bit picks the rank (planes); without, the layer has one.
__attribute__((target("avx2"))) inline void PlanRun(const NameRun& run, int32_t n,
                                                    bool withPriority, RunPlan& plan) {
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
__attribute__((target("avx2"))) void PlannedKeyTiles(uint16_t* dst, const NameRun& run, int32_t n,
                                                     const KeyLayer& layer, bool withPriority,
                                                     uint16_t under, uint16_t* marks) {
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

// A sprite pixel is taken where no sprite pixel is yet (the key there is 0): the nearest
// sprite stays on top whatever the priorities. An opaque pixel over one already there is a
// collision; returns whether any was met.
__attribute__((target("ssse3"))) bool DrawSpriteKeySpansShuffle(uint16_t* line,
                                                                const SpriteSpan* spans, int32_t n,
                                                                const uint16_t* patterns,
                                                                const KeyLayer& layer) {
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

// A whole span at a time, its columns in the two 128-bit halves; a single column's second half
// is shuffled to colour 0, which takes nothing.
__attribute__((target("avx2"))) bool DrawSpriteKeySpansWide(uint16_t* line, const SpriteSpan* spans,
                                                            int32_t n, const uint16_t* patterns,
                                                            const KeyLayer& layer) {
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

// Keys to pixels: the low bytes of the largest of three keys, 16 or 32 at a time, packed into
// indexes and looked up as above. With Clear, `cleared` (the third keys) is zeroed as it is read.
__attribute__((target("ssse3"))) inline __m128i LargestKeys(const uint16_t* a, const uint16_t* b,
                                                            const uint16_t* c, int32_t i) {
  auto at = [i](const uint16_t* keys) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
  };
  return _mm_and_si128(_mm_max_epi16(_mm_max_epi16(at(a), at(b)), at(c)), _mm_set1_epi16(0xFF));
}

template <bool Clear>
__attribute__((target("ssse3"))) void KeysToPixelsShuffle(const uint16_t* a, const uint16_t* b,
                                                          const uint16_t* c, uint16_t* cleared,
                                                          DevicePixel* out, int32_t n,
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

__attribute__((target("avx2"))) inline __m256i LargestKeysWide(const uint16_t* a, const uint16_t* b,
                                                               const uint16_t* c, int32_t i) {
  const __m256i ka = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  const __m256i kb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
  const __m256i kc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
  return _mm256_and_si256(_mm256_max_epi16(_mm256_max_epi16(ka, kb), kc), _mm256_set1_epi16(0xFF));
}

template <bool Clear>
__attribute__((target("avx2"))) void KeysToPixelsWide(const uint16_t* a, const uint16_t* b,
                                                      const uint16_t* c, uint16_t* cleared,
                                                      DevicePixel* out, int32_t n,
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
#endif

#if defined(MORVEX_X86)
// --- 512-bit word permutes ---------------------------------------------------------------
// Four tiles at a time, a word lane for each pixel: lane 8q + k is pixel k of tile q. Sixteen
// tiles' pattern rows (as they lie in memory, one in each 32-bit lane) and entries' bits 15-11
// (the low word of each 32-bit lane) are read at once; each group of four picks its words out
// of them with a word permute.
#define MORVEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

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

// ShadeSixteen and ApplyShade for 32 pixels, the masks as mask registers.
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
        _mm512_mask_cmpgt_epi16_mask(shown, sprite, set(kRankSpriteHigh - 1));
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
    const __m512i highlighted = _mm512_or_si512(px, set(0x8410));
    _mm512_storeu_si512(s + i, _mm512_setzero_si512());
    _mm512_storeu_si512(
        out + i, _mm512_mask_blend_epi16(light, _mm512_mask_blend_epi16(notDark, shadowed, px),
                                         highlighted));
  }
#undef set
}
#undef MORVEX_AVX512
#endif

// The plain paths: pixel k of a row, as the shuffles order it.
inline uint32_t RowColour(uint32_t row, bool flip, int k) {
  const uint32_t r = (row << 16) | (row >> 16);  // pixel 0 in the top nibble
  return flip ? (r >> (4 * k)) & 15 : (r >> (28 - 4 * k)) & 15;
}

inline uint16_t PlainKey(uint32_t row, uint8_t form, const KeyLayer& layer, int k) {
  const uint32_t v = RowColour(row, form & 1, k);
  return v ? uint16_t(layer.Form[form].Base[0] | v) : 0;
}

// Forms for one layer: the low rank, and the high rank for entries with bit 15 set.
constexpr KeyLayer MakeKeyLayer(uint16_t low, uint16_t high) {
  KeyLayer layer{};
  for (int f = 0; f < 32; ++f) {
    KeyForm& form = layer.Form[f];
    for (int b = 0; b < 16; ++b) form.Order[b] = KeyOrderByte(f & 1, b);
    for (int k = 0; k < 8; ++k) form.Base[k] = uint16_t(((f & 16) ? high : low) | (f & 12) << 2);
    layer.Bases[f] = form.Base[0];
  }
  return layer;
}

constexpr TileRowOffsets MakeTileRowOffsets() {
  TileRowOffsets t{};
  for (int r = 0; r < 8; ++r)
    for (int f = 0; f < 32; ++f) t.Of[r][f] = uint8_t(2 * ((f & 2) ? 7 - r : r));
  return t;
}

// Out of line, so that the callers that pick a kernel stay small.
template <bool Merge, class Tiles>
__attribute__((noinline)) void KeyTiles(uint16_t* dst, Tiles tiles, int32_t n,
                                        const KeyLayer& layer, uint16_t under) {
#if defined(MORVEX_X86)
  if (HasByteShuffle()) {
    if (HasWideShuffle()) return KeyTilesWide<Merge>(dst, tiles, n, layer, under);
    return KeyTilesShuffle<Merge>(dst, tiles, 0, n, layer, under);
  }
#endif
  for (int32_t t = 0; t < n; ++t, dst += 8) {
    const KeyTile tile = tiles[t];
    for (int k = 0; k < 8; ++k) {
      const uint16_t key = PlainKey(tile.row, uint8_t(tile.form), layer, k);
      const uint16_t there = Merge ? dst[k] : under;
      dst[k] = key > there ? key : there;
    }
  }
}

}  // namespace

const KeyLayer KeyLayerPlaneB = MakeKeyLayer(kRankPlaneBLow, kRankPlaneBHigh);
const KeyLayer KeyLayerPlaneA = MakeKeyLayer(kRankPlaneALow, kRankPlaneAHigh);
const KeyLayer KeyLayerWindowLow = MakeKeyLayer(kRankWindowLow, kRankWindowLow);
const KeyLayer KeyLayerWindowHigh = MakeKeyLayer(kRankWindowHigh, kRankWindowHigh);
const KeyLayer KeyLayerSprite = MakeKeyLayer(kRankSpriteLow, kRankSpriteHigh);
const TileRowOffsets kTileRowOffsets = MakeTileRowOffsets();

namespace {

// Each tile's priority over its eight marks, from its form (entry >> 11), for the kernels that
// do not store them.
template <class Forms>
void MarkTiles(uint16_t* marks, Forms forms, int32_t n) {
  static constexpr uint16_t kMarks[2][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  for (int32_t t = 0; t < n; ++t)
    std::memcpy(marks + 8 * t, kMarks[(forms(t) >> 4) & 1], sizeof kMarks[0]);
}

// The 512-bit kernel where it can be used (it stores the marks itself); else runs of up to
// kPlannedTiles go to the planned 256-bit kernel where it can be used.
template <bool Merge>
void RunKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                 uint16_t under, uint16_t* marks) {
#if defined(MORVEX_X86)
  if (HasWordPermute())
    return KeyTiles512<Merge>(dst, RunTiles512{run, kTileRowOffsets.Of[run.r]}, n, layer, under,
                              marks);
  bool withPriority;
  if (n <= kPlannedTiles && HasByteShuffle() && HasWideShuffle() &&
      PlannedLayer(layer, withPriority)) {
    // Its bases give the marks only where the priority picks the rank; else MarkTiles below.
    if (withPriority && marks)
      return PlannedKeyTiles<Merge, true>(dst, run, n, layer, true, under, marks);
    PlannedKeyTiles<Merge, false>(dst, run, n, layer, withPriority, under, nullptr);
  } else {
    KeyTiles<Merge>(dst, RunTiles(run), n, layer, under);
  }
#else
  KeyTiles<Merge>(dst, RunTiles(run), n, layer, under);
#endif
  if (marks)
    MarkTiles(
        marks, [&run](int32_t t) { return uint32_t(run.names[(run.first + t) & run.mask]) >> 11; },
        n);
}

}  // namespace

void FillKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer,
                  uint16_t under, uint16_t* marks) {
  RunKeyTiles<false>(dst, run, n, layer, under, marks);
}

void MergeKeyTiles(uint16_t* dst, const NameRun& run, int32_t n, const KeyLayer& layer) {
  RunKeyTiles<true>(dst, run, n, layer, 0, nullptr);
}

void FillKeyRows(uint16_t* dst, const uint32_t* rows, const uint8_t* forms, int32_t n,
                 const KeyLayer& layer, uint16_t under, uint16_t* marks) {
#if defined(MORVEX_X86)
  if (HasWordPermute())
    return KeyTiles512<false>(dst, FetchedTiles512{rows, forms}, n, layer, under, marks);
#endif
  if (marks)
    MarkTiles(
        marks, [forms](int32_t t) { return uint32_t(forms[t]); }, n);
  KeyTiles<false>(dst, FetchedTiles{rows, forms}, n, layer, under);
}

namespace {

__attribute__((noinline)) bool PlainSpriteKeySpans(uint16_t* line, const SpriteSpan* spans,
                                                   int32_t n, const uint16_t* patterns,
                                                   const KeyLayer& layer) {
  bool hit = false;
  for (int32_t t = 0; t < n; ++t) {
    const SpriteSpan& s = spans[t];
    for (int32_t c = 0; c < s.columns; ++c) {
      uint32_t row;
      std::memcpy(&row, patterns + s.row[c], sizeof row);
      uint16_t* dst = line + s.pos + 8 * c;
      for (int k = 0; k < 8; ++k) {
        const uint16_t key = PlainKey(row, s.form, layer, k);
        if (key == 0) continue;
        if (dst[k])
          hit = true;
        else
          dst[k] = key;
      }
    }
  }
  return hit;
}

}  // namespace

bool DrawSpriteKeySpans(uint16_t* line, const SpriteSpan* spans, int32_t n,
                        const uint16_t* patterns, const KeyLayer& layer) {
#if defined(MORVEX_X86)
  if (HasByteShuffle()) {
    if (HasWideShuffle()) return DrawSpriteKeySpansWide(line, spans, n, patterns, layer);
    return DrawSpriteKeySpansShuffle(line, spans, n, patterns, layer);
  }
#endif
  return PlainSpriteKeySpans(line, spans, n, patterns, layer);
}

namespace {

template <bool Clear>
void LargestKeysToPixels(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* cleared,
                         DevicePixel* out, int32_t n, const DevicePixel* pal,
                         const PaletteBytes& bytes) {
#if defined(MORVEX_X86)
  if (HasWordPermute()) return KeysToPixels512<Clear>(a, b, c, cleared, out, n, pal);
  if (HasByteShuffle()) {
    if (HasWideShuffle())
      KeysToPixelsWide<Clear>(a, b, c, cleared, out, n, bytes);
    else
      KeysToPixelsShuffle<Clear>(a, b, c, cleared, out, n, bytes);
    return;
  }
#endif
  (void)bytes;
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t ab = a[i] > b[i] ? a[i] : b[i];
    out[i] = pal[(ab > c[i] ? ab : c[i]) & 63];
    if (Clear) cleared[i] = 0;
  }
}

}  // namespace

void KeysToPixels(const uint16_t* a, const uint16_t* b, const uint16_t* c, DevicePixel* out,
                  int32_t n, const DevicePixel* pal, const PaletteBytes& bytes) {
  LargestKeysToPixels<false>(a, b, c, nullptr, out, n, pal, bytes);
}

void KeysToPixelsClearing(const uint16_t* a, const uint16_t* b, uint16_t* c, DevicePixel* out,
                          int32_t n, const DevicePixel* pal, const PaletteBytes& bytes) {
  LargestKeysToPixels<true>(a, b, c, c, out, n, pal, bytes);
}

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

// --- shadow/highlight -----------------------------------------------------------------------

// One pixel as the chip decides it. The planes' larger key shows unless the sprite's key is
// larger. An operator (sprite colour 62 or 63) shows the planes' pixel instead: 62 raises its
// intensity one step (shadow to normal, normal to highlight), 63 shadows it. The intensity
// before an operator is normal where a plane tile or a shown sprite has priority 1, or the
// shown sprite pixel is colour 14 of lines 0-2, and shadow elsewhere.
uint32_t ShadeKeys(uint16_t a, uint16_t b, uint16_t s, bool tileHigh) {
  const uint16_t planes = a > b ? a : b;
  const bool shown = s > planes;
  const uint32_t colour = s & 0xFF;
  const bool op = shown && (colour & 0xFE) == 0x3E;
  bool normal = tileHigh || (shown && s >= kRankSpriteHigh);
  if (shown && !op) normal = normal || (colour & 15) == 14;
  const uint32_t index = (shown && !op ? colour : planes) & 63;
  uint32_t intensity = normal ? kShadeNormal : kShadeDark;
  if (op && colour == 0x3E) intensity = normal ? kShadeLight : kShadeNormal;
  if (op && colour == 0x3F) intensity = kShadeDark;
  return index | intensity << 6;
}

namespace {

// A line's pixels as palette entries and the intensity each is shown in, worked out before the
// entries become pixels; positions -8 to 327 are enough room for any line.
alignas(32) uint8_t ShadeIndex[336];
alignas(32) uint16_t ShadeDark[336];   // all ones where the pixel is shadowed
alignas(32) uint16_t ShadeLight[336];  // all ones where it is highlighted

// ShadeKeys into the line's arrays.
inline void ShadePlain(uint16_t a, uint16_t b, uint16_t s, bool tileHigh, int32_t i) {
  const uint32_t shade = ShadeKeys(a, b, s, tileHigh);
  ShadeIndex[i] = uint8_t(shade & 63);
  ShadeDark[i] = (shade >> 6) == kShadeDark ? 0xFFFF : 0;
  ShadeLight[i] = (shade >> 6) == kShadeLight ? 0xFFFF : 0;
}

#if defined(__SSE2__)
// Eight pixels of ShadePlain at once.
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
  const __m128i normal =
      _mm_or_si128(_mm_or_si128(at(na), at(nb)),
                   _mm_or_si128(_mm_and_si128(shown, high), _mm_and_si128(drawn, fourteen)));
  const __m128i raise = _mm_and_si128(op, _mm_cmpeq_epi16(colour, _mm_set1_epi16(0x3E)));
  const __m128i lower = _mm_and_si128(op, _mm_cmpeq_epi16(colour, _mm_set1_epi16(0x3F)));
  const __m128i shows = _mm_or_si128(_mm_and_si128(drawn, sprite), _mm_andnot_si128(drawn, planes));
  const __m128i index = _mm_and_si128(shows, _mm_set1_epi16(63));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(ShadeIndex + i), _mm_packus_epi16(index, index));
  const __m128i dark =
      _mm_or_si128(_mm_andnot_si128(_mm_or_si128(normal, raise), _mm_set1_epi16(-1)), lower);
  _mm_store_si128(reinterpret_cast<__m128i*>(ShadeDark + i), dark);
  _mm_store_si128(reinterpret_cast<__m128i*>(ShadeLight + i), _mm_and_si128(raise, normal));
}

// The intensities applied to eight finished pixels.
inline void ApplyShadeEight(DevicePixel* out, int32_t i) {
  __m128i* at = reinterpret_cast<__m128i*>(out + i);
  const __m128i px = _mm_loadu_si128(at);
  const __m128i dark = _mm_load_si128(reinterpret_cast<const __m128i*>(ShadeDark + i));
  const __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(ShadeLight + i));
  const __m128i shadowed = _mm_and_si128(_mm_srli_epi16(px, 1), _mm_set1_epi16(0x7BEF));
  const __m128i highlighted = _mm_or_si128(px, _mm_set1_epi16(short(0x8410)));
  const __m128i plain = _mm_andnot_si128(_mm_or_si128(dark, light), px);
  _mm_storeu_si128(at, _mm_or_si128(plain, _mm_or_si128(_mm_and_si128(dark, shadowed),
                                                        _mm_and_si128(light, highlighted))));
}
#endif

#if defined(MORVEX_X86)
// Sixteen pixels of ShadePlain in the lanes of a 256-bit register: the index, and the dark and
// light masks.
struct ShadeLanes {
  __m256i index, dark, light;
};

__attribute__((target("avx2"))) inline ShadeLanes ShadeSixteen(const uint16_t* a, const uint16_t* b,
                                                               const uint16_t* s,
                                                               const uint16_t* na,
                                                               const uint16_t* nb, int32_t i) {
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
  const __m256i normal = _mm256_or_si256(
      _mm256_or_si256(at(na), at(nb)),
      _mm256_or_si256(_mm256_and_si256(shown, high), _mm256_and_si256(drawn, fourteen)));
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

__attribute__((target("avx2"))) inline __m256i ApplyShade(__m256i px, const ShadeLanes& l) {
  const __m256i shadowed =
      _mm256_and_si256(_mm256_srli_epi16(px, 1), _mm256_set1_epi16(short(0x7BEF)));
  const __m256i highlighted = _mm256_or_si256(px, _mm256_set1_epi16(short(0x8410)));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(px, shadowed, l.dark), highlighted, l.light);
}

// Thirty-two pixels at a time, looked up as KeysToPixelsWide does and shaded in place.
__attribute__((target("avx2"))) void ShadowKeysToPixelsWide(const uint16_t* a, const uint16_t* b,
                                                            uint16_t* s, const uint16_t* na,
                                                            const uint16_t* nb, DevicePixel* out,
                                                            int32_t n, const PaletteBytes& bytes) {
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
#endif

}  // namespace

void ShadowKeysToPixels(const uint16_t* a, const uint16_t* b, uint16_t* s, const uint16_t* na,
                        const uint16_t* nb, DevicePixel* out, int32_t n, const DevicePixel* pal,
                        const PaletteBytes& bytes) {
#if defined(MORVEX_X86)
  if (HasWordPermute() && n % 32 == 0) return ShadowKeysToPixels512(a, b, s, na, nb, out, n, pal);
  if (HasWideShuffle() && HasByteShuffle() && n % 32 == 0)
    return ShadowKeysToPixelsWide(a, b, s, na, nb, out, n, bytes);
#endif
#if defined(__SSE2__)
  if (HasByteShuffle()) {
    for (int32_t i = 0; i < n; i += 8) ShadeEight(a, b, s, na, nb, i);
    std::memset(s, 0, size_t(n) * sizeof(uint16_t));
    IndexesToPixels(ShadeIndex, out, n, pal, bytes);
    for (int32_t i = 0; i < n; i += 8) ApplyShadeEight(out, i);
    return;
  }
#endif
  for (int32_t i = 0; i < n; ++i) {
    ShadePlain(a[i], b[i], s[i], na[i] | nb[i], i);
    s[i] = 0;
  }
  IndexesToPixels(ShadeIndex, out, n, pal, bytes);
  for (int32_t i = 0; i < n; ++i) {
    if (ShadeDark[i]) out[i] = ShadowPixel(out[i]);
    if (ShadeLight[i]) out[i] = HighlightPixel(out[i]);
  }
}
