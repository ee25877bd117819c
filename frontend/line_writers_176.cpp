// The writers for the 176 x 220 Smartphone display: five lines to three rows in portrait,
// four lines to three columns in landscape, optionally smoothed in eighths.
#include <cstring>

#include "frontend/device.h"
#include "frontend/line_writer_surface.h"
#include "frontend/line_writers.h"
#include "frontend/settings.h"

using namespace linewriter;

DevicePixel PrevLineCopy[320];
int32_t Portrait176Group;
int32_t Portrait176Phase;

namespace {

bool InFrame(int32_t line) {
  return line >= 0 && line < 224;
}

// n/8 of a pixel as the sum of the parts for the bits of n.
inline DevicePixel Weigh(DevicePixel p, uint32_t n) {
  return static_cast<DevicePixel>((n & 4 ? HalfPixel(p) : 0) + (n & 2 ? QuarterPixel(p) : 0) +
                                  (n & 1 ? EighthPixel(p) : 0));
}

// 176 columns from 59 groups, the last giving only its first two columns. 40-cell: positions
// 12, 17, ... 302 in fives as s1, s3, s5; 32-cell: positions 10, 14, ... 242 in fours as
// s1, s3, s4.
void Row176(const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (h40) {
    const DevicePixel* s = pic + 12;
    for (int32_t g = 0; g < 58; ++g, s += 5, out += 3) {
      out[0] = s[0];
      out[1] = s[2];
      out[2] = s[4];
    }
    out[0] = s[0];
    out[1] = s[2];
    return;
  }
  const DevicePixel* s = pic + 10;
  for (int32_t g = 0; g < 58; ++g, s += 4, out += 3) {
    out[0] = s[0];
    out[1] = s[2];
    out[2] = s[3];
  }
  out[0] = s[0];
  out[1] = s[2];
}

// The same groups blended: 40-cell (5 s1 + 3 s2), (2 s2 + 4 s3 + 2 s4), (3 s4 + 5 s5);
// 32-cell (6 s1 + 2 s2), (4 s2 + 4 s3), (2 s3 + 6 s4), in eighths.
void RowSmooth176(const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (h40) {
    const DevicePixel* s = pic + 12;
    for (int32_t g = 0; g < 59; ++g, s += 5, out += 3) {
      out[0] = static_cast<DevicePixel>(Weigh(s[0], 5) + Weigh(s[1], 3));
      out[1] = static_cast<DevicePixel>(Weigh(s[1], 2) + Weigh(s[2], 4) + Weigh(s[3], 2));
      if (g == 58) break;
      out[2] = static_cast<DevicePixel>(Weigh(s[3], 3) + Weigh(s[4], 5));
    }
    return;
  }
  const DevicePixel* s = pic + 10;
  for (int32_t g = 0; g < 59; ++g, s += 4, out += 3) {
    out[0] = static_cast<DevicePixel>(Weigh(s[0], 6) + Weigh(s[1], 2));
    out[1] = static_cast<DevicePixel>(Weigh(s[1], 4) + Weigh(s[2], 4));
    if (g == 58) break;
    out[2] = static_cast<DevicePixel>(Weigh(s[2], 2) + Weigh(s[3], 6));
  }
}

void StorePortraitRow(int32_t y, const DevicePixel* pixels, bool smooth) {
  const bool h40 = Is40Cell();
  DevicePixel row[176];
  if (smooth)
    RowSmooth176(Picture(pixels, h40), h40, row);
  else
    Row176(Picture(pixels, h40), h40, row);
  StoreRow(CurrentSurface(), y, row, 176);
}

// One landscape column of 220 rows in the order written. 40-cell: positions 14, 18, ... 302
// in fours as s1, avg(s2, s3), s4, then a black row; 32-cell: positions 2, 10, ... 242 in
// eights as s1, s2, s3, avg(s4, s5), s6, s7, s8, then positions 250, 251 and 252.
void Column176(const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (h40) {
    const DevicePixel* s = pic + 14;
    for (int32_t g = 0; g < 73; ++g, s += 4, out += 3) {
      out[0] = s[0];
      out[1] = AveragePixel(s[1], s[2]);
      out[2] = s[3];
    }
    out[0] = 0;
    return;
  }
  const DevicePixel* s = pic + 2;
  for (int32_t g = 0; g < 31; ++g, s += 8, out += 7) {
    out[0] = s[0];
    out[1] = s[1];
    out[2] = s[2];
    out[3] = AveragePixel(s[3], s[4]);
    out[4] = s[5];
    out[5] = s[6];
    out[6] = s[7];
  }
  out[0] = pic[250];
  out[1] = pic[251];
  out[2] = pic[252];
}

// Weights in eighths of the previous line's (P) and this line's (T) pixels at each position
// of a group, for one output row.
struct Taps {
  uint8_t P[8];
  uint8_t T[8];
};

// [phase - 1][row]: 40-cell groups of four positions become three rows.
constexpr Taps kSmooth40[3][3] = {
    {{{4, 2}, {2}}, {{0, 3, 3}, {0, 1, 1}}, {{0, 0, 2, 4}, {0, 0, 0, 2}}},
    {{{3, 1}, {3, 1}}, {{0, 2, 2}, {0, 2, 2}}, {{0, 0, 1, 3}, {0, 0, 1, 3}}},
    {{{2}, {4, 2}}, {{0, 1, 1}, {0, 3, 3}}, {{0, 0, 0, 2}, {0, 0, 2, 4}}},
};

// [phase - 1][row]: 32-cell groups of eight positions become seven rows.
constexpr Taps kSmooth32[3][7] = {
    {{{5, 1}, {2}},
     {{0, 4, 2}, {0, 2}},
     {{0, 0, 4, 2}, {0, 0, 1, 1}},
     {{0, 0, 0, 3, 3}, {0, 0, 0, 1, 1}},
     {{0, 0, 0, 0, 2, 4}, {0, 0, 0, 0, 1, 1}},
     {{0, 0, 0, 0, 0, 2, 4}, {0, 0, 0, 0, 0, 0, 2}},
     {{0, 0, 0, 0, 0, 0, 1, 5}, {0, 0, 0, 0, 0, 0, 0, 2}}},
    {{{4}, {4}},
     {{0, 3, 1}, {0, 3, 1}},
     {{0, 0, 2, 2}, {0, 0, 2, 2}},
     {{0, 0, 0, 2, 2}, {0, 0, 0, 2, 2}},
     {{0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 2, 2}},
     {{0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 3, 3}},
     {{0, 0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 4}}},
    {{{2}, {5, 1}},
     {{0, 2}, {0, 4, 2}},
     {{0, 0, 1, 1}, {0, 0, 4, 2}},
     {{0, 0, 0, 1, 1}, {0, 0, 0, 3, 3}},
     {{0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 4}},
     {{0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 2, 4}},
     {{0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 0, 1, 5}}},
};

template <int32_t Positions, int32_t Rows>
inline void SmoothGroup(const Taps (&taps)[Rows], const DevicePixel* p, const DevicePixel* t,
                        DevicePixel* out) {
#pragma GCC unroll 8
  for (int32_t r = 0; r < Rows; ++r) {
    DevicePixel sum = 0;
#pragma GCC unroll 8
    for (int32_t i = 0; i < Positions; ++i) {
      if (taps[r].P[i]) sum = static_cast<DevicePixel>(sum + Weigh(p[i], taps[r].P[i]));
      if (taps[r].T[i]) sum = static_cast<DevicePixel>(sum + Weigh(t[i], taps[r].T[i]));
    }
    out[r] = sum;
  }
}

// The smoothed column for phase 1-3, from the previous line's and this line's pictures. The
// phase is a template argument so that every weight is a constant of the unrolled groups.
template <int32_t Phase>
void ColumnSmooth176(const DevicePixel* prev, const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (h40) {
    for (int32_t g = 0; g < 73; ++g, out += 3) {
      const int32_t x = 14 + 4 * g;
      SmoothGroup<4, 3>(kSmooth40[Phase - 1], prev + x, pic + x, out);
    }
    out[0] = 0;
    return;
  }
  for (int32_t g = 0; g < 31; ++g, out += 7) {
    const int32_t x = 2 + 8 * g;
    SmoothGroup<8, 7>(kSmooth32[Phase - 1], prev + x, pic + x, out);
  }
  out[0] = pic[250];
  out[1] = pic[251];
  out[2] = pic[252];
}

void ColumnSmooth176(const DevicePixel* prev, const DevicePixel* pic, bool h40, int32_t phase,
                     DevicePixel* out) {
  if (phase == 1)
    ColumnSmooth176<1>(prev, pic, h40, out);
  else if (phase == 2)
    ColumnSmooth176<2>(prev, pic, h40, out);
  else
    ColumnSmooth176<3>(prev, pic, h40, out);
}

// Drawn when column 4 is: the four columns at either side.
void Borders176(const Surface& s) {
  ClearRect(s, 0, 3, 0, s.Height - 1);
  ClearRect(s, 172, 175, 0, s.Height - 1);
}

// Column c (4-171 counted from the left edge for Landscape Left) as display column x.
int32_t LandscapeX(const Surface& s, int32_t c, bool left) {
  return left ? c : s.Width - c - 1;
}

int32_t WriteLandscape176(int32_t line, const DevicePixel* pixels, bool left) {
  if (!InFrame(line) || (line & 3) == 1) return 0;
  const Surface s = CurrentSurface();
  const int32_t c = 3 * line / 4 + 4;
  const int32_t x = LandscapeX(s, c, left);
  if (x < 0 || x >= s.Width) return 0;
  if (c == 4) Borders176(s);
  const bool h40 = Is40Cell();
  DevicePixel column[220];
  Column176(Picture(pixels, h40), h40, column);
  StoreColumn(s, x, left ? 219 : 0, left ? -1 : 1, column, 220);
  return 0;
}

int32_t WriteLandscapeSmooth176(int32_t line, const DevicePixel* pixels, bool left) {
  if (!InFrame(line)) return 0;
  // With the fast renderer the line above is still in the frame buffer, 656 bytes back; on
  // the accurate path only the copy kept here has it.
  const bool fast = (CoreOptions & OptFastRender) != 0;
  const int32_t phase = line & 3;
  if (phase != 0) {
    const Surface s = CurrentSurface();
    const int32_t c = 3 * (line >> 2) + phase + 3;
    const int32_t x = LandscapeX(s, c, left);
    if (x >= 0 && x < s.Width) {
      if (c == 4) Borders176(s);
      const bool h40 = Is40Cell();
      const DevicePixel* prev = fast ? pixels - 328 : PrevLineCopy;
      DevicePixel column[220];
      ColumnSmooth176(Picture(prev, h40), Picture(pixels, h40), h40, phase, column);
      StoreColumn(s, x, left ? 219 : 0, left ? -1 : 1, column, 220);
    }
  }
  if (!fast) std::memcpy(PrevLineCopy, pixels, sizeof PrevLineCopy);
  return 0;
}

}  // namespace

