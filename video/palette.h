// CRAM colours as device pixels, the shadow/highlight pixel operations and the layout of the
// line buffer through which the accurate renderer hands a finished line to the display output.
#pragma once

#include <cstdint>

#include "video/pixel.h"

// CRAM word: red level in bits 3-1, green in 7-5, blue in 11-9; every other bit is ignored.
// Each level lands in the top three bits of its 5:6:5 field; the low bits are fixed at 01 (red,
// blue) and 010 (green), so no CRAM colour is 0x0000, the value of margins and cleared areas.
constexpr DevicePixel CramToPixel(uint16_t w) {
  return static_cast<DevicePixel>(
      ((((w & 0x00E0u) | ((w & 0x000Eu) << 9)) << 3) | (((w & 0x0E00u) | 0x42080u) >> 7)) &
      0xFFFFu);
}

// Shadow halves every field; the bit that would cross into the next field is dropped.
constexpr DevicePixel ShadowPixel(DevicePixel p) {
  return static_cast<DevicePixel>((p >> 1) & 0x7BEFu);
}

// Highlight is half the colour plus half of full scale (7 + level / 2 on the chip's 0-14
// scale): the shadowed pixel with the top bit of each field set (red 15, green 10, blue 4),
// so the eight levels rise strictly, as they do on the console's output.
constexpr DevicePixel HighlightPixel(DevicePixel p) {
  return static_cast<DevicePixel>(((p >> 1) & 0x7BEFu) | 0x8410u);
}

// Every CRAM write goes through this hook into HighPal. Initialised to CramToPixel.
using PixelConvertFn = DevicePixel (*)(uint16_t cramWord);
extern PixelConvertFn PixelConvertHook;

// One rendered line: horizontal positions -32 to 327, position x at element x + 32. Tiles and
// sprites that start left of the screen or run past its right edge are drawn into the margins
// unclipped, so no drawing routine has to clip inside a tile row.
constexpr int32_t kLineLeftMargin = 32;
constexpr int32_t kLineBufferPixels = 360;
constexpr int32_t kLineOutputPixels = 320;

struct LineBuffer {
  DevicePixel Pixels[kLineBufferPixels];

  DevicePixel* At(int32_t x) { return Pixels + kLineLeftMargin + x; }
  const DevicePixel* At(int32_t x) const { return Pixels + kLineLeftMargin + x; }
};

// The 320 pixels handed to the display output. 40-cell mode: positions 0-319. 32-cell mode:
// positions -32 to 287, after blanking -32..-1 and 256..287, so the 256-pixel picture sits
// centred between two black bands of 32 pixels.
const DevicePixel* LineBufferOutput(LineBuffer& line, bool cells40);
