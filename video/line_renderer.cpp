// The accurate line renderer: background, plane B, plane A or the window and sprites, composed
// as layer keys and turned into pixels, in shadow/highlight mode with each pixel's intensity.
#include "video/line_renderer.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/speed_ups.h"
#include "video/palette.h"
#include "video/pattern_row.h"
#include "video/pixel.h"

LineBuffer RenderLineBuffer;
uint8_t SpriteDotOverflow;
bool SpriteLimitsLifted;
int32_t SkipLines;

namespace {

constexpr int32_t kPlaneCells[4] = {32, 64, 64, 128};
constexpr uint32_t kVramMask = 0x7FFF;
// Lines a frame's sprite walk is kept for.
constexpr int32_t kWalkLines = 240;

// Per-line context shared by the passes.
struct LineContext {
  int32_t line;     // of the field
  int32_t picture;  // of the picture: 2 x line + the odd field in double resolution, else line
  int32_t cells;    // 40 or 32
  bool shadow;      // shadow/highlight in effect
  bool doubled;     // double-resolution interlace: cells 8 x 16, 64-byte patterns
};
LineContext Ctx;

inline DevicePixel* Pixels() {
  return RenderLineBuffer.At(0);
}

PaletteBytes LinePalette;

// The line is composed as layer keys (see pattern_row.h) over positions -8 to 327: every layer
// is drawn once, in one pass, and the largest key wins. Plane B (over the background), plane A
// with the window, and the sprites each have their own keys, merged as the line is turned into
// pixels, so no layer reads back keys just stored by another at a different alignment.
enum KeyBuffer { kKeysB, kKeysA, kKeysSprites };
// A plane's keys start where its first tile lands on a 32-byte boundary: its rows are stored
// two tiles at a time, and stores that cross cache lines cost more than the loads that merge
// the keys at the positions of the line.
alignas(32) uint16_t LineKeys[3][368];
int32_t KeysStart[3] = {8, 8, 8};

inline uint16_t* Keys(KeyBuffer buffer) {
  return LineKeys[buffer] + KeysStart[buffer];
}

// Shadow/highlight mode: the priority of plane B's and of plane A's (or the window's) tile at
// each position -8 to 335, all ones for 1, as MarkTile leaves them.
alignas(16) uint16_t TileMarks[2][344];

inline uint16_t* Marks(KeyBuffer buffer) {
  return TileMarks[buffer] + 8;
}

// Keys from `from` up to `to` set to `key`, in whole groups of 16 (the buffers have room
// past position 327 for the last group).
inline void FillKeys(uint16_t* from, const uint16_t* to, uint16_t key) {
  uint16_t group[16];
  for (uint16_t& k : group) k = key;
  for (; from < to; from += 16) std::memcpy(from, group, sizeof group);
}

// The lines of the last double-resolution fields drawn, by line of the picture, for weaving a
// field with the one before it.
struct WovenPicture {
  bool Before;  // the frame before drew a double-resolution line
  bool Now;     // and this one
  DevicePixel Lines[480][kLineOutputPixels];
};
WovenPicture Woven;

// CRAM writes made while a line was on screen, in the order made: where the beam was (the line
// of the field, or kAnyLine for the next line drawn), the entry and its colour before the write.
constexpr int32_t kAnyLine = -1;
struct CramWrite {
  int32_t line;
  int32_t pixel;
  uint32_t index;
  DevicePixel before;
};
CramWrite CramWrites[kCramWritesPerLine];
int32_t CramWriteCount;

// A line composed and waiting to be turned into pixels (RenderDeferLines): what it needs of the
// registers as they stood at its start, besides Ctx and the keys.
struct HeldLine {
  bool held;
  bool composed;   // the planes and sprites, or (display off) the background only
  bool blankLeft;  // register 0 bit 5
  uint8_t back;    // register 7's entry
  int32_t lines;   // of the picture
};
HeldLine Held;

// The pattern rows of one plane's or the window's tiles on the line, side by side, with their
// entries' bits 15-11, as the key kernels take them.
uint32_t TileRows[42];
uint8_t TileForms[42];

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

  const uint32_t shift = Ctx.doubled ? 4 : 3;
  s.yMask = (hc << shift) - 1;
  const uint32_t y = (Machine.Vsram[plane] + uint32_t(Ctx.picture)) & s.yMask;
  s.rowBase = (s.nt + (y >> shift) * s.wc) & kVramMask;
  s.r = y & ((1u << shift) - 1);

  const int32_t fine = hs & 7;
  s.pos = fine ? fine - 8 : 0;
  s.tiles = fine ? n + 1 : n;
  s.column = uint32_t(-hs >> 3);
  s.columnMask = s.wc - 1;
  s.screenTile = fine ? -1 : 0;
  return s;
}

