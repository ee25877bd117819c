// The fast frame renderer: planes, window and sprites drawn whole cell by cell into
// FrameBuffer, high-priority cells deferred to a second pass.
#include "video/fast_renderer.h"

#include <cstring>

#include "core/machine.h"
#include "video/cpu_features.h"
#include "video/line_renderer.h"
#include "video/pattern_row.h"

DevicePixel FrameBuffer[kFrameRows * kFrameRowPixels];
uint32_t PriorityCellList[2][1192];

namespace {

constexpr int32_t kPlaneCells[4] = {32, 64, 64, 128};
constexpr uint32_t kVramMask = 0x7FFF;

struct Rect {
  int32_t col0, col1, row0, row1;  // cell columns and rows, end exclusive
};

inline DevicePixel* At(int32_t line, int32_t pos) {
  return FrameBuffer + (line + 8) * kFrameRowPixels + pos + 8;
}

inline uint32_t PatternRow(uint32_t wordIndex) {
  wordIndex &= kVramMask & ~1u;
  return (uint32_t(Machine.Vram[wordIndex]) << 16) | Machine.Vram[wordIndex + 1];
}

// What a cell turned out to be, so that a repeated entry need not be decoded again.
enum CellKind { kMixed, kBlank, kSolid };

// A whole cell from its name-table entry or sprite cell: 8 rows of pattern `pattern` (0-2047),
// with its top-left pixel at dst. The kind tells a repeated entry what it will draw.
using DrawCellFn = CellKind (*)(DevicePixel* dst, uint32_t pattern, uint32_t palLine, bool hflip,
                                bool vflip, DevicePixel* solid);

CellKind DrawCellPlain(DevicePixel* dst, uint32_t pattern, uint32_t palLine, bool hflip, bool vflip,
                       DevicePixel* solid) {
  const DevicePixel* pal = Machine.HighPal + 16 * palLine;
  const uint32_t base = 16 * pattern;
  uint32_t blankRows = 0, solidRows = 0, first = 0;
  for (int32_t r = 0; r < 8; ++r, dst += kFrameRowPixels) {
    const uint32_t row = PatternRow(base + 2 * uint32_t(vflip ? 7 - r : r));
    if (r == 0) first = row;
    if (row == 0) {
      ++blankRows;
      continue;
    }
    // All eight pixels of one colour: a run, with no flip to apply.
    if (row == ((row >> 4) | (row << 28))) {
      const DevicePixel c = pal[row & 15];
      for (int k = 0; k < 8; ++k) dst[k] = c;
      if (row == first) ++solidRows;
      continue;
    }
    if (hflip)
      StorePatternRow<true>(dst, row, pal);
    else
      StorePatternRow<false>(dst, row, pal);
  }
  if (blankRows == 8) return kBlank;
  if (solidRows == 8) {
    if (solid) *solid = pal[first & 15];
    return kSolid;
  }
  return kMixed;
}

// Eight rows of one colour.
void FillCell(DevicePixel* dst, DevicePixel c) {
  for (int32_t r = 0; r < 8; ++r, dst += kFrameRowPixels)
    for (int k = 0; k < 8; ++k) dst[k] = c;
}

#if defined(MORVEX_X86)
// The palette of the frame as byte tables for the shuffle.
PaletteBytes FramePalette;

// Pixel order after the nibble split of a pair of rows, per flip (index vflip * 2 + hflip),
// shared by the 128- and 256-bit cells.
alignas(16) const int8_t kOrder[4][16] = {
    {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13},
    {5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11, 10},
    {10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5},
    {13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2},
};

// Two rows at a time: their colour numbers put in screen order by one byte shuffle, then looked
// up in the palette line's byte tables by two more.
__attribute__((target("ssse3"))) CellKind DrawCellShuffle(DevicePixel* dst, uint32_t pattern,
                                                          uint32_t palLine, bool hflip, bool vflip,
                                                          DevicePixel* solid) {
  const uint16_t* src = Machine.Vram + 16 * pattern;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(top, bottom), zero)) == 0xFFFF) return kBlank;
  // A row in memory order: its first word (pixels 0-3) in the low half.
  uint32_t first;
  __builtin_memcpy(&first, src, 4);
  const __m128i firsts = _mm_shuffle_epi32(top, 0);
  if (first == ((first >> 4) | (first << 28)) &&
      _mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(top, firsts), _mm_cmpeq_epi8(bottom, firsts))) == 0xFFFF) {
    // Eight rows of one colour.
    const DevicePixel c = Machine.HighPal[16 * palLine + (first & 15)];
    FillCell(dst, c);
    if (solid) *solid = c;
    return kSolid;
  }
  // After the nibble split a pair of rows reads, per row, colours 2 3 0 1 6 7 4 5; the
  // shuffles put them in screen order (flipped: right to left), and a vertically flipped cell
  // takes its pairs from the bottom, the lower row first.
  const __m128i order =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kOrder[(vflip ? 2 : 0) + (hflip ? 1 : 0)]));
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(FramePalette.Low[palLine]));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(FramePalette.High[palLine]));
  const __m128i nibble = _mm_set1_epi8(15);
  for (int32_t pair = 0; pair < 4; ++pair) {
    const uint16_t* rows = src + 4 * (vflip ? 3 - pair : pair);
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows));
    const __m128i split = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(raw, 4), nibble),
                                            _mm_and_si128(raw, nibble));
    const __m128i colours = _mm_shuffle_epi8(split, order);
    const __m128i lo = _mm_shuffle_epi8(low, colours);
    const __m128i hi = _mm_shuffle_epi8(high, colours);
    __m128i pa = _mm_unpacklo_epi8(lo, hi);
    __m128i pb = _mm_unpackhi_epi8(lo, hi);
    __m128i* a = reinterpret_cast<__m128i*>(dst + 2 * pair * kFrameRowPixels);
    __m128i* b = reinterpret_cast<__m128i*>(dst + (2 * pair + 1) * kFrameRowPixels);
    const __m128i clear = _mm_cmpeq_epi8(colours, zero);
    const int mask = _mm_movemask_epi8(clear);
    if (mask == 0xFFFF) continue;
    if (mask != 0) {
      const __m128i keepA = _mm_unpacklo_epi8(clear, clear);
      const __m128i keepB = _mm_unpackhi_epi8(clear, clear);
      pa = _mm_or_si128(_mm_and_si128(keepA, _mm_loadu_si128(a)), _mm_andnot_si128(keepA, pa));
      pb = _mm_or_si128(_mm_and_si128(keepB, _mm_loadu_si128(b)), _mm_andnot_si128(keepB, pb));
    }
    _mm_storeu_si128(a, pa);
    _mm_storeu_si128(b, pb);
  }
  return kMixed;
}

