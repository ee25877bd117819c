// The native picture as the renderers hand it over: 320 x 224 for a 40-cell frame, 256 x 224
// for a 32-cell one without its black bands; 240 lines in 30-row mode, and twice as many in
// double-resolution interlace. Written as PPM and hashed for regression checks.
#pragma once

#include <cstdint>
#include <string>

#include "video/pixel.h"

struct NativeFrame {
  int32_t Width = 320;
  int32_t Height = 224;
  DevicePixel Pixels[320 * 480] = {};  // Width pixels a row, rows packed
};

// Starts a captured frame; the hook then records every line it is handed and passes it on to
// `next` (if any), returning what `next` returns, so the display keeps its line writer.
void CaptureBegin(LineOutputFn next);
int32_t CaptureLineHook(int32_t line, const DevicePixel* pixels);

// The frame recorded since CaptureBegin. It is 256 pixels wide when every line handed over was a
// 32-cell line (a frame whose width changes part-way is 320 wide, its 32-cell lines between
// black bands), and as tall as the tallest picture a line was handed over in. Lines never
// handed over (left out by the line writer) are black, but for the other field's lines of a
// double-resolution picture, which are woven in as the line renderer last drew them.
void CaptureFinish(NativeFrame& frame);

// The frame the fast renderer left in FrameBuffer.
void CaptureFrameBuffer(NativeFrame& frame);

// FNV-1a 64 over the pixels as 16-bit little-endian values, row by row.
uint64_t FrameHash(const NativeFrame& frame);

// Binary P6, each 5-6-5 field widened to 8 bits by repeating its top bits. Written by the
// output rules of core/atomic_file.h. Returns 0, or 1 when it cannot be written (the reason in
// *error when given).
int32_t WriteFramePpm(const NativeFrame& frame, const char* path, std::string* error = nullptr);