// Column scroll: the rows of the 2-cell column the scan has reached.
template <bool Doubled>
inline void ScrollColumn(PlaneScan& s, int32_t plane) {
  constexpr uint32_t shift = Doubled ? 4 : 3;
  const uint32_t y = (Machine.Vsram[s.screenTile + plane] + uint32_t(Ctx.picture)) & s.yMask;
  s.rowBase = (s.nt + (y >> shift) * s.wc) & kVramMask;
  s.r = y & ((1u << shift) - 1);
}

// The pattern row of a name-table entry, its two words as they lie in memory, and the entry's
// bits 15-11.
inline void FetchTileRow(uint32_t entry, const uint8_t* rowOffsets, int32_t t) {
  const uint32_t form = entry >> 11;
  std::memcpy(TileRows + t, Machine.Vram + (16 * (entry & 0x7FF) + rowOffsets[form]),
              sizeof(uint32_t));
  TileForms[t] = uint8_t(form);
}

// Double resolution: row r (0-15) of a 64-byte pattern, whose number is the entry's bits 9-0.
inline void FetchDoubledRow(uint32_t entry, uint32_t r, uint32_t* rows, uint8_t* forms, int32_t t) {
  const uint32_t row = (entry & 0x1000) ? 15 - r : r;
  std::memcpy(rows + t, Machine.Vram + ((32 * (entry & 0x3FF) + 2 * row) & kVramMask),
              sizeof(uint32_t));
  forms[t] = uint8_t(entry >> 11);
}

// The plane's pattern rows, with column scroll each 2-cell column from its own name-table row,
// into TileRows and TileForms; returns the scan for their placing.
template <bool ColumnScroll, bool Doubled>
PlaneScan FetchPlaneRows(int32_t plane, int32_t n) {
  const uint16_t* names = Machine.Vram;
  PlaneScan s = StartPlane(plane, n);
  const PlaneScan first = s;
  const uint8_t* rowOffsets = kTileRowOffsets.Of[s.r & 7];
  for (int32_t t = 0; t < s.tiles; ++t, ++s.column, ++s.screenTile) {
    if (ColumnScroll && s.screenTile >= 0 && !(s.screenTile & 1)) {
      ScrollColumn<Doubled>(s, plane);
      rowOffsets = kTileRowOffsets.Of[s.r & 7];
    }
    const uint32_t entry = names[s.rowBase + (s.column & s.columnMask)];
    if (Doubled)
      FetchDoubledRow(entry, s.r, TileRows, TileForms, t);
    else
      FetchTileRow(entry, rowOffsets, t);
  }
  return first;
}