// The palette of the frame with colour 0 of each line replaced by the backdrop, for the cells
// of plane B's low pass, which are drawn over nothing but the backdrop.
PaletteBytes FramePaletteOverBack;

// The whole cell in one 256-bit register: the nibble split gives rows 0-1 and 4-5 in one
// register, 2-3 and 6-7 in the other, each 128-bit half a pair as in the 128-bit cell. Over the
// backdrop (OverBack) colour 0 is looked up as the backdrop itself, so the rows are stored whole
// and nothing is read back.
template <bool VFlip, bool OverBack>
__attribute__((target("avx2"))) inline CellKind WideCellFlipped(DevicePixel* dst, const __m256i raw,
                                                                uint32_t palLine, uint32_t flips) {
  const PaletteBytes& bytes = OverBack ? FramePaletteOverBack : FramePalette;
  const __m256i order =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kOrder[flips])));
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.Low[palLine])));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.High[palLine])));
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i lowNibbles = _mm256_and_si256(raw, nibble);
  const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(raw, 4), nibble);
  // Pattern rows 0-1 | 4-5 and 2-3 | 6-7, each pair in screen order (a vertically flipped
  // cell has each pair's rows swapped, and pattern rows p, p + 1 go to screen rows 6 - p, 7 - p).
  const __m256i pairs[2] = {
      _mm256_shuffle_epi8(_mm256_unpacklo_epi8(highNibbles, lowNibbles), order),
      _mm256_shuffle_epi8(_mm256_unpackhi_epi8(highNibbles, lowNibbles), order)};
  for (int32_t k = 0; k < 2; ++k) {
    const __m256i colours = pairs[k];
    const int32_t rowA = VFlip ? 6 - 2 * k : 2 * k;
    const int32_t rowB = VFlip ? 2 - 2 * k : 4 + 2 * k;
    const __m256i lo = _mm256_shuffle_epi8(low, colours);
    const __m256i hi = _mm256_shuffle_epi8(high, colours);
    // unpacklo: the first row of each half's pair; unpackhi: the second.
    __m256i first8 = _mm256_unpacklo_epi8(lo, hi);
    __m256i second8 = _mm256_unpackhi_epi8(lo, hi);
    __m128i* a0 = reinterpret_cast<__m128i*>(dst + rowA * kFrameRowPixels);
    __m128i* a1 = reinterpret_cast<__m128i*>(dst + (rowA + 1) * kFrameRowPixels);
    __m128i* b0 = reinterpret_cast<__m128i*>(dst + rowB * kFrameRowPixels);
    __m128i* b1 = reinterpret_cast<__m128i*>(dst + (rowB + 1) * kFrameRowPixels);
    if (!OverBack) {
      const __m256i clear = _mm256_cmpeq_epi8(colours, _mm256_setzero_si256());
      const uint32_t mask = uint32_t(_mm256_movemask_epi8(clear));
      if (mask == 0xFFFFFFFFu) continue;
      if (mask != 0) {
        const __m256i keepFirst = _mm256_unpacklo_epi8(clear, clear);
        const __m256i keepSecond = _mm256_unpackhi_epi8(clear, clear);
        const __m256i oldFirst = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(a0)), _mm_loadu_si128(b0), 1);
        const __m256i oldSecond = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(a1)), _mm_loadu_si128(b1), 1);
        first8 = _mm256_blendv_epi8(first8, oldFirst, keepFirst);
        second8 = _mm256_blendv_epi8(second8, oldSecond, keepSecond);
      }
    }
    _mm_storeu_si128(a0, _mm256_castsi256_si128(first8));
    _mm_storeu_si128(b0, _mm256_extracti128_si256(first8, 1));
    _mm_storeu_si128(a1, _mm256_castsi256_si128(second8));
    _mm_storeu_si128(b1, _mm256_extracti128_si256(second8, 1));
  }
  return kMixed;
}

