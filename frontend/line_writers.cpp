// The writer choice, the display surface, and the writers for 240- and 480-pixel displays
// and the desktop display.
#include "frontend/line_writers.h"

#include "frontend/device.h"
#include "frontend/line_writer_surface.h"
#include "frontend/settings.h"
#include "video/cpu_features.h"

using namespace linewriter;

LineOutputFn LineWriter;
int32_t RowVectorBits = 512;

namespace linewriter {

Surface CurrentSurface() {
  Surface s;
  s.Base = DisplayPointer;
  s.XPitch = DisplayGeometry.XPitch;
  s.YPitch = DisplayGeometry.YPitch;
  s.Width = static_cast<int32_t>(DisplayGeometry.Width);
  s.Height = static_cast<int32_t>(DisplayGeometry.Height);
  s.RowByRow = s.XPitch == 2 && s.YPitch == 2 * s.Width;
  return s;
}

void ClearRect(const Surface& s, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= s.Width) x1 = s.Width - 1;
  if (y1 >= s.Height) y1 = s.Height - 1;
  if (x0 > x1) return;
  for (int32_t y = y0; y <= y1; ++y) {
    uint8_t* at = At(s, x0, y);
    if (s.RowByRow) {
      std::memset(at, 0, static_cast<size_t>(x1 - x0 + 1) * sizeof(DevicePixel));
      continue;
    }
    for (int32_t x = x0; x <= x1; ++x, at += s.XPitch) Put(at, 0);
  }
}

}  // namespace linewriter

namespace {

bool InFrame(int32_t line) {
  return line >= 0 && line < 224;
}

// 240 columns: 40-cell positions in fours as s1, avg(s2, s3), s4; 32-cell positions 8-247.
void Row240Plain(const DevicePixel* pic, DevicePixel* out, int32_t g) {
  for (pic += 4 * g, out += 3 * g; g < 80; ++g, pic += 4, out += 3) {
    out[0] = pic[0];
    out[1] = AveragePixel(pic[1], pic[2]);
    out[2] = pic[3];
  }
}

#if defined(MORVEX_X86)
// Thirty-two positions (eight groups) a register: lane 4g + 1 takes the average with lane
// 4g + 2, found in the same 128-bit lane by a byte shift, then one word permutation packs lanes
// 0, 1, 3 of each group into 24 pixels. Each round stores all 64 bytes and the next overwrites
// the 16 beyond its own; the last stores its 24 pixels under a mask so the row is never overrun.
__attribute__((target("avx512bw"))) void Row240Wide(const DevicePixel* pic, DevicePixel* out) {
  alignas(64) static const uint16_t kKept[32] = {0,  1,  3,  4,  5,  7,  8,  9,  11, 12, 13,
                                                 15, 16, 17, 19, 20, 21, 23, 24, 25, 27, 28,
                                                 29, 31, 0,  0,  0,  0,  0,  0,  0,  0};
  const __m512i kept = _mm512_load_si512(kKept);
  const __m512i half = _mm512_set1_epi16(0x7BEF);
  for (int32_t k = 0; k < 10; ++k, pic += 32, out += 24) {
    const __m512i a = _mm512_loadu_si512(pic);
    const __m512i h = _mm512_and_si512(_mm512_srli_epi16(a, 1), half);
    const __m512i mixed = _mm512_mask_add_epi16(a, 0x22222222u, h, _mm512_bsrli_epi128(h, 2));
    const __m512i row = _mm512_permutexvar_epi16(kept, mixed);
    if (k < 9)
      _mm512_storeu_si512(out, row);
    else
      _mm512_mask_storeu_epi16(out, 0xFFFFFFu, row);
  }
}

// Sixteen positions (four groups) a register, each 128-bit half two groups as in the 512-bit
// row: a byte shuffle packs each half's six pixels to its first 12 bytes and a dword
// permutation joins the halves. Each 24 bytes are stored as 32 whose last 8 the next store
// overwrites; the last round stores 16 and 8 to stay inside the row. Two rounds a pass, so the
// loop's own count and pointer steps come half as often.
__attribute__((target("avx2"))) inline __m256i Row240Round(const DevicePixel* pic) {
  const __m256i packHalves =
      _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 14, 15, -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8,
                       9, 10, 11, 14, 15, -1, -1, -1, -1);
  const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i half = _mm256_set1_epi16(0x7BEF);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pic));
  const __m256i h = _mm256_and_si256(_mm256_srli_epi16(a, 1), half);
  const __m256i mixed = _mm256_blend_epi16(a, _mm256_add_epi16(h, _mm256_bsrli_epi128(h, 2)), 0x22);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(mixed, packHalves), joinHalves);
}