// Shadow/highlight mode: a tile's priority for each of its eight pixels, transparent or not, at
// pos of a plane's marks: all ones for priority 1.
inline void MarkTile(uint16_t* marks, int32_t pos, uint32_t entry) {
  static constexpr uint16_t kMarks[2][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
  std::memcpy(marks + pos, kMarks[(entry >> 15) & 1], sizeof kMarks[0]);
}

// Whether a run is one entry throughout whose pattern row on the line is blank (colour 0): its
// keys are then all `under`, and its marks all its priority.
bool BlankRun(const NameRun& run, int32_t n) {
  const uint32_t first = run.first & run.mask;
  const uint16_t entry = run.names[first];
  // The first entry's row first: most runs with anything on the line fail here.
  uint32_t row;
  std::memcpy(&row, run.patterns + 16 * (entry & 0x7FF) + kTileRowOffsets.Of[run.r][entry >> 11],
              sizeof row);
  if (row != 0) return false;
  // The name-table row from the first column to its end, then from its start, four entries at
  // a time.
  const uint64_t four = 0x0001000100010001ull * entry;
  for (uint32_t at = first; n > 0;) {
    const int32_t piece = std::min<int32_t>(n, int32_t(run.mask + 1 - at));
    const uint16_t* names = run.names + at;
    int32_t t = 0;
    for (; t + 4 <= piece; t += 4) {
      uint64_t words;
      std::memcpy(&words, names + t, sizeof words);
      if (words != four) return false;
    }
    for (; t < piece; ++t)
      if (names[t] != entry) return false;
    n -= piece;
    at = 0;
  }
  return true;
}

// A plane's n cells over `under` (the background for plane B, 0 for plane A) into its keys, and
// `under` up to position 320, to which the line is converted, where the plane ends before it
// (a 32-cell plane, or plane A beside a right window). Without column scroll the tiles are one
// run of the name-table row. With marks (shadow/highlight mode) the tiles' priorities go there
// too, 0 past the plane's end.
void DrawPlaneKeys(int32_t plane, int32_t n, uint16_t under, uint16_t* marks) {
  const KeyLayer& layer = plane == kPlaneA ? KeyLayerPlaneA : KeyLayerPlaneB;
  const KeyBuffer buffer = plane == kPlaneA ? kKeysA : kKeysB;
  const bool columnScroll = Machine.Video.Reg[11] & 4;
  const bool fetched = columnScroll || Ctx.doubled;
  const PlaneScan s = !fetched      ? StartPlane(plane, n)
                      : Ctx.doubled ? (columnScroll ? FetchPlaneRows<true, true>(plane, n)
                                                    : FetchPlaneRows<false, true>(plane, n))
                                    : FetchPlaneRows<true, false>(plane, n);
  KeysStart[buffer] = 16 - s.pos;
  uint16_t* keys = Keys(buffer);
  uint16_t* tileMarks = marks ? marks + s.pos : nullptr;
  if (fetched) {
    FillKeyRows(keys + s.pos, TileRows, TileForms, s.tiles, layer, under, tileMarks);
  } else {
    const NameRun run{Machine.Vram + s.rowBase, s.column, s.columnMask, s.r, Machine.Vram};
    if ((SpeedUps & SpeedBlankPlaneRuns) && BlankRun(run, s.tiles)) {
      // In whole groups of 16, as FillKeys: past the tiles' end lies only what is never read.
      FillKeys(keys + s.pos, keys + s.pos + 8 * s.tiles, under);
      if (tileMarks)
        FillKeys(tileMarks, tileMarks + 8 * s.tiles,
                 (run.names[run.first & run.mask] & 0x8000) ? 0xFFFF : 0);
    } else {
      FillKeyTiles(keys + s.pos, run, s.tiles, layer, under, tileMarks);
    }
  }
  const int32_t end = s.pos + 8 * s.tiles;
  FillKeys(keys + end, keys + 320, under);
  if (!marks) return;
  for (int32_t x = end; x < 320; ++x) marks[x] = 0;
}

// --- window ---------------------------------------------------------------------------

// The window's name-table row on the line.
uint32_t WindowRow() {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const uint32_t base = wide ? (reg[3] & 0x3Cu) << 9 : (reg[3] & 0x3Eu) << 9;
  return base + uint32_t(Ctx.picture >> (Ctx.doubled ? 4 : 3)) * (wide ? 64 : 32);
}

// Columns a to b - 1 in 2-cell units, in place of plane A; each cell's priority bit gives its
// rank (and, with marks, its priority), as plane A's do.
void DrawWindowKeys(int32_t a, int32_t b, uint16_t* marks) {
  if (2 * a >= 2 * b) return;
  uint16_t* keys = Keys(kKeysA);
  std::memset(keys + 16 * a, 0, 16 * size_t(b - a) * sizeof(uint16_t));
  const uint32_t rowBase = WindowRow();
  if (Ctx.doubled) {
    for (int32_t k = 0; k < 2 * (b - a); ++k)
      FetchDoubledRow(Machine.Vram[(rowBase + 2 * a + k) & kVramMask], uint32_t(Ctx.picture & 15),
                      TileRows, TileForms, k);
    FillKeyRows(keys + 16 * a, TileRows, TileForms, 2 * (b - a), KeyLayerWindow, 0);
  } else {
    const NameRun run{Machine.Vram, rowBase + 2 * a, kVramMask, uint32_t(Ctx.line & 7),
                      Machine.Vram};
    MergeKeyTiles(keys + 16 * a, run, 2 * (b - a), KeyLayerWindow);
  }
  if (marks)
    for (int32_t k = 2 * a; k < 2 * b; ++k)
      MarkTile(marks, 8 * k, Machine.Vram[(rowBase + k) & kVramMask]);
}

// --- sprites --------------------------------------------------------------------------

// The parts of a sprite entry's row that do not depend on the line.
struct SpriteVisit {
  uint16_t attr;
  int16_t pos;
  int16_t top;
  int16_t step;
  uint16_t cells;  // the first column's pattern, less its row of cells
  uint8_t width, height;
};

// In double resolution the top is word 0's bits 9-0 less 256, in lines of the picture, cells
// are 16 lines of 64-byte patterns (bits 9-0 of the pattern number); interlace without double
// resolution draws sprites as without interlace.
inline SpriteVisit MakeVisit(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  SpriteVisit v;
  const bool doubled = Ctx.doubled;
  v.attr = uint16_t(w2);
  v.width = uint8_t(((w1 >> 10) & 3) + 1);
  v.height = uint8_t(((w1 >> 8) & 3) + 1);
  v.pos = int16_t(int32_t(w3 & 0x1FF) - 128);
  v.top = int16_t(doubled ? int32_t(w0 & 0x3FF) - 256 : int32_t(w0 & 0x1FF) - 128);
  const int32_t cell = doubled ? 32 : 16;
  v.step = int16_t((w2 & 0x800) ? -cell * v.height : cell * v.height);
  v.cells =
      uint16_t((w2 & (doubled ? 0x3FF : 0x7FF)) + ((w2 & 0x800) ? (v.width - 1) * v.height : 0));
  return v;
}

// Whether the entry's rows cover the line (of the picture).
inline bool Covers(const SpriteVisit& v, int32_t line) {
  return v.top <= line && line < v.top + (Ctx.doubled ? 16 : 8) * v.height;
}

// One sprite's row on the line: its first column's pattern row, the step between columns and
// where and how it is drawn.
struct SpriteRow {
  uint32_t attr;       // the entry's word 2
  uint32_t wordIndex;  // of the first column's pattern row
  int32_t step;
  int32_t width;
  int32_t pos;
};

inline SpriteRow VisitRow(const SpriteVisit& v) {
  SpriteRow s;
  s.attr = v.attr;
  s.width = v.width;
  s.pos = v.pos;
  s.step = v.step;
  int32_t row = Ctx.picture - v.top;
  if (Ctx.doubled) {
    if (v.attr & 0x1000) row = 16 * v.height - row - 1;
    s.wordIndex = (32 * (v.cells + uint32_t(row >> 4)) + 2 * uint32_t(row & 15)) & kVramMask;
    return s;
  }
  if (v.attr & 0x1000) row = 8 * v.height - row - 1;
  s.wordIndex = (16 * (v.cells + uint32_t(row >> 3)) + 2 * uint32_t(row & 7)) & kVramMask;
  return s;
}

// The columns of the sprite rows of a line, nearest sprite first, in spans of one or two
// side by side (see SpriteSpan): at most 20 sprites of 4 columns. They follow from the sprite
// table alone; the pattern rows themselves are read as the line is drawn.
struct SpriteSpans {
  int32_t count;
  SpriteSpan span[320];  // 80 sprites of 4 columns, with the limits lifted
};

// A found sprite's first `columns` columns into a line's spans, after those of the sprites
// found before it (which are nearer): whole columns only, those left of -7 skipped, the rest
// dropped from position 320 on. A column right of one just put joins its span.
inline void PutSpriteSpans(const SpriteRow& s, int32_t columns, SpriteSpans& out) {
  int32_t pos = s.pos;
  uint32_t wordIndex = s.wordIndex;
  SpriteSpan* open = nullptr;
  for (int32_t c = 0; c < columns; ++c, pos += 8, wordIndex += s.step) {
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

// What a line's sprites leave besides their columns.
enum : uint8_t {
  kLineOverflow = 1,     // more sprites or pixels than the line takes
  kLineDotOverflow = 2,  // more pixels: masking on the next line
};

// The line's sprites, visits[order[k]] (or visits[k] without an order) for k < on in the order
// of the walk, into their spans. The line takes the first 20 sprites on it (16 in 32-cell mode)
// and 320 of their pixels (256), counted whatever their positions; the sprite that crosses the
// pixel limit is cut after its last whole column within it. A sprite at x = 0 hides the rest of
// the line's sprites if one at another x came before it or the last line ran out of pixels.
uint8_t FindSpriteSpans(const SpriteVisit* visits, const uint16_t* xs, const uint8_t* order,
                        int32_t on, SpriteSpans& out) {
  const bool wide = Ctx.cells == 40;
  const int32_t most = wide ? 20 : 16;
  int32_t pixels = wide ? 320 : 256;
  bool hidden = false, moved = false;
  uint8_t flags = 0;
  out.count = 0;
  for (int32_t k = 0; k < on; ++k) {
    if (k == most) {
      flags |= kLineOverflow;
      if (!SpriteLimitsLifted) break;
    }
    if (hidden) continue;
    const int32_t i = order ? order[k] : k;
    const SpriteVisit& v = visits[i];
    if (xs[i] == 0 && (moved || SpriteDotOverflow)) {
      hidden = true;
      continue;
    }
    moved = moved || xs[i] != 0;
    int32_t columns = v.width;
    if (8 * columns > pixels && SpriteLimitsLifted) {
      flags |= kLineOverflow;
    } else if (8 * columns > pixels) {
      columns = pixels / 8;
      flags |= kLineOverflow | kLineDotOverflow;
      hidden = true;
    }
    pixels -= 8 * columns;
    if (columns) PutSpriteSpans(VisitRow(v), columns, out);
  }
  return flags;
}

// The walk's order of visits, which visited entries each line crosses and the parts of their
// rows that do not depend on the line follow from the sprite table alone, so they are worked out
// once for a table and reused while every word of it up to the last entry visited (links reach
// up to entry 127) stays as it was copied: entries past that one are read only if a changed link
// reaches them. Any change, however it was made, shows as a difference from the copy.
struct SpriteWalkCache {
  bool Valid;
  bool Wide;  // 80 entries visited at most, or 64 in 32-cell mode
  uint32_t Base;
  uint32_t Span;  // words of the table from its start to the end of the last entry visited
  uint16_t Table[4 * 128];
  int32_t Visits;
  uint16_t X[80];
  SpriteVisit Visit[80];
  uint8_t LineCount[kWalkLines];
  uint8_t LineVisits[kWalkLines][80];  // per line, the visits (in order) whose entry crosses it
  // Per line, the columns its sprites give, worked out on the first line drawn with the same
  // key (ColumnsKey: see SpriteColumnsKey, 0 for none yet), and what they leave (kLine...).
  uint8_t ColumnsKey[kWalkLines];
  uint8_t Flags[kWalkLines];
  SpriteSpans Spans[kWalkLines];
};
SpriteWalkCache Walk;

inline int32_t WalkLimit(bool wide) {
  return wide ? 80 : 64;
}

bool WalkCacheCurrent(uint32_t base, bool wide) {
  if (base + 4 * 128 > kVramMask + 1) return false;  // a table that wraps: walked the long way
  const uint16_t* table = Machine.Vram + base;
  if (Walk.Valid && Walk.Base == base && Walk.Wide == wide &&
      std::memcmp(Walk.Table, table, Walk.Span * sizeof(uint16_t)) == 0)
    return true;
  std::memcpy(Walk.Table, table, sizeof(Walk.Table));
  Walk.Base = base;
  Walk.Wide = wide;
  Walk.Valid = true;
  Walk.Span = 0;
  Walk.Visits = 0;
  std::memset(Walk.LineCount, 0, sizeof(Walk.LineCount));
  std::memset(Walk.ColumnsKey, 0, sizeof(Walk.ColumnsKey));
  const int32_t limit = WalkLimit(wide);
  uint32_t n = 0;
  for (;;) {
    const uint16_t* e = Walk.Table + 4 * n;
    const int32_t i = Walk.Visits++;
    if (4 * n + 4 > Walk.Span) Walk.Span = 4 * n + 4;
    Walk.X[i] = e[3] & 0x1FF;
    const SpriteVisit& v = Walk.Visit[i] = MakeVisit(e[0], e[1], e[2], e[3]);
    const int32_t end = v.top + 8 * v.height;
    for (int32_t y = v.top < 0 ? 0 : v.top; y < end && y < kWalkLines; ++y)
      Walk.LineVisits[y][Walk.LineCount[y]++] = uint8_t(i);
    n = e[1] & 0x7F;
    if (n == 0 || Walk.Visits >= limit) break;
  }
  return true;
}

// What a line's sprite columns depend on besides the sprite table and the line: the overflow
// of the last line and the width of the screen.
inline uint8_t SpriteColumnsKey(bool overflow, bool wide) {
  return uint8_t(1 | overflow << 1 | wide << 2 | SpriteLimitsLifted << 3);
}

// The line's sprites found and their status flags set; returns their spans. With the walk cache
// current the line's columns are worked out once and only their pattern rows read on every line.
const SpriteSpans& WalkSprites() {
  const uint8_t* reg = Machine.Video.Reg;
  const bool wide = Ctx.cells == 40;
  const uint32_t base = uint32_t(reg[5] & (wide ? 0x7E : 0x7F)) << 8;
  const int32_t line = Ctx.line;
  static SpriteSpans found;
  const SpriteSpans* spans = &found;
  uint8_t flags;
  if (!Ctx.doubled && line >= 0 && line < kWalkLines && WalkCacheCurrent(base, wide)) {
    const uint8_t key = SpriteColumnsKey(SpriteDotOverflow, wide);
    if (Walk.ColumnsKey[line] != key) {
      Walk.Flags[line] = FindSpriteSpans(Walk.Visit, Walk.X, Walk.LineVisits[line],
                                         Walk.LineCount[line], Walk.Spans[line]);
      Walk.ColumnsKey[line] = key;
    }
    flags = Walk.Flags[line];
    spans = &Walk.Spans[line];
  } else {
    // The entries on the line, as many as can be (a line takes fewer).
    SpriteVisit visits[80];
    uint16_t xs[80];
    int32_t on = 0;
    uint32_t n = 0;
    const int32_t room = SpriteLimitsLifted ? 80 : 21;
    for (int32_t visited = 0, limit = WalkLimit(wide); visited < limit && on < room; ++visited) {
      const uint32_t at = base + 4 * n;
      const uint32_t w1 = Machine.Vram[(at + 1) & kVramMask];
      const SpriteVisit v =
          MakeVisit(Machine.Vram[at & kVramMask], w1, Machine.Vram[(at + 2) & kVramMask],
                    Machine.Vram[(at + 3) & kVramMask]);
      if (Covers(v, Ctx.picture)) {
        xs[on] = Machine.Vram[(at + 3) & kVramMask] & 0x1FF;
        visits[on++] = v;
      }
      n = w1 & 0x7F;
      if (n == 0) break;
    }
    flags = FindSpriteSpans(visits, xs, nullptr, on, found);
  }
  SpriteDotOverflow = (flags & kLineDotOverflow) ? 1 : 0;
  if (flags & kLineOverflow) Machine.Video.Status |= kStatusSpriteOverflow;
  return *spans;
}

// The sprites' keys are 0 wherever no sprite is drawn. The conversion to pixels clears
// positions 0 to 319 as it reads them; the columns cut by the line's ends are cleared here.
void ClearSpriteKeyEdges() {
  uint16_t* keys = Keys(kKeysSprites);
  std::memset(keys - 8, 0, 8 * sizeof(uint16_t));
  std::memset(keys + 320, 0, 8 * sizeof(uint16_t));
}

// The line's sprites drawn into their keys; a collision sets its status flag.
void DrawSpriteKeys() {
  const SpriteSpans& spans = WalkSprites();
  if (DrawSpriteKeySpans(Keys(kKeysSprites), spans.span, spans.count, Machine.Vram, KeyLayerSprite))
    Machine.Video.Status |= kStatusSpriteCollision;
}

// A line not drawn: its sprites walked, and drawn only to find a collision, which takes two.
void WalkSpritesOnly() {
  const SpriteSpans& spans = WalkSprites();
  if (spans.count < 2 || (Machine.Video.Status & kStatusSpriteCollision)) return;
  if (DrawSpriteKeySpans(Keys(kKeysSprites), spans.span, spans.count, Machine.Vram, KeyLayerSprite))
    Machine.Video.Status |= kStatusSpriteCollision;
  std::memset(Keys(kKeysSprites) - 8, 0, 336 * sizeof(uint16_t));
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
  if (reg[17] & 0x80) return h < Ctx.cells / 2 ? kRight : kNone;
  if (h == 0) return kNone;
  // A left window wider than the screen covers the whole line; drawing its 2H cells as given
  // would run past the end of the line buffer.
  if (h > Ctx.cells / 2) h = Ctx.cells / 2;
  return kLeft;
}

// The palette a line starts with: HighPal with every write recorded undone, newest first.
const DevicePixel* StartPalette(DevicePixel* pal) {
  if (!CramWriteCount) return Machine.HighPal;
  std::memcpy(pal, Machine.HighPal, 64 * sizeof(DevicePixel));
  for (int32_t k = CramWriteCount - 1; k >= 0; --k) pal[CramWrites[k].index] = CramWrites[k].before;
  return pal;
}

// A line with CRAM writes on it, pixel by pixel from its keys (composed: true) or the background
// (display off), the palette changing where the beam met each of the first `applying` writes;
// later ones (made for the next line) are only undone. The leftmost `left` pixels show the
// background. The sprites' keys are left at 0.
void ConvertWithCramWrites(bool composed, int32_t applying, int32_t left) {
  // Undone newest first: each write's colour is what the entry held when it was undone.
  DevicePixel pal[64], written[kCramWritesPerLine];
  std::memcpy(pal, Machine.HighPal, sizeof pal);
  for (int32_t k = CramWriteCount - 1; k >= 0; --k) {
    const CramWrite& w = CramWrites[k];
    written[k] = pal[w.index];
    pal[w.index] = w.before;
  }
  const uint16_t back = Held.back;
  const uint16_t* a = Keys(kKeysA);
  const uint16_t* b = Keys(kKeysB);
  uint16_t* s = Keys(kKeysSprites);
  const uint16_t* marksA = Marks(kKeysA);
  const uint16_t* marksB = Marks(kKeysB);
  DevicePixel* px = Pixels();
  int32_t next = 0;
  for (int32_t x = 0; x < 320; ++x) {
    bool dot = false;
    DevicePixel dotColour = 0;
    for (; next < applying && CramWrites[next].pixel <= x; ++next) {
      pal[CramWrites[next].index] = written[next];
      if (CramWrites[next].pixel == x) dot = true, dotColour = written[next];
    }
    uint32_t shade = back;
    if (composed && x >= left && Ctx.shadow) {
      shade = ShadeKeys(a[x], b[x], s[x], marksA[x] | marksB[x]);
    } else if (composed && x >= left) {
      const uint16_t ab = a[x] > b[x] ? a[x] : b[x];
      shade = (ab > s[x] ? ab : s[x]) & 63;
    }
    const DevicePixel c = pal[shade & 63];
    px[x] = dot                           ? dotColour
            : (shade >> 6) == kShadeDark  ? ShadowPixel(c)
            : (shade >> 6) == kShadeLight ? HighlightPixel(c)
                                          : c;
  }
  if (composed) {
    std::memset(s, 0, 320 * sizeof(uint16_t));
    ClearSpriteKeyEdges();
  }
}

void ComposeLine() {
  const int32_t cells = Ctx.cells;
  const int32_t columns = cells / 2;
  const bool shadow = Ctx.shadow;
  int32_t h;
  const WindowMode window = LineWindow(h);
  uint16_t* marksA = shadow ? Marks(kKeysA) : nullptr;

  // The sprites' keys start at 0, under every plane key. Among sprites the nearest opaque pixel
  // wins (see DrawSpriteKeySpans), and the larger of its key and the planes' is what drawing
  // the sprites over the planes gives.
  DrawSpriteKeys();
  DrawPlaneKeys(kPlaneB, cells, Machine.Video.Reg[7] & 0x3F, shadow ? Marks(kKeysB) : nullptr);
  // The window takes plane A's place where it is: plane A's tiles, the one a fine scroll adds
  // included, never show through it.
  switch (window) {
    case kWhole:
      KeysStart[kKeysA] = 16;
      std::memset(Keys(kKeysA), 0, 320 * sizeof(uint16_t));
      if (marksA) std::memset(marksA, 0, 320 * sizeof(uint16_t));
      DrawWindowKeys(0, columns, marksA);
      break;
    case kRight:
      DrawPlaneKeys(kPlaneA, 2 * h, 0, marksA);
      DrawWindowKeys(h, columns, marksA);
      break;
    case kLeft:
      DrawPlaneKeys(kPlaneA, cells, 0, marksA);
      DrawWindowKeys(0, h, marksA);
      break;
    case kNone:
      DrawPlaneKeys(kPlaneA, cells, 0, marksA);
      break;
  }
}

// The held line into pixels, with the first `applying` CRAM writes recorded changing its colours
// where the beam met them. Without a change inside the active part the whole line takes one
// palette, the one it started with.
void ConvertLine(int32_t applying) {
  const int32_t left = Held.composed && Held.blankLeft ? 8 : 0;
  if (applying && CramWrites[0].pixel < 320)
    return ConvertWithCramWrites(Held.composed, applying, left);
  DevicePixel undone[64];
  const DevicePixel* pal = StartPalette(undone);
  DevicePixel* px = Pixels();
  if (!Held.composed) {
    const DevicePixel back = pal[Held.back];
    for (int32_t x = 0; x < 320; ++x) px[x] = back;
    return;
  }
  SplitPalette(pal, LinePalette);
  if (Ctx.shadow)
    ShadowKeysToPixels(Keys(kKeysB), Keys(kKeysA), Keys(kKeysSprites), Marks(kKeysA), Marks(kKeysB),
                       px, 320, pal, LinePalette);
  else
    KeysToPixelsClearing(Keys(kKeysB), Keys(kKeysA), Keys(kKeysSprites), px, 320, pal, LinePalette);
  ClearSpriteKeyEdges();
  // Register 0 bit 5 blanks the leftmost column to the background.
  if (left)
    for (int32_t x = 0; x < left; ++x) px[x] = pal[Held.back];
}

// The held line converted and handed over; the writes recorded for it are dropped, those made
// for the next line kept.
void FinishLine(int32_t applying) {
  ConvertLine(applying);
  Held.held = false;
  CramWriteCount -= applying;
  if (CramWriteCount)
    std::memmove(CramWrites, CramWrites + applying, CramWriteCount * sizeof(CramWrite));

  const DevicePixel* out = LineBufferOutput(RenderLineBuffer, Ctx.cells == 40);
  const int32_t picture = Ctx.picture < 480 ? Ctx.picture : 479;
  if (Ctx.doubled) {
    // The first field of a double-resolution picture weaves with black lines.
    if (!Woven.Now && !Woven.Before) std::memset(Woven.Lines, 0, sizeof(Woven.Lines));
    Woven.Now = true;
    std::memcpy(Woven.Lines[picture], out, sizeof(Woven.Lines[0]));
  }
  // The display takes 224 lines: a taller picture is scaled to fit, line by line.
  const int32_t lines = Held.lines;
  const int32_t shown = lines == 224 ? picture : picture * 224 / lines;
  HandedPictureLine = picture;
  SkipLines = LineOutputHook ? LineOutputHook(shown < 224 ? shown : 223, out) : 0;
  HandedPictureLine = -1;
}

// Appends a write; the beam only moves on, so on one line a write never lands left of one made
// before it. A full record drops the write (its colour then shows from the line's start).
void RecordCramWrite(int32_t line, int32_t pixel, uint32_t index) {
  if (CramWriteCount == kCramWritesPerLine) return;
  if (CramWriteCount) {
    const CramWrite& last = CramWrites[CramWriteCount - 1];
    if (last.line == line && pixel < last.pixel) pixel = last.pixel;
  }
  CramWrites[CramWriteCount++] = {line, pixel, index & 63, Machine.HighPal[index & 63]};
}

// A write after the active part of `line`: that line keeps the old colour, the following ones
// show the new. Only the oldest colour of an entry matters to them, so a later such write needs
// no record.
void RecordAfterActivePart(int32_t line, uint32_t index) {
  for (int32_t k = CramWriteCount - 1; k >= 0 && CramWrites[k].line == line; --k)
    if (CramWrites[k].pixel == 320 && CramWrites[k].index == index) return;
  RecordCramWrite(line, 320, index);
}

}  // namespace

bool RenderDeferLines;

void RenderFlushLine() {
  if (!Held.held) return;
  int32_t applying = 0;
  while (applying < CramWriteCount && CramWrites[applying].line == Ctx.line) ++applying;
  FinishLine(applying);
}

void RenderCramWriteAt(int32_t line, int32_t pixel, uint32_t index) {
  if (!RenderDeferLines) return;
  index &= 63;
  if (Held.held && line == Ctx.line) {
    if (pixel < 8 * Ctx.cells) return RecordCramWrite(line, pixel, index);
    return RecordAfterActivePart(line, index);
  }
  // The line after the one drawn last (held, or handed over at the end of its active part):
  // the access slots ran ahead of the frame loop into it, a 68000 write waiting for room in
  // the FIFO, or a transfer.
  const int32_t next = Ctx.line + 1 < FieldLines() ? Ctx.line + 1 : 0;
  if (line == next) {
    if (pixel < ((Machine.Video.Reg[12] & 1) ? 320 : 256))
      return RecordCramWrite(line, pixel, index);
    return RecordAfterActivePart(line, index);
  }
  // Further on: past the held line's active part, and the next line's if the slots ran into it.
  if (!Held.held) return;
  const bool nextStarted = CramWriteCount && CramWrites[CramWriteCount - 1].line == next;
  RecordAfterActivePart(nextStarted ? next : Ctx.line, index);
}

void RenderCramWrite(int32_t pixel, uint32_t index) {
  // Before the active part (-1), on it, or after it (320).
  RecordCramWrite(kAnyLine, pixel < -1 ? -1 : pixel > 320 ? 320 : pixel, index);
}

int32_t FieldLines() {
  return (Machine.Video.Reg[1] & 0x08) ? 240 : 224;
}

int32_t PictureLines() {
  return ((Machine.Video.Reg[12] & 6) == 6 ? 2 : 1) * FieldLines();
}

const DevicePixel* WovenLine(int32_t line) {
  return Woven.Lines[line < 0 ? 0 : line >= 480 ? 479 : line];
}

int32_t HandedPictureLine = -1;

int32_t RenderLine(int32_t line) {
  if (RenderDeferLines) {
    RenderFlushLine();
    // Writes kept for another line than this one (the frame ended, or the slots ran on past
    // a line not drawn) belong to no line.
    if (CramWriteCount && CramWrites[0].line != line) CramWriteCount = 0;
  }
  const uint8_t* reg = Machine.Video.Reg;
  const bool doubled = (reg[12] & 6) == 6;
  if (line == 0) {
    SpriteDotOverflow = 0;
    Woven.Before = Woven.Now;
    Woven.Now = false;
  }
  bool draw = SkipRender == 0;
  if (draw && SkipLines > 0) {
    --SkipLines;
    draw = false;
  }
  Ctx.line = line;
  Ctx.doubled = doubled;
  Ctx.picture = doubled ? 2 * line + ((Machine.Video.Status & 0x10) ? 1 : 0) : line;
  Ctx.cells = (reg[12] & 1) ? 40 : 32;
  Ctx.shadow = (CoreOptions & OptShadow) && (reg[12] & 8);

  if (!draw) CramWriteCount = 0;
  Held.composed = (reg[1] & 0x40) != 0;
  if (!Held.composed) {
    // With the display off the chip fetches no sprites.
    SpriteDotOverflow = 0;
    if (!draw) return 0;
  } else if (!draw) {
    WalkSpritesOnly();
    return 0;
  } else {
    ComposeLine();
  }
  Held.held = true;
  Held.blankLeft = (reg[0] & 0x20) != 0;
  Held.back = reg[7] & 0x3F;
  Held.lines = PictureLines();
  // Held to the end of its active part, or turned into pixels now with every write recorded.
  if (!RenderDeferLines) FinishLine(CramWriteCount);
  return 0;
}
