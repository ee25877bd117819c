// The accurate line renderer: background, plane B, plane A or the window and sprites, composed
// as layer keys, or in shadow/highlight mode painted in a low and a high pass followed by the
// shadow/highlight pass, into LineBuffer.
#include "video/line_renderer.h"

#include <cstring>

#include "core/machine.h"
#include "video/palette.h"
#include "video/pattern_row.h"
#include "video/pixel.h"

LineBuffer RenderLineBuffer;
uint32_t ShFlags[42];
uint32_t PriorityTileList[2][42];
uint32_t PrioritySpriteList[81];
uint8_t SpriteMaskLatch;
int32_t SkipLines;

namespace {

constexpr int32_t kPlaneCells[4] = {32, 64, 64, 128};
constexpr uint32_t kVramMask = 0x7FFF;

// Per-line context shared by the passes.
struct LineContext {
  int32_t line;
  int32_t cells;  // 40 or 32
  bool shadow;    // shadow/highlight in effect
};
LineContext Ctx;

inline DevicePixel* Pixels() {
  return RenderLineBuffer.At(0);
}

// The line is composed as HighPal entry numbers over the same positions as LineBuffer, -32 to
// 327, and turned into pixels once it is complete: the palette cannot change while a line is
// drawn, so this gives the pixels that looking each one up as it is drawn would give.
alignas(16) uint8_t LineIndex[kLineBufferPixels];
PaletteBytes LinePalette;

inline uint8_t* Indexes() {
  return LineIndex + kLineLeftMargin;
}

// Outside shadow/highlight mode the line is composed as layer keys (see pattern_row.h) over
// positions -8 to 327: every layer is drawn once, in one pass, and the largest key wins. Plane
// B (over the background), plane A with the window, and the sprites each have their own keys,
// merged as the line is turned into pixels, so no layer reads back keys just stored by another
// at a different alignment.
enum KeyBuffer { kKeysB, kKeysA, kKeysSprites };
// A plane's keys start where its first tile lands on a 32-byte boundary: its rows are stored
// two tiles at a time, and stores that cross cache lines cost more than the loads that merge
// the keys at the positions of the line.
alignas(32) uint16_t LineKeys[3][368];
int32_t KeysStart[3] = {8, 8, 8};

inline uint16_t* Keys(KeyBuffer buffer) {
  return LineKeys[buffer] + KeysStart[buffer];
}

// Keys from `from` up to `to` set to `key`, in whole groups of 16 (the buffers have room
// past position 327 for the last group).
inline void FillKeys(uint16_t* from, const uint16_t* to, uint16_t key) {
  uint16_t group[16];
  for (uint16_t& k : group) k = key;
  for (; from < to; from += 16) std::memcpy(from, group, sizeof group);
}

// The pattern rows of one plane's or the window's tiles on the line, side by side, with their
// entries' bits 15-11, as the key kernels take them.
uint32_t TileRows[42];
uint8_t TileForms[42];

inline uint32_t PatternRow(uint32_t wordIndex) {
  wordIndex &= kVramMask & ~1u;
  return (uint32_t(Machine.Vram[wordIndex]) << 16) | Machine.Vram[wordIndex + 1];
}

// One pattern row of eight pixels; colour 0 leaves the buffer as it is. Returns the opaque
// pixels as a mask, bit k for position pos + k.
inline uint32_t DrawPatternRow(int32_t pos, uint32_t wordIndex, uint32_t palLine, bool flipped) {
  uint32_t raw;
  std::memcpy(&raw, Machine.Vram + (wordIndex & (kVramMask & ~1u)), sizeof raw);
  if (raw == 0) return 0;
  uint8_t* dst = Indexes() + pos;
  return flipped ? StoreIndexRow<true>(dst, raw, palLine) : StoreIndexRow<false>(dst, raw, palLine);
}

// --- shadow/highlight marks -------------------------------------------------------------

inline uint32_t MarkShift(int32_t pos) {
  return 4 * ((pos + 8) & 7);
}
inline uint32_t& MarkGroup(int32_t pos) {
  return ShFlags[(pos + 8) >> 3];
}

inline uint32_t GetMark(int32_t pos) {
  return (MarkGroup(pos) >> MarkShift(pos)) & 15;
}

// Bit 0 of the marks of 8 positions: set under a priority-0 tile, cleared under priority 1.
void MarkTileShadow(int32_t pos, bool priority) {
  for (int32_t k = 0; k < 8; ++k) {
    const uint32_t bit = 1u << MarkShift(pos + k);
    if (priority)
      MarkGroup(pos + k) &= ~bit;
    else
      MarkGroup(pos + k) |= bit;
  }
}

// Opaque pixels of a high-priority tile or window cell start with a clean mark.
void ClearMarks(int32_t pos, uint32_t opaque) {
  for (int32_t k = 0; opaque; ++k, opaque >>= 1)
    if (opaque & 1) MarkGroup(pos + k) &= ~(15u << MarkShift(pos + k));
}

// Sprite pixels: operators of palette line 3 mark bit 1 (colour 15, shadow) or bit 2
// (colour 14, highlight); any other opaque pixel marks bit 0. Sprites never clear a mark.
void MarkSpriteRow(int32_t pos, uint32_t row, uint32_t palLine, bool flipped) {
  for (int32_t k = 0; k < 8; ++k) {
    const uint32_t v = flipped ? (row >> (4 * k)) & 15 : (row >> (28 - 4 * k)) & 15;
    if (v == 0) continue;
    uint32_t bit = 1;
    if (palLine == 3 && v == 15) bit = 2;
    if (palLine == 3 && v == 14) bit = 4;
    MarkGroup(pos + k) |= bit << MarkShift(pos + k);
  }
}

// --- planes ---------------------------------------------------------------------------

// A plane's row of tiles on the line: where it starts and how it steps. A name-table row
// starts at a multiple of the plane width, so the columns wrap within it and never past the end
// of VRAM; a pattern row's index 16p + 2r is always inside VRAM.
struct PlaneScan {
  uint32_t nt, wc, yMask;
  uint32_t rowBase, r;  // name-table row and pattern row of the current column
  uint32_t column, columnMask;
  int32_t pos;         // of the first tile
  int32_t tiles;       // n, or n + 1 when a fine scroll cuts the first and last
  int32_t screenTile;  // 2-cell columns count from the first whole tile
};

inline PlaneScan StartPlane(int32_t plane, int32_t n) {
  const uint8_t* reg = Machine.Video.Reg;
  const int32_t line = Ctx.line;
  PlaneScan s;
  s.wc = kPlaneCells[reg[16] & 3];
  const uint32_t hc = kPlaneCells[(reg[16] >> 4) & 3];
  s.nt = plane == kPlaneA ? (reg[2] & 0x38u) << 9 : (reg[4] & 7u) << 12;

  uint32_t hsIndex = uint32_t(reg[13]) << 9;
  if (reg[11] & 2) hsIndex += 2 * line;
  if (!(reg[11] & 1)) hsIndex &= ~0xFu;
  hsIndex += plane;
  const int32_t hs = Machine.Vram[hsIndex & kVramMask];

  s.yMask = 8 * hc - 1;
  const uint32_t y = (Machine.Vsram[plane] + line) & s.yMask;
  s.rowBase = (s.nt + (y >> 3) * s.wc) & kVramMask;
  s.r = y & 7;

  const int32_t fine = hs & 7;
  s.pos = fine ? fine - 8 : 0;
  s.tiles = fine ? n + 1 : n;
  s.column = uint32_t(-hs >> 3);
  s.columnMask = s.wc - 1;
  s.screenTile = fine ? -1 : 0;
  return s;
}

// Column scroll: the rows of the 2-cell column the scan has reached.
inline void ScrollColumn(PlaneScan& s, int32_t plane) {
  const uint32_t y = (Machine.Vsram[s.screenTile + plane] + Ctx.line) & s.yMask;
  s.rowBase = (s.nt + (y >> 3) * s.wc) & kVramMask;
  s.r = y & 7;
}

// The pattern row of a name-table entry, its two words as they lie in memory, and the entry's
// bits 15-11.
inline void FetchTileRow(uint32_t entry, const uint8_t* rowOffsets, int32_t t) {
  const uint32_t form = entry >> 11;
  std::memcpy(TileRows + t, Machine.Vram + (16 * (entry & 0x7FF) + rowOffsets[form]),
              sizeof(uint32_t));
  TileForms[t] = uint8_t(form);
}

// Column scroll: the plane's pattern rows, each 2-cell column from its own name-table row,
// into TileRows and TileForms; returns the scan for their placing.
PlaneScan FetchScrolledRows(int32_t plane, int32_t n) {
  const uint16_t* names = Machine.Vram;
  PlaneScan s = StartPlane(plane, n);
  const PlaneScan first = s;
  const uint8_t* rowOffsets = kTileRowOffsets.Of[s.r];
  for (int32_t t = 0; t < s.tiles; ++t, ++s.column, ++s.screenTile) {
    if (s.screenTile >= 0 && !(s.screenTile & 1)) {
      ScrollColumn(s, plane);
      rowOffsets = kTileRowOffsets.Of[s.r];
    }
    FetchTileRow(names[s.rowBase + (s.column & s.columnMask)], rowOffsets, t);
  }
  return first;
}

// A plane's n cells over `under` (the background for plane B, 0 for plane A) into its keys, and
// `under` up to position 320, to which the line is converted, where the plane ends before it
// (a 32-cell plane, or plane A beside a right window). Without column scroll the tiles are one
// run of the name-table row.
void DrawPlaneKeys(int32_t plane, int32_t n, uint16_t under) {
  const KeyLayer& layer = plane == kPlaneA ? KeyLayerPlaneA : KeyLayerPlaneB;
  const KeyBuffer buffer = plane == kPlaneA ? kKeysA : kKeysB;
  const bool columnScroll = Machine.Video.Reg[11] & 4;
  const PlaneScan s = columnScroll ? FetchScrolledRows(plane, n) : StartPlane(plane, n);
  KeysStart[buffer] = 16 - s.pos;
  uint16_t* keys = Keys(buffer);
  if (columnScroll) {
    FillKeyRows(keys + s.pos, TileRows, TileForms, s.tiles, layer, under);
  } else {
    const NameRun run{Machine.Vram + s.rowBase, s.column, s.columnMask, s.r, Machine.Vram};
    FillKeyTiles(keys + s.pos, run, s.tiles, layer, under);
  }
  FillKeys(keys + s.pos + 8 * s.tiles, keys + 320, under);
}

// Shadow/highlight mode: the plane's low tiles painted, the high ones listed for the high pass.
template <bool ColumnScroll>
void DrawPlaneTiles(int32_t plane, int32_t n) {
  const uint16_t* vram = Machine.Vram;
  PlaneScan s = StartPlane(plane, n);
  uint32_t rowBase = s.rowBase;
  uint32_t r = s.r;
  const int32_t tiles = s.tiles;
  int32_t pos = s.pos;
  uint32_t column = s.column;
  const uint32_t columnMask = s.columnMask;
  int32_t screenTile = s.screenTile;
  uint8_t* dst = Indexes() + pos;

  uint32_t* list = PriorityTileList[plane];
  int32_t listed = 0;
  uint32_t lastBlank = 0xFFFFFFFFu;  // entry and row of the last tile found transparent
#if defined(__SSE2__)
  uint32_t lastDrawn = 0xFFFFFFFFu;  // and of the last one drawn, expanded in lastRow
  IndexRow lastRow{};
#endif
  for (int32_t t = 0; t < tiles; ++t, pos += 8, dst += 8, ++column, ++screenTile) {
    if (ColumnScroll && screenTile >= 0 && !(screenTile & 1)) {
      s.screenTile = screenTile;
      ScrollColumn(s, plane);
      rowBase = s.rowBase;
      r = s.r;
    }
    const uint32_t entry = vram[rowBase + (column & columnMask)];
    MarkTileShadow(pos, entry & 0x8000);
    if (entry & 0x8000) {
      list[listed++] = entry | uint32_t(pos + 8) << 16 | (2 * r) << 25;
      continue;
    }
    const uint32_t key = entry << 3 | r;
    if (key == lastBlank) continue;
#if defined(__SSE2__)
    if (key == lastDrawn) {
      StoreIndexRow(dst, lastRow);
      continue;
    }
#endif
    uint32_t raw;
    std::memcpy(&raw, vram + 16 * (entry & 0x7FF) + 2 * ((entry & 0x1000) ? 7 - r : r), sizeof raw);
    if (raw == 0) {
      lastBlank = key;
      continue;
    }
    const uint32_t palLine = (entry >> 13) & 3;
#if defined(__SSE2__)
    lastRow =
        (entry & 0x800) ? ExpandIndexRow<true>(raw, palLine) : ExpandIndexRow<false>(raw, palLine);
    lastDrawn = key;
    StoreIndexRow(dst, lastRow);
#else
    if (entry & 0x800)
      StoreIndexRow<true>(dst, raw, palLine);
    else
      StoreIndexRow<false>(dst, raw, palLine);
#endif
  }
  list[listed] = 0;
}

void DrawPlaneLow(int32_t plane, int32_t n) {
  if (Machine.Video.Reg[11] & 4)
    DrawPlaneTiles<true>(plane, n);
  else
    DrawPlaneTiles<false>(plane, n);
}

void DrawDeferredTiles(const uint32_t* list) {
  const uint16_t* vram = Machine.Vram;
#if defined(__SSE2__)
  uint32_t lastDrawn = 0;  // entry and row of the last tile drawn, expanded in lastRow
  IndexRow lastRow{};
#endif
  for (; *list; ++list) {
    const uint32_t item = *list;
    const uint32_t entry = item & 0xFFFF;
    const uint32_t twiceRow = (item >> 25) & 15;
    const uint32_t place = (item >> 16) & 0x1FF;
    const int32_t pos = int32_t(place) - 8;
#if defined(__SSE2__)
    const uint32_t key = item & 0xFE00FFFFu;  // all but the place
    if (key == lastDrawn) {
      const uint32_t opaque = StoreIndexRow(Indexes() + pos, lastRow);
      if ((place & 7) == 0) ClearMarks(pos, opaque);
      continue;
    }
#endif
    uint32_t raw;
    std::memcpy(&raw, vram + 16 * (entry & 0x7FF) + ((entry & 0x1000) ? 14 - twiceRow : twiceRow),
                sizeof raw);
    if (raw == 0) continue;
    uint8_t* dst = Indexes() + pos;
    const uint32_t palLine = (entry >> 13) & 3;
#if defined(__SSE2__)
    lastRow =
        (entry & 0x800) ? ExpandIndexRow<true>(raw, palLine) : ExpandIndexRow<false>(raw, palLine);
    lastDrawn = key;
    const uint32_t opaque = StoreIndexRow(dst, lastRow);
#else
    const uint32_t opaque = (entry & 0x800) ? StoreIndexRow<true>(dst, raw, palLine)
                                            : StoreIndexRow<false>(dst, raw, palLine);
#endif
    if ((place & 7) == 0) ClearMarks(pos, opaque);
  }
}

// --- window ---------------------------------------------------------------------------

// The window's name-table row on the line.
uint32_t WindowRow() {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const uint32_t base = wide ? (reg[3] & 0x3Cu) << 9 : (reg[3] & 0x3Eu) << 9;
  return base + uint32_t(Ctx.line >> 3) * (wide ? 64 : 32);
}

// Columns a to b - 1 in 2-cell units, over plane A; the span's first cell decides its rank.
void DrawWindowKeys(int32_t a, int32_t b) {
  if (2 * a >= 2 * b) return;
  const uint32_t rowBase = WindowRow();
  const bool high = Machine.Vram[(rowBase + 2 * a) & kVramMask] & 0x8000;
  const NameRun run{Machine.Vram, rowBase + 2 * a, kVramMask, uint32_t(Ctx.line & 7), Machine.Vram};
  MergeKeyTiles(Keys(kKeysA) + 16 * a, run, 2 * (b - a),
                high ? KeyLayerWindowHigh : KeyLayerWindowLow);
}

// Shadow/highlight mode: the same span painted in the pass its first cell decides.
void DrawWindow(int32_t a, int32_t b, uint32_t pass) {
  if (2 * a >= 2 * b) return;
  const uint32_t rowBase = WindowRow();
  if (((Machine.Vram[(rowBase + 2 * a) & kVramMask] >> 15) & 1) != pass) return;

  const uint32_t r = Ctx.line & 7;
  uint32_t lastBlank = 0xFFFFFFFFu;
#if defined(__SSE2__)
  uint32_t lastDrawn = 0xFFFFFFFFu;  // the last cell drawn, its row expanded in lastRow
  IndexRow lastRow{};
#endif
  for (int32_t k = 2 * a; k < 2 * b; ++k) {
    const uint32_t entry = Machine.Vram[(rowBase + k) & kVramMask];
    const bool priority = entry & 0x8000;
    const int32_t pos = 8 * k;
    MarkTileShadow(pos, priority);
    const uint32_t key = entry << 3 | r;
    if (key == lastBlank) continue;
    uint32_t opaque;
#if defined(__SSE2__)
    if (key == lastDrawn) {
      opaque = StoreIndexRow(Indexes() + pos, lastRow);
    } else {
      uint32_t raw;
      std::memcpy(&raw, Machine.Vram + 16 * (entry & 0x7FF) + 2 * ((entry & 0x1000) ? 7 - r : r),
                  sizeof raw);
      if (raw == 0) {
        lastBlank = key;
        continue;
      }
      const uint32_t palLine = (entry >> 13) & 3;
      lastRow = (entry & 0x800) ? ExpandIndexRow<true>(raw, palLine)
                                : ExpandIndexRow<false>(raw, palLine);
      lastDrawn = key;
      opaque = StoreIndexRow(Indexes() + pos, lastRow);
    }
#else
    const uint32_t rowIndex = 16 * (entry & 0x7FF) + 2 * ((entry & 0x1000) ? 7 - r : r);
    opaque = DrawPatternRow(pos, rowIndex, (entry >> 13) & 3, entry & 0x800);
    if (!opaque) lastBlank = key;
#endif
    if (priority) ClearMarks(pos, opaque);
  }
}

// --- sprites --------------------------------------------------------------------------

// One sprite's row on the line: its first column's pattern row, the step between columns and
// where and how it is drawn.
struct SpriteRow {
  uint32_t attr;       // the entry's word 2
  uint32_t wordIndex;  // of the first column's pattern row
  int32_t step;
  int32_t width, height;
  int32_t pos;
  bool hflip;
};

SpriteRow DecodeSpriteRow(uint32_t entryIndex) {
  const uint32_t w0 = Machine.Vram[entryIndex & kVramMask];
  const uint32_t w1 = Machine.Vram[(entryIndex + 1) & kVramMask];
  const uint32_t w2 = Machine.Vram[(entryIndex + 2) & kVramMask];
  const uint32_t w3 = Machine.Vram[(entryIndex + 3) & kVramMask];
  SpriteRow s;
  s.attr = w2;
  const int32_t w = ((w1 >> 10) & 3) + 1;
  const int32_t h = ((w1 >> 8) & 3) + 1;
  const bool interlace = Machine.Video.Reg[12] & 2;
  const int32_t top = int32_t(interlace ? (w0 >> 1) & 0x1FF : w0 & 0x1FF) - 128;
  int32_t row = Ctx.line - top;
  if (w2 & 0x1000) row = 8 * h - row - 1;
  s.hflip = w2 & 0x800;
  const uint32_t cell = (w2 & 0x7FF) + uint32_t(row >> 3) + (s.hflip ? uint32_t((w - 1) * h) : 0);
  s.wordIndex = (16 * cell + 2 * uint32_t(row & 7)) & kVramMask;
  // Interlaced low sprites use 64-byte cells: every second row of a doubled index.
  if (interlace && !(w2 & 0x8000)) s.wordIndex = (s.wordIndex * 2) & kVramMask;
  s.step = s.hflip ? -16 * h : 16 * h;
  s.width = w;
  s.height = h;
  s.pos = int32_t(w3 & 0x1FF) - 128;
  return s;
}

// The columns of the sprite rows of a line, nearest sprite first, in spans of one or two
// side by side (see SpriteSpan): at most 20 sprites of 4 columns. They follow from the sprite
// table alone; the pattern rows themselves are read as the line is drawn.
struct SpriteSpans {
  int32_t count;
  SpriteSpan span[80];
};

// A found sprite's row into a line's spans, after those of the sprites found before it (which
// are nearer): whole columns only, those left of -7 skipped, the rest dropped from position 320
// on. A column right of one just put joins its span.
inline void PutSpriteSpans(const SpriteRow& s, SpriteSpans& out) {
  int32_t pos = s.pos;
  uint32_t wordIndex = s.wordIndex;
  SpriteSpan* open = nullptr;
  for (int32_t c = 0; c < s.width; ++c, pos += 8, wordIndex += s.step) {
    if (pos <= -8) continue;
    if (pos >= 320) break;
    const uint16_t row = uint16_t(wordIndex & (kVramMask & ~1u));
    if (open) {
      open->row[1] = row;
      open->columns = 2;
      open = nullptr;
      continue;
    }
    open = &out.span[out.count++];
    *open = SpriteSpan{int16_t(pos), {row, row}, uint8_t(s.attr >> 11), 1};
  }
}

// The sprites' keys are 0 wherever no sprite is drawn. The conversion to pixels clears
// positions 0 to 319 as it reads them; the columns cut by the line's ends are cleared here.
void ClearSpriteKeyEdges() {
  uint16_t* keys = Keys(kKeysSprites);
  std::memset(keys - 8, 0, 8 * sizeof(uint16_t));
  std::memset(keys + 320, 0, 8 * sizeof(uint16_t));
}

// Shadow/highlight mode: the column loop shared by low sprites and deferred high ones, clipped
// as above.
void DrawSpriteColumns(int32_t pos, uint32_t wordIndex, int32_t step, int32_t width,
                       uint32_t palLine, bool flipped) {
  for (int32_t c = 0; c < width; ++c, pos += 8, wordIndex += step) {
    if (pos <= -8) continue;
    if (pos >= 320) break;
    DrawPatternRow(pos, wordIndex, palLine, flipped);
    MarkSpriteRow(pos, PatternRow(wordIndex), palLine, flipped);
  }
}

void DrawSpriteRow(const SpriteRow& s, int32_t& listed) {
  const uint32_t w2 = s.attr;
  const int32_t w = s.width;
  const int32_t h = s.height;
  const bool hflip = s.hflip;
  const uint32_t wordIndex = s.wordIndex;
  const int32_t pos = s.pos;
  const uint32_t palLine = (w2 >> 13) & 3;

  if (w2 & 0x8000) {
    PrioritySpriteList[listed++] = uint32_t(h - 1) | uint32_t(w - 1) << 2 | palLine << 4 |
                                   (uint32_t(pos + 8) & 0x3FF) << 6 | uint32_t(hflip) << 16 |
                                   (wordIndex >> 1) << 17;
    return;
  }
  DrawSpriteColumns(pos, wordIndex, s.step, w, palLine, hflip);
}

// The walk's order of visits, which visited entries each line crosses and the parts of their
// rows that do not depend on the line follow from the sprite table alone, so they are worked out
// once for a table and reused while every word of it up to the last entry visited (links reach
// up to entry 127) stays as it was copied: entries past that one are read only if a changed link
// reaches them. Any change, however it was made, shows as a difference from the copy.
// The parts of a visited entry's row that do not depend on the line.
struct SpriteVisit {
  uint16_t attr;
  int16_t pos;
  int16_t top, topInterlaced;
  int16_t step;
  uint16_t cells;  // the first column's pattern, less its row of cells
  uint8_t width, height;
};

struct SpriteWalkCache {
  bool Valid;
  uint32_t Base;
  uint32_t Span;  // words of the table from its start to the end of the last entry visited
  uint16_t Table[4 * 128];
  int32_t Visits;
  uint16_t X[80];
  SpriteVisit Visit[80];
  uint8_t LineCount[224];
  uint8_t LineVisits[224][80];  // per line, the visits (in order) whose entry crosses it
  // Per line, the columns its sprites give, worked out on the first line drawn with the same
  // key (ColumnsKey: see SpriteColumnsKey, 0 for none yet), and the mask latch after them.
  uint8_t ColumnsKey[224];
  uint8_t LatchAfter[224];
  SpriteSpans Spans[224];
};
SpriteWalkCache Walk;

// DecodeSpriteRow for a visit, from the parts worked out with the walk.
inline SpriteRow VisitRow(const SpriteVisit& v, bool interlace) {
  SpriteRow s;
  s.attr = v.attr;
  s.width = v.width;
  s.height = v.height;
  s.pos = v.pos;
  s.step = v.step;
  s.hflip = v.attr & 0x800;
  int32_t row = Ctx.line - (interlace ? v.topInterlaced : v.top);
  if (v.attr & 0x1000) row = 8 * v.height - row - 1;
  s.wordIndex = (16 * (v.cells + uint32_t(row >> 3)) + 2 * uint32_t(row & 7)) & kVramMask;
  if (interlace && !(v.attr & 0x8000)) s.wordIndex = (s.wordIndex * 2) & kVramMask;
  return s;
}

bool WalkCacheCurrent(uint32_t base) {
  if (base + 4 * 128 > kVramMask + 1) return false;  // a table that wraps: walked the long way
  const uint16_t* table = Machine.Vram + base;
  if (Walk.Valid && Walk.Base == base &&
      std::memcmp(Walk.Table, table, Walk.Span * sizeof(uint16_t)) == 0)
    return true;
  std::memcpy(Walk.Table, table, sizeof(Walk.Table));
  Walk.Base = base;
  Walk.Valid = true;
  Walk.Span = 0;
  Walk.Visits = 0;
  std::memset(Walk.LineCount, 0, sizeof(Walk.LineCount));
  std::memset(Walk.ColumnsKey, 0, sizeof(Walk.ColumnsKey));
  uint32_t n = 0;
  for (int32_t visited = 0;;) {
    const uint16_t* e = Walk.Table + 4 * n;
    const int32_t i = Walk.Visits++;
    if (4 * n + 4 > Walk.Span) Walk.Span = 4 * n + 4;
    Walk.X[i] = e[3] & 0x1FF;
    // As DecodeSpriteRow takes them.
    SpriteVisit& v = Walk.Visit[i];
    v.attr = e[2];
    v.width = uint8_t(((e[1] >> 10) & 3) + 1);
    v.height = uint8_t(((e[1] >> 8) & 3) + 1);
    v.pos = int16_t(int32_t(e[3] & 0x1FF) - 128);
    v.top = int16_t(int32_t(e[0] & 0x1FF) - 128);
    v.topInterlaced = int16_t(int32_t((e[0] >> 1) & 0x1FF) - 128);
    v.step = int16_t((v.attr & 0x800) ? -16 * v.height : 16 * v.height);
    v.cells = uint16_t((v.attr & 0x7FF) + ((v.attr & 0x800) ? (v.width - 1) * v.height : 0));
    const int32_t top = int32_t(e[0] & 0x1FF) - 128;
    const int32_t end = top + 8 * int32_t(((e[1] >> 8) & 3) + 1);
    for (int32_t y = top < 0 ? 0 : top; y < end && y < 224; ++y)
      Walk.LineVisits[y][Walk.LineCount[y]++] = uint8_t(i);
    n = e[1] & 0x7F;
    if (n == 0) break;
    if (++visited >= 80) break;
  }
  return true;
}

// The rows of the sprites on the line, at most 20 (16 in 32-cell mode), in the order of the
// walk; returns how many. Masking and the latch are worked out here.
int32_t FindSprites(int32_t limit, SpriteRow* found) {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const uint32_t base = uint32_t(reg[5] & (wide ? 0x7E : 0x7F)) << 8;
  const int32_t most = wide ? 20 : 16;
  const int32_t line = Ctx.line;

  const bool interlace = reg[12] & 2;
  int32_t count = 0;
  if (line >= 0 && line < 224 && WalkCacheCurrent(base)) {
    const uint8_t* visits = Walk.LineVisits[line];
    for (int32_t k = 0, on = Walk.LineCount[line]; k < on && count < most; ++k) {
      const int32_t i = visits[k];
      const int32_t x = Walk.X[i];
      if (x == 0 && !SpriteMaskLatch) break;
      if (x == 1) SpriteMaskLatch = 1;
      if (96 < x && x - 120 < limit) found[count++] = VisitRow(Walk.Visit[i], interlace);
    }
  } else {
    int32_t visited = 0;
    uint32_t n = 0;
    while (count < most) {
      const uint32_t at = base + 4 * n;
      const uint32_t w0 = Machine.Vram[at & kVramMask];
      const uint32_t w1 = Machine.Vram[(at + 1) & kVramMask];
      const int32_t top = int32_t(w0 & 0x1FF) - 128;
      if (top <= line && line < top + 8 * int32_t(((w1 >> 8) & 3) + 1)) {
        const int32_t x = Machine.Vram[(at + 3) & kVramMask] & 0x1FF;
        if (x == 0 && !SpriteMaskLatch) break;
        if (x == 1) SpriteMaskLatch = 1;
        if (96 < x && x - 120 < limit) found[count++] = DecodeSpriteRow(at);
      }
      n = w1 & 0x7F;
      if (n == 0) break;
      if (++visited >= 80) break;
    }
  }
  return count;
}

// What a line's sprite columns depend on besides the sprite table and the line: the mask
// latch as the line starts, interlace, and the width of the screen (which also limits the
// sprites on a line).
inline uint8_t SpriteColumnsKey(bool latch, bool interlace, bool wide) {
  return uint8_t(1 | latch << 1 | interlace << 2 | wide << 3);
}

// The sprites on the line, found as FindSprites finds them, into their spans.
void FindSpriteSpans(int32_t limit, SpriteSpans& out) {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const int32_t most = wide ? 20 : 16;
  const bool interlace = reg[12] & 2;
  const uint8_t* visits = Walk.LineVisits[Ctx.line];
  out.count = 0;
  for (int32_t k = 0, on = Walk.LineCount[Ctx.line], count = 0; k < on && count < most; ++k) {
    const int32_t i = visits[k];
    const int32_t x = Walk.X[i];
    if (x == 0 && !SpriteMaskLatch) break;
    if (x == 1) SpriteMaskLatch = 1;
    if (96 < x && x - 120 < limit) {
      ++count;
      PutSpriteSpans(VisitRow(Walk.Visit[i], interlace), out);
    }
  }
}

// The sprites on the line drawn into their keys. With the walk cache current the line's
// columns are worked out once and only their pattern rows read on every line.
void DrawSpriteKeys(int32_t limit) {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const uint32_t base = uint32_t(reg[5] & (wide ? 0x7E : 0x7F)) << 8;
  const int32_t line = Ctx.line;
  static SpriteSpans found;
  const SpriteSpans* spans = &found;
  if (line >= 0 && line < 224 && WalkCacheCurrent(base)) {
    const uint8_t key = SpriteColumnsKey(SpriteMaskLatch, reg[12] & 2, wide);
    if (Walk.ColumnsKey[line] != key) {
      FindSpriteSpans(limit, Walk.Spans[line]);
      Walk.ColumnsKey[line] = key;
      Walk.LatchAfter[line] = SpriteMaskLatch;
    }
    SpriteMaskLatch = Walk.LatchAfter[line];
    spans = &Walk.Spans[line];
  } else {
    SpriteRow rows[20];
    const int32_t count = FindSprites(limit, rows);
    found.count = 0;
    for (int32_t k = 0; k < count; ++k) PutSpriteSpans(rows[k], found);
  }
  DrawSpriteKeySpans(Keys(kKeysSprites), spans->span, spans->count, Machine.Vram, KeyLayerSprite);
}

// Shadow/highlight mode: low sprites painted, the high ones listed for the high pass.
void WalkSprites(int32_t limit) {
  SpriteRow found[20];
  int32_t count = FindSprites(limit, found);
  int32_t listed = 0;
  while (count > 0) DrawSpriteRow(found[--count], listed);
  PrioritySpriteList[listed] = 0;
}

void DrawDeferredSprites() {
  for (const uint32_t* p = PrioritySpriteList; *p; ++p) {
    const uint32_t item = *p;
    const int32_t h = (item & 3) + 1;
    const int32_t w = ((item >> 2) & 3) + 1;
    int32_t place = int32_t((item >> 6) & 0x3FF);
    if (place & 0x200) place -= 0x400;
    const bool hflip = item & 0x10000;
    DrawSpriteColumns(place - 8, (item >> 17) * 2, hflip ? -16 * h : 16 * h, w, (item >> 4) & 3,
                      hflip);
  }
}

// --- shadow/highlight -----------------------------------------------------------------

void ApplyShadowHighlight() {
  DevicePixel* px = Pixels();
  for (int32_t x = 0; x < 320; ++x) {
    const uint32_t g = GetMark(x);
    if ((g & 3) && !(g & 4))
      px[x] = ShadowPixel(px[x]);
    else if ((g & 5) == 4)
      px[x] = HighlightPixel(px[x]);
  }
}

// --- composing -------------------------------------------------------------------------

enum WindowMode { kNone, kWhole, kRight, kLeft };

// How the window shares the line with plane A; h is its edge in 2-cell columns.
WindowMode LineWindow(int32_t& h) {
  const uint8_t* reg = Machine.Video.Reg;
  const int32_t line = Ctx.line;
  const int32_t v = reg[18] & 0x1F;
  h = reg[17] & 0x1F;
  if ((reg[18] & 0x80) ? line >= 8 * v : line < 8 * v) return kWhole;
  if (reg[17] & 0x80) return h < 20 ? kRight : kNone;
  if (h == 0) return kNone;
  // A left window wider than the screen covers the whole line; drawing its 2H cells as given
  // would run past the end of the line buffer.
  if (h > Ctx.cells / 2) h = Ctx.cells / 2;
  return kLeft;
}

void ComposeKeyLine() {
  const int32_t cells = Ctx.cells;
  const int32_t columns = cells / 2;
  int32_t h;
  const WindowMode window = LineWindow(h);

  // The sprites' keys start at 0, under every plane key. Among sprites the nearest pixel of the
  // highest rank wins (see DrawSpriteKeySpans), and the larger of that key and the planes' is
  // what drawing the sprites over the planes gives.
  DrawSpriteKeys(cells * 8 + 8);
  DrawPlaneKeys(kPlaneB, cells, Machine.Video.Reg[7] & 0x3F);
  switch (window) {
    case kWhole:
      KeysStart[kKeysA] = 16;
      std::memset(Keys(kKeysA), 0, 320 * sizeof(uint16_t));
      DrawWindowKeys(0, columns);
      break;
    case kRight:
      DrawPlaneKeys(kPlaneA, 2 * h, 0);
      DrawWindowKeys(h, columns);
      break;
    case kLeft:
      DrawPlaneKeys(kPlaneA, cells, 0);
      DrawWindowKeys(0, h);
      break;
    case kNone:
      DrawPlaneKeys(kPlaneA, cells, 0);
      break;
  }
  SplitPalette(Machine.HighPal, LinePalette);
  KeysToPixelsClearing(Keys(kKeysB), Keys(kKeysA), Keys(kKeysSprites), Pixels(), 320,
                       Machine.HighPal, LinePalette);
  ClearSpriteKeyEdges();
}

void ComposeShadowLine() {
  const int32_t cells = Ctx.cells;
  const int32_t columns = cells / 2;
  int32_t h;
  const WindowMode window = LineWindow(h);

  // Operator marks belong to the line that drew them.
  for (uint32_t& g : ShFlags) g &= 0x11111111u;

  DrawPlaneLow(kPlaneB, cells);
  switch (window) {
    case kWhole:
      DrawWindow(0, columns, 0);
      break;
    case kRight:
      DrawPlaneLow(kPlaneA, 2 * h);
      DrawWindow(h, columns, 0);
      break;
    case kLeft:
      DrawPlaneLow(kPlaneA, cells);
      DrawWindow(0, h, 0);
      break;
    case kNone:
      DrawPlaneLow(kPlaneA, cells);
      break;
  }
  WalkSprites(cells * 8 + 8);
  if (PriorityTileList[kPlaneB][0]) DrawDeferredTiles(PriorityTileList[kPlaneB]);
  switch (window) {
    case kWhole:
      DrawWindow(0, columns, 1);
      break;
    case kRight:
      DrawDeferredTiles(PriorityTileList[kPlaneA]);
      DrawWindow(h, columns, 1);
      break;
    case kLeft:
      DrawDeferredTiles(PriorityTileList[kPlaneA]);
      DrawWindow(0, h, 1);
      break;
    case kNone:
      DrawDeferredTiles(PriorityTileList[kPlaneA]);
      break;
  }
  if (PrioritySpriteList[0]) DrawDeferredSprites();
  SplitPalette(Machine.HighPal, LinePalette);
  IndexesToPixels(Indexes(), Pixels(), 320, Machine.HighPal, LinePalette);
  ApplyShadowHighlight();
}

}  // namespace

int32_t RenderLine(int32_t line) {
  if (line == 0) SpriteMaskLatch = 0;
  if (SkipLines > 0) {
    --SkipLines;
    return 0;
  }
  const uint8_t* reg = Machine.Video.Reg;
  Ctx.line = line;
  Ctx.cells = (reg[12] & 1) ? 40 : 32;
  Ctx.shadow = (CoreOptions & OptShadow) && (reg[12] & 8);

  if (!(reg[1] & 0x40)) {
    DevicePixel* px = Pixels();
    const DevicePixel back = Machine.HighPal[reg[7] & 0x3F];
    for (int32_t x = 0; x < 320; ++x) px[x] = back;
  } else if (Ctx.shadow) {
    std::memset(Indexes(), reg[7] & 0x3F, 320);
    ComposeShadowLine();
  } else {
    ComposeKeyLine();
  }

  const DevicePixel* out = LineBufferOutput(RenderLineBuffer, Ctx.cells == 40);
  SkipLines = LineOutputHook ? LineOutputHook(line, out) : 0;
  return 0;
}