// A cell from its name-table entry (pattern, palette line, flips; the priority bit ignored).
// Over the backdrop a blank cell is a cell of the backdrop's colour.
template <bool OverBack>
__attribute__((target("avx2"))) inline CellKind WideCell(DevicePixel* dst, uint32_t entry,
                                                         DevicePixel back, DevicePixel* solid) {
  const uint16_t* src = Machine.Vram + 16 * (entry & 0x7FF);
  const uint32_t palLine = (entry >> 13) & 3;
  const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  if (_mm256_testz_si256(raw, raw)) {
    if (!OverBack) return kBlank;
    FillCell(dst, back);
    *solid = back;
    return kSolid;
  }
  uint32_t first;
  __builtin_memcpy(&first, src, 4);
  if (first == ((first >> 4) | (first << 28)) &&
      _mm256_movemask_epi8(_mm256_cmpeq_epi32(raw, _mm256_set1_epi32(int(first)))) == -1) {
    const DevicePixel c = Machine.HighPal[16 * palLine + (first & 15)];
    FillCell(dst, c);
    *solid = c;
    return kSolid;
  }
  // The horizontal flip is only the order table; the vertical one places the rows as well.
  const uint32_t flips = (entry >> 11) & 3;
  if (flips & 2) return WideCellFlipped<true, OverBack>(dst, raw, palLine, flips);
  return WideCellFlipped<false, OverBack>(dst, raw, palLine, flips);
}

// The cells of the 256-bit path, drawn in line within the passes.
struct WideCells {
  __attribute__((target("avx2"))) static CellKind Draw(DevicePixel* dst, uint32_t entry,
                                                       DevicePixel* solid) {
    return WideCell<false>(dst, entry, 0, solid);
  }
  __attribute__((target("avx2"))) static CellKind DrawOverBack(DevicePixel* dst, uint32_t entry,
                                                               DevicePixel back,
                                                               DevicePixel* solid) {
    return WideCell<true>(dst, entry, back, solid);
  }
};
#endif

DrawCellFn DrawCellKernel = DrawCellPlain;

// The cells of the plain and 128-bit paths, through the kernel chosen for the frame.
struct KernelCells {
  static CellKind Draw(DevicePixel* dst, uint32_t entry, DevicePixel* solid) {
    return DrawCellKernel(dst, entry & 0x7FF, (entry >> 13) & 3, entry & 0x800, entry & 0x1000,
                          solid);
  }
  static CellKind DrawOverBack(DevicePixel* dst, uint32_t entry, DevicePixel back,
                               DevicePixel* solid) {
    FillCell(dst, back);
    const CellKind kind = Draw(dst, entry, solid);
    if (kind != kBlank) return kind;
    *solid = back;
    return kSolid;
  }
};