int32_t WritePortrait176(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  if (line == 0) Portrait176Group = Portrait176Phase = 0;
  const int32_t group = Portrait176Group;
  const int32_t phase = Portrait176Phase;
  if (++Portrait176Phase == 5) {
    Portrait176Phase = 0;
    ++Portrait176Group;
  }
  const Surface s = CurrentSurface();
  if (Is40Cell()) {
    if (line == 0) {
      ClearRect(s, 0, 175, 0, 42);
      ClearRect(s, 0, 175, 177, 218);
    }
    // Phases 1 and 3 of every five lines are dropped: 224 lines become rows 43-176. The
    // counters follow the lines handed over; a row outside the band means they did not
    // start at line 0, and is not drawn.
    if (phase & 1) return 0;
    const int32_t y = 3 * group + phase / 2 + 43;
    if (y <= 176) StorePortraitRow(y, pixels, false);
    return 0;
  }
  if (line == 1) {
    ClearRect(s, 0, 175, 0, 25);
    ClearRect(s, 0, 175, 194, 218);
  }
  if ((line & 3) == 0) return 0;
  StorePortraitRow(line - line / 4 + 25, pixels, false);
  return 0;
}

int32_t WritePortraitFull176(int32_t line, const DevicePixel* pixels) {
  if (line < 2 || line > 221) return 0;
  StorePortraitRow(line - 2, pixels, false);
  return 0;
}

int32_t WritePortraitFullSmooth176(int32_t line, const DevicePixel* pixels) {
  if (line < 2 || line > 221) return 0;
  StorePortraitRow(line - 2, pixels, true);
  return 0;
}

int32_t WriteLandscapeLeft176(int32_t line, const DevicePixel* pixels) {
  return WriteLandscape176(line, pixels, true);
}

int32_t WriteLandscapeRight176(int32_t line, const DevicePixel* pixels) {
  return WriteLandscape176(line, pixels, false);
}

int32_t WriteLandscapeLeftSmooth176(int32_t line, const DevicePixel* pixels) {
  return WriteLandscapeSmooth176(line, pixels, true);
}

int32_t WriteLandscapeRightSmooth176(int32_t line, const DevicePixel* pixels) {
  return WriteLandscapeSmooth176(line, pixels, false);
}
