// How the line writers reach display memory: whole rows, columns and rectangles, clipped to
// the display and addressed through its two pitches. A display stored row by row with 2-byte
// pixels takes block copies and paired 32-bit stores; any other layout (a rotated panel)
// takes one store per pixel at x * XPitch + y * YPitch, so no writer leaves display memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/machine.h"
#include "video/pixel.h"

namespace linewriter {

struct Surface {
  uint8_t* Base;  // pixel (0, 0)
  int32_t XPitch;
  int32_t YPitch;
  int32_t Width;
  int32_t Height;
  bool RowByRow;  // XPitch 2 and YPitch 2 x Width
};

Surface CurrentSurface();

inline void Put(uint8_t* at, DevicePixel p) {
  std::memcpy(at, &p, sizeof p);
}

inline uint8_t* At(const Surface& s, int32_t x, int32_t y) {
  return s.Base + static_cast<ptrdiff_t>(x) * s.XPitch + static_cast<ptrdiff_t>(y) * s.YPitch;
}

// Columns 0 to n - 1 of row y.
inline void StoreRow(const Surface& s, int32_t y, const DevicePixel* px, int32_t n) {
  if (y < 0 || y >= s.Height) return;
  if (n > s.Width) n = s.Width;
  uint8_t* at = At(s, 0, y);
  if (s.RowByRow) {
    std::memcpy(at, px, static_cast<size_t>(n) * sizeof(DevicePixel));
    return;
  }
  for (int32_t i = 0; i < n; ++i, at += s.XPitch) Put(at, px[i]);
}

// The rows of element k in [first, last) for a column starting at yFirst going dir (+1/-1).
inline bool ClipColumn(const Surface& s, int32_t yFirst, int32_t dir, int32_t n, int32_t* first,
                       int32_t* last) {
  int32_t lo = 0, hi = n;
  if (dir > 0) {
    if (yFirst < 0) lo = -yFirst;
    if (s.Height - yFirst < hi) hi = s.Height - yFirst;
  } else {
    if (yFirst >= s.Height) lo = yFirst - s.Height + 1;
    if (yFirst + 1 < hi) hi = yFirst + 1;
  }
  *first = lo;
  *last = hi;
  return lo < hi;
}

// Element k of px to row yFirst + dir * k of column x.
inline void StoreColumn(const Surface& s, int32_t x, int32_t yFirst, int32_t dir,
                        const DevicePixel* px, int32_t n) {
  int32_t first, last;
  if (x < 0 || x >= s.Width || !ClipColumn(s, yFirst, dir, n, &first, &last)) return;
  uint8_t* at = At(s, x, yFirst + dir * first);
  const ptrdiff_t step = static_cast<ptrdiff_t>(dir) * s.YPitch;
  for (int32_t k = first; k < last; ++k, at += step) Put(at, px[k]);
}

// The same into columns x and x + 1, as one 32-bit store per row where the layout allows.
inline void StoreColumnPair(const Surface& s, int32_t x, int32_t yFirst, int32_t dir,
                            const DevicePixel* px, int32_t n) {
  int32_t first, last;
  if (!s.RowByRow || x < 0 || x + 1 >= s.Width) {
    StoreColumn(s, x, yFirst, dir, px, n);
    StoreColumn(s, x + 1, yFirst, dir, px, n);
    return;
  }
  if (!ClipColumn(s, yFirst, dir, n, &first, &last)) return;
  uint8_t* at = At(s, x, yFirst + dir * first);
  const ptrdiff_t step = static_cast<ptrdiff_t>(dir) * s.YPitch;
  for (int32_t k = first; k < last; ++k, at += step) {
    uint32_t both = px[k] * 0x10001u;
    std::memcpy(at, &both, sizeof both);
  }
}

// Columns x0-x1 of rows y0-y1 (inclusive) set to 0.
void ClearRect(const Surface& s, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

inline bool Is40Cell() {
  return (Machine.Video.Reg[12] & 1) != 0;
}

// Picture position 0 of the handed-over line: element 0 in 40-cell mode, 32 in 32-cell mode.
inline const DevicePixel* Picture(const DevicePixel* pixels, bool h40) {
  return h40 ? pixels : pixels + 32;
}

}  // namespace linewriter