__attribute__((target("avx2"))) void Row240Double(const DevicePixel* pic, DevicePixel* out) {
  for (int32_t k = 0; k < 9; ++k, pic += 32, out += 24) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Row240Round(pic));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 12), Row240Round(pic + 16));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Row240Round(pic));
  const __m256i row = Row240Round(pic + 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(row));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 20), _mm256_extracti128_si256(row, 1));
}

// The 32-cell row's 480 bytes as seven 64-byte moves and one of 32: the inline string move the
// compiler makes of a fixed-size copy starts slowly for a copy this short.
__attribute__((target("avx512bw"))) void Copy240Wide(const DevicePixel* from, DevicePixel* to) {
  for (int32_t k = 0; k < 7; ++k)
    _mm512_storeu_si512(to + 32 * k, _mm512_loadu_si512(from + 32 * k));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 224),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 224)));
}

__attribute__((target("avx2"))) void Copy240Double(const DevicePixel* from, DevicePixel* to) {
  for (int32_t k = 0; k < 15; ++k)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16 * k),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16 * k)));
}
#endif

void Row240(const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (!h40) {
#if defined(MORVEX_X86)
    if (kCpuHasAvx512bw && RowVectorBits >= 512) return Copy240Wide(pic + 8, out);
    if (kCpuHasAvx2 && RowVectorBits >= 256) return Copy240Double(pic + 8, out);
#endif
    std::memcpy(out, pic + 8, 240 * sizeof(DevicePixel));
    return;
  }
#if defined(MORVEX_X86)
  if (kCpuHasAvx512bw && RowVectorBits >= 512) {
    Row240Wide(pic, out);
    return;
  }
  if (kCpuHasAvx2 && RowVectorBits >= 256) {
    Row240Double(pic, out);
    return;
  }
#endif
  int32_t g = 0;
#if defined(__SSE2__)
  // Two groups of four at a time: lanes 1 and 5 take the average with their right neighbour,
  // then lanes 0, 1, 3 of each half are kept. Each half is stored as four pixels whose last one
  // the next store overwrites, so the final two groups are left to the plain loop to stay
  // inside the 240-pixel row.
  const __m128i half = _mm_set1_epi16(0x7BEF);
  const __m128i averaged = _mm_set_epi16(0, 0, -1, 0, 0, 0, -1, 0);
  for (const DevicePixel* p = pic; g < 78; g += 2, p += 8) {
    DevicePixel* o = out + 3 * g;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_srli_si128(a, 2);
    const __m128i avg = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(a, 1), half),
                                      _mm_and_si128(_mm_srli_epi16(b, 1), half));
    const __m128i mixed = _mm_or_si128(_mm_andnot_si128(averaged, a), _mm_and_si128(averaged, avg));
    const __m128i kept = _mm_shufflehi_epi16(_mm_shufflelo_epi16(mixed, _MM_SHUFFLE(3, 3, 1, 0)),
                                             _MM_SHUFFLE(3, 3, 1, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), kept);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3), _mm_unpackhi_epi64(kept, kept));
  }
#endif
  Row240Plain(pic, out, g);
}

// Where WritePortrait240's row goes: straight into display memory when the display is stored
// row by row and the row is whole, else into `spare` for StoreRow to place.
DevicePixel* RowTarget(const Surface& s, int32_t y, DevicePixel* spare) {
  if (s.RowByRow && y >= 0 && y < s.Height && s.Width >= 240)
    return reinterpret_cast<DevicePixel*>(At(s, 0, y));
  return spare;
}