// One plane's low-priority cells, its high-priority ones listed for later. Plane B's low pass
// is drawn over the backdrop (OverBack): it covers every line and position of the picture, so
// its transparent pixels and its high-priority cells' places take the backdrop's colour there
// and the frame needs no backdrop fill of its own.
template <class Cells, bool OverBack>
void FastPlanePass(int32_t plane, uint32_t* list, const Rect& rect, DevicePixel back) {
  const uint8_t* reg = Machine.Video.Reg;
  const uint32_t wc = kPlaneCells[reg[16] & 3];
  const uint32_t hc = kPlaneCells[(reg[16] >> 4) & 3];
  const uint32_t nt = plane == kPlaneA ? (reg[2] & 0x38u) << 9 : (reg[4] & 7u) << 12;
  const uint32_t vs = Machine.Vsram[plane] & 0x3FF;
  const int32_t fineY = vs & 7;
  const uint32_t hsBase = (uint32_t(reg[13]) << 9) + plane;
  const bool perRow = reg[11] & 3;

  int32_t listed = 0;
  list[listed++] = uint32_t(8 - fineY);
  const int32_t rows = rect.row1 + (fineY ? 1 : 0);
  for (int32_t k = rect.row0; k < rows; ++k) {
    const int32_t top = 8 * k - fineY;
    const uint32_t hsLine = perRow && k > 0 ? uint32_t(top) : 0;
    const int32_t hs = Machine.Vram[(hsBase + 2 * hsLine) & kVramMask] & 0x3FF;
    const int32_t fineX = hs & 7;
    int32_t pos = 8 * rect.col0 + (fineX ? fineX - 8 : 0);
    const int32_t cells = rect.col1 - rect.col0 + (fineX ? 1 : 0);
    uint32_t column = uint32_t((-hs >> 3) + rect.col0);
    const uint32_t rowBase = nt + (((vs >> 3) + uint32_t(k)) & (hc - 1)) * wc;

    // The last entry that turned out blank or of one colour: the same entry again draws the
    // same, as VRAM does not change within the frame.
    uint32_t repeated = 0xFFFFFFFFu;
    CellKind repeatedKind = kBlank;
    DevicePixel repeatedColour = 0;
    DevicePixel* dst = At(top, pos);
    for (int32_t c = 0; c < cells; ++c, pos += 8, ++column, dst += 8) {
      const uint32_t entry = Machine.Vram[(rowBase + (column & (wc - 1))) & kVramMask];
      if (entry & 0x8000) {
        list[listed++] = entry << 16 | uint32_t(k) << 10 | uint32_t(2 * (pos + 8));
        if (OverBack) FillCell(dst, back);
        continue;
      }
      if (entry == repeated) {
        if (repeatedKind == kSolid) FillCell(dst, repeatedColour);
        continue;
      }
      DevicePixel colour;
      const CellKind kind = OverBack ? Cells::DrawOverBack(dst, entry, back, &colour)
                                     : Cells::Draw(dst, entry, &colour);
      if (kind != kMixed) {
        repeated = entry;
        repeatedKind = kind;
        repeatedColour = colour;
      }
    }
  }
  list[listed] = 0;
}

template <class Cells>
void FastDeferredCells(const uint32_t* list) {
  const int32_t firstTop = int32_t(list[0]) - 8;  // top line of cell row 0
  for (const uint32_t* p = list + 1; *p >> 16; ++p) {
    const uint32_t entry = *p >> 16;
    const int32_t k = (*p >> 10) & 31;
    const int32_t byteOffset = *p & 0x3FF;
    DevicePixel* dst = At(firstTop + 8 * k, -8) + byteOffset / 2;
    DevicePixel solid;
    Cells::Draw(dst, entry, &solid);
  }
}

