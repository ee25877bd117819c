// Display output: the line writers that scale and rotate each finished 320-pixel line
// straight into the device's display memory, and the choice of writer for the display.
#pragma once

#include <cstdint>

#include "video/pixel.h"

// Pixel parts, per colour field: a weight of n/8 is the sum of the parts for the bits of n.
// Each part truncates its fields, so even a blend of equal pixels loses a little.
constexpr DevicePixel HalfPixel(DevicePixel p) {
  return (p >> 1) & 0x7BEF;
}
constexpr DevicePixel QuarterPixel(DevicePixel p) {
  return (p >> 2) & 0x39E7;
}
constexpr DevicePixel EighthPixel(DevicePixel p) {
  return (p >> 3) & 0x18E3;
}
constexpr DevicePixel AveragePixel(DevicePixel a, DevicePixel b) {
  return static_cast<DevicePixel>(HalfPixel(a) + HalfPixel(b));
}

// The writer SelectLineWriter chose, bound as LineOutputHook for each drawn frame.
extern LineOutputFn LineWriter;
// The last line handed to a smooth landscape writer on the accurate path.
extern DevicePixel PrevLineCopy[320];
// Group and phase of WritePortrait176's five-line groups; restart at line 0 of each frame.
extern int32_t Portrait176Group;
extern int32_t Portrait176Phase;

// The widest vectors (512, 256 or 128 bits) the 240-pixel rows may use where the processor has
// them; every width writes the same pixels.
extern int32_t RowVectorBits;

// From DisplayGeometry.Width and the orientation settings. Called when a game starts or
// resumes, once the settings and the display geometry are known.
void SelectLineWriter();

// Each takes line 0-223 and the 320 handed-over pixels and returns 0 (no lines skipped).
int32_t WritePortraitFull480(int32_t line, const DevicePixel* pixels);
int32_t WritePortrait480(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeLeft480(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeRight480(int32_t line, const DevicePixel* pixels);
int32_t WritePortraitFull240(int32_t line, const DevicePixel* pixels);
int32_t WritePortrait240(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeLeft240(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeRight240(int32_t line, const DevicePixel* pixels);
int32_t WritePortrait176(int32_t line, const DevicePixel* pixels);
int32_t WritePortraitFull176(int32_t line, const DevicePixel* pixels);
int32_t WritePortraitFullSmooth176(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeLeft176(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeRight176(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeLeftSmooth176(int32_t line, const DevicePixel* pixels);
int32_t WriteLandscapeRightSmooth176(int32_t line, const DevicePixel* pixels);
// A 320-pixel-wide desktop display: every line one to one, 32-cell lines with their bands.
int32_t WriteDesktop320(int32_t line, const DevicePixel* pixels);