// 480 columns: 40-cell positions in pairs as s1, avg(s1, s2), s2; 32-cell positions 8-247
// each twice.
void Row480(const DevicePixel* pic, bool h40, DevicePixel* out) {
  if (h40) {
    for (int32_t g = 0; g < 160; ++g, pic += 2, out += 3) {
      out[0] = pic[0];
      out[1] = AveragePixel(pic[0], pic[1]);
      out[2] = pic[1];
    }
    return;
  }
  for (int32_t p = 8; p < 248; ++p, out += 2) out[0] = out[1] = pic[p];
}

// The pixels of one landscape column on the 240-pixel display, in the order written; the
// screen keypad's 40 rows shorten it to 280.
int32_t Column240(const DevicePixel* pic, bool h40, bool keypad, DevicePixel* out) {
  if (h40 && !keypad) {
    std::memcpy(out, pic, 320 * sizeof(DevicePixel));
    return 320;
  }
  if (h40) {
    for (int32_t g = 0; g < 40; ++g, pic += 8, out += 7) {
      out[0] = pic[0];
      out[1] = pic[1];
      out[2] = pic[2];
      out[3] = AveragePixel(pic[3], pic[4]);
      out[4] = pic[5];
      out[5] = pic[6];
      out[6] = pic[7];
    }
    return 280;
  }
  if (!keypad) {
    for (int32_t g = 0; g < 64; ++g, pic += 4, out += 5) {
      out[0] = pic[0];
      out[1] = pic[1];
      out[2] = AveragePixel(pic[1], pic[2]);
      out[3] = pic[2];
      out[4] = pic[3];
    }
    return 320;
  }
  // The 256 picture positions with 12 pixels of the black bands on either side.
  std::memcpy(out, pic - 12, 280 * sizeof(DevicePixel));
  return 280;
}

// The 480-pixel display's column is the 240-pixel one with every row doubled.
int32_t Column480(const DevicePixel* pic, bool h40, bool keypad, DevicePixel* out) {
  DevicePixel half[320];
  int32_t n = Column240(pic, h40, keypad, half);
  for (int32_t k = 0; k < n; ++k) out[2 * k] = out[2 * k + 1] = half[k];
  return 2 * n;
}

}  // namespace

void SelectLineWriter() {
  const AppSettingsRecord& s = AppSettings;
  const uint32_t width = DisplayGeometry.Width;
  const bool keypad = s.EnableScreenKeypad != 0;
  if (width == 176) {
    if (s.Landscape) {
      if (s.LandscapeLeft)
        LineWriter = s.SmoothStretch ? WriteLandscapeLeftSmooth176 : WriteLandscapeLeft176;
      else
        LineWriter = s.SmoothStretch ? WriteLandscapeRightSmooth176 : WriteLandscapeRight176;
    } else if (s.PortraitFullScreen) {
      LineWriter = s.SmoothStretch ? WritePortraitFullSmooth176 : WritePortraitFull176;
    } else {
      LineWriter = WritePortrait176;
    }
  } else if (width == 240) {
    if (s.Landscape)
      LineWriter = s.LandscapeLeft ? WriteLandscapeLeft240 : WriteLandscapeRight240;
    else
      LineWriter = s.PortraitFullScreen && !keypad ? WritePortraitFull240 : WritePortrait240;
  } else if (width == 320) {
    // The desktop display shows the picture at its own size whatever the orientation.
    LineWriter = WriteDesktop320;
  } else {
    if (s.Landscape)
      LineWriter = s.LandscapeLeft ? WriteLandscapeLeft480 : WriteLandscapeRight480;
    else
      LineWriter = s.PortraitFullScreen && !keypad ? WritePortraitFull480 : WritePortrait480;
  }
}