template <class Cells>
void FastWindowPass(const Rect& rect, uint32_t pass, bool wide) {
  const uint8_t* reg = Machine.Video.Reg;
  const uint32_t base = wide ? (reg[3] & 0x3Cu) << 9 : (reg[3] & 0x3Eu) << 9;
  const uint32_t stride = wide ? 64 : 32;
  const uint32_t corner = base + uint32_t(rect.row0) * stride + uint32_t(rect.col0);
  if (((Machine.Vram[corner & kVramMask] >> 15) & 1) != pass) return;
  for (int32_t k = rect.row0; k < rect.row1; ++k) {
    for (int32_t j = rect.col0; j < rect.col1; ++j) {
      const uint32_t entry = Machine.Vram[(base + uint32_t(k) * stride + uint32_t(j)) & kVramMask];
      DevicePixel solid;
      Cells::Draw(At(8 * k, 8 * j), entry, &solid);
    }
  }
}

template <class Cells>
void DrawSprite(uint32_t at) {
  const uint32_t w0 = Machine.Vram[at & kVramMask];
  const uint32_t w1 = Machine.Vram[(at + 1) & kVramMask];
  const uint32_t w2 = Machine.Vram[(at + 2) & kVramMask];
  const uint32_t w3 = Machine.Vram[(at + 3) & kVramMask];
  const int32_t w = ((w1 >> 10) & 3) + 1;
  const int32_t h = ((w1 >> 8) & 3) + 1;
  const int32_t top = int32_t(w0 & 0x1FF) - 128;
  const int32_t left = int32_t(w3 & 0x1FF) - 128;
  const bool hflip = w2 & 0x800, vflip = w2 & 0x1000;
  for (int32_t j = 0; j < w; ++j) {
    const int32_t x = left + 8 * (hflip ? w - 1 - j : j);
    if (x < -7 || x > 319) continue;
    for (int32_t r = 0; r < h; ++r) {
      const int32_t y = top + 8 * (vflip ? h - 1 - r : r);
      if (y < -7 || y > 223) continue;
      DevicePixel solid;
      Cells::Draw(At(y, x), (w2 & 0xF800) | ((w2 + uint32_t(j * h + r)) & 0x7FF), &solid);
    }
  }
}

template <class Cells>
void FastSpritePass(uint32_t pass, int32_t limit, bool wide) {
  const uint32_t base = uint32_t(Machine.Video.Reg[5] & (wide ? 0x7E : 0x7F)) << 8;
  const int32_t mostVisited = wide ? 80 : 64;
  int32_t bandFirst = 0, bandLast = 224;
  bool pending = false;
  int32_t maskTop = 0, maskEnd = 0;

  uint32_t collected[80];
  int32_t count = 0;
  uint32_t n = 0;
  for (int32_t visited = 1;; ++visited) {
    const uint32_t at = base + 4 * n;
    const uint32_t w0 = Machine.Vram[at & kVramMask];
    const uint32_t w1 = Machine.Vram[(at + 1) & kVramMask];
    int32_t top = int32_t(w0 & 0x1FF) - 128;
    int32_t end = top + 8 * int32_t(((w1 >> 8) & 3) + 1);
    if (end > bandFirst && top <= bandLast) {
      const int32_t x = Machine.Vram[(at + 3) & kVramMask] & 0x1FF;
      if (x != 0) {
        const uint32_t priority = (Machine.Vram[(at + 2) & kVramMask] >> 15) & 1;
        if (priority == pass && 96 < x && x - 120 < limit) collected[count++] = at;
      } else {
        // A masking entry joins a pending mask it touches, and cuts the band only at its edges.
        if (pending) {
          if (maskEnd + 1 >= top && maskEnd <= end && maskTop < top)
            top = maskTop;
          else if (maskTop - 1 <= end && maskTop >= top && maskEnd > end)
            end = maskEnd;
        }
        if (top <= bandFirst && end + 1 > bandFirst) {
          bandFirst = end + 1;
        } else if (end >= bandLast && top - 1 < bandLast) {
          bandLast = top - 1;
        } else {
          pending = true;
          maskTop = top;
          maskEnd = end;
        }
      }
    }
    n = w1 & 0x7F;
    if (n == 0 || visited >= mostVisited) break;
  }
  while (count > 0) DrawSprite<Cells>(collected[--count]);
}