int32_t WritePortraitFull480(int32_t line, const DevicePixel* pixels) {
  if (line < 6 || line > 218) return 0;
  const bool h40 = Is40Cell();
  DevicePixel row[480];
  Row480(Picture(pixels, h40), h40, row);
  const Surface s = CurrentSurface();
  const int32_t y = 3 * (line - 6);
  StoreRow(s, y, row, 480);
  StoreRow(s, y + 1, row, 480);
  StoreRow(s, y + 2, row, 480);
  return 0;
}

int32_t WritePortrait480(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const bool h40 = Is40Cell();
  DevicePixel row[480];
  Row480(Picture(pixels, h40), h40, row);
  const Surface s = CurrentSurface();
  StoreRow(s, 2 * line, row, 480);
  StoreRow(s, 2 * line + 1, row, 480);
  return 0;
}

namespace {
void Borders480(const Surface& s) {
  ClearRect(s, 0, 15, 0, 639);
  ClearRect(s, 464, 479, 0, 639);
}
void Borders240(const Surface& s) {
  ClearRect(s, 0, 7, 0, 319);
  ClearRect(s, 232, 239, 0, 319);
}
}  // namespace

int32_t WriteLandscapeLeft480(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const Surface s = CurrentSurface();
  if (line == 0) Borders480(s);
  const int32_t x = 2 * (line + 8);
  if (x >= s.Width) return 0;
  const bool h40 = Is40Cell();
  DevicePixel column[640];
  int32_t n = Column480(Picture(pixels, h40), h40, AppSettings.EnableScreenKeypad != 0, column);
  StoreColumnPair(s, x, 639, -1, column, n);
  return 0;
}

int32_t WriteLandscapeRight480(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const Surface s = CurrentSurface();
  if (line == 0) Borders480(s);
  const int32_t x = s.Width - 2 * (line + 8) - 2;
  if (x < 0 || x >= s.Width) return 0;
  const bool h40 = Is40Cell();
  DevicePixel column[640];
  int32_t n = Column480(Picture(pixels, h40), h40, false, column);
  StoreColumnPair(s, x, 0, 1, column, n);
  return 0;
}

int32_t WritePortraitFull240(int32_t line, const DevicePixel* pixels) {
  if (line < 6 || line > 218) return 0;
  const bool h40 = Is40Cell();
  const Surface s = CurrentSurface();
  // Two lines become three rows: every odd line is shown twice.
  const int32_t k = line - 6;
  const int32_t y = k + k / 2;
  DevicePixel spare[240];
  DevicePixel* row = RowTarget(s, y, spare);
  Row240(Picture(pixels, h40), h40, row);
  if (row == spare) StoreRow(s, y, row, 240);
  if (k & 1) StoreRow(s, y + 1, row, 240);
  return 0;
}

int32_t WritePortrait240(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const bool h40 = Is40Cell();
  const Surface s = CurrentSurface();
  DevicePixel spare[240];
  DevicePixel* row = RowTarget(s, line, spare);
  Row240(Picture(pixels, h40), h40, row);
  if (row == spare) StoreRow(s, line, row, 240);
  return 0;
}

int32_t WriteLandscapeLeft240(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const Surface s = CurrentSurface();
  if (line == 0) Borders240(s);
  const int32_t x = line + 8;
  if (x >= s.Width) return 0;
  const bool h40 = Is40Cell();
  DevicePixel column[320];
  int32_t n = Column240(Picture(pixels, h40), h40, AppSettings.EnableScreenKeypad != 0, column);
  StoreColumn(s, x, 319, -1, column, n);
  return 0;
}

int32_t WriteLandscapeRight240(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  const Surface s = CurrentSurface();
  if (line == 0) Borders240(s);
  const int32_t x = s.Width - line - 9;
  if (x < 0 || x >= s.Width) return 0;
  const bool h40 = Is40Cell();
  DevicePixel column[320];
  int32_t n = Column240(Picture(pixels, h40), h40, false, column);
  StoreColumn(s, x, 0, 1, column, n);
  return 0;
}

int32_t WriteDesktop320(int32_t line, const DevicePixel* pixels) {
  if (!InFrame(line)) return 0;
  StoreRow(CurrentSurface(), line, pixels, 320);
  return 0;
}