template <class Cells>
void ComposeFrame(DevicePixel back) {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = reg[12] & 1;
  const int32_t cols = wide ? 40 : 32;
  const Rect screen{0, cols, 0, 28};

  // One window decision for the whole frame; a vertical split hides any horizontal one.
  enum { kNone, kWhole, kSplit } window = kNone;
  Rect win = screen, planeA = screen;
  const int32_t v = reg[18] & 0x1F;
  const int32_t h = reg[17] & 0x1F;
  bool verticalSplit = false;
  if ((reg[18] & 0x9F) == 0x80) {
    window = kWhole;
  } else if (reg[18] & 0x80) {
    if (v < 28) {
      window = kSplit, verticalSplit = true;
      win.row0 = v, planeA.row1 = v;
    }
  } else if (v != 0) {
    verticalSplit = true;
    if (v < 28) {
      window = kSplit;
      win.row1 = v, planeA.row0 = v;
    } else {
      window = kWhole;
    }
  }
  if (!verticalSplit && window == kNone) {
    if (reg[17] & 0x80) {
      if (h == 0) {
        window = kWhole;
      } else if (h < cols / 2) {
        window = kSplit;
        win.col0 = 2 * h, planeA.col1 = 2 * h;
      }
    } else if (h != 0) {
      if (h >= cols / 2) {
        window = kWhole;
      } else {
        window = kSplit;
        win.col1 = 2 * h, planeA.col0 = 2 * h;
      }
    }
  }

  FastPlanePass<Cells, true>(kPlaneB, PriorityCellList[kPlaneB], screen, back);
  switch (window) {
    case kWhole:
      FastWindowPass<Cells>(screen, 0, wide);
      PriorityCellList[kPlaneA][0] = 8;
      PriorityCellList[kPlaneA][1] = 0;
      break;
    case kSplit:
      FastPlanePass<Cells, false>(kPlaneA, PriorityCellList[kPlaneA], planeA, back);
      FastWindowPass<Cells>(win, 0, wide);
      break;
    case kNone:
      FastPlanePass<Cells, false>(kPlaneA, PriorityCellList[kPlaneA], screen, back);
      break;
  }
  const int32_t limit = cols * 8 + 8;
  FastSpritePass<Cells>(0, limit, wide);
  if (PriorityCellList[kPlaneB][1] >> 16) FastDeferredCells<Cells>(PriorityCellList[kPlaneB]);
  if (PriorityCellList[kPlaneA][1] >> 16) FastDeferredCells<Cells>(PriorityCellList[kPlaneA]);
  if (window != kNone) FastWindowPass<Cells>(window == kWhole ? screen : win, 1, wide);
  FastSpritePass<Cells>(1, limit, wide);
}

#if defined(MORVEX_X86)
// The whole frame with the 256-bit cells drawn in line: every pass and cell of ComposeFrame
// inlined into this one function, so the cells take its instruction set.
__attribute__((target("avx2"), flatten)) void ComposeFrameWide(DevicePixel back) {
  ComposeFrame<WideCells>(back);
}
#endif

}  // namespace

int32_t RenderFrameFast() {
  const uint8_t* reg = Machine.Video.Reg;
  const DevicePixel back = Machine.HighPal[reg[7] & 0x3F];
  if (reg[1] & 0x40) {
    // Plane B's low pass lays the backdrop where nothing of it shows.
#if defined(MORVEX_X86)
    DrawCellKernel = DrawCellPlain;
    if (VideoKernels.Set >= kVectorSsse3) {
      SplitPalette(Machine.HighPal, FramePalette);
      if (VideoKernels.Set >= kVectorAvx2) {
        FramePaletteOverBack = FramePalette;
        for (int32_t l = 0; l < 4; ++l) {
          FramePaletteOverBack.Low[l][0] = uint8_t(back);
          FramePaletteOverBack.High[l][0] = uint8_t(back >> 8);
        }
        ComposeFrameWide(back);
      } else {
        DrawCellKernel = DrawCellShuffle;
        ComposeFrame<KernelCells>(back);
      }
    } else {
      ComposeFrame<KernelCells>(back);
    }
#else
    ComposeFrame<KernelCells>(back);
#endif
  } else {
    for (int32_t line = 0; line < 224; ++line) {
      DevicePixel* row = At(line, 0);
      for (int32_t x = 0; x < 320; ++x) row[x] = back;
    }
  }
  if (!(reg[12] & 1)) {
    // The 32-cell picture handed out between two black bands, as the line renderer does.
    for (int32_t line = 0; line < 224; ++line) {
      std::memset(At(line, -32), 0, 32 * sizeof(DevicePixel));
      std::memset(At(line, 256), 0, 32 * sizeof(DevicePixel));
    }
  }
  return 0;
}

const DevicePixel* FrameBufferLine(int32_t line, bool wide) {
  return wide ? At(line, 0) : At(line, -32);
}
