// The fast renderer: a whole frame at once, cell by cell, into FrameBuffer, from the VDP
// state at the end of the frame.
#pragma once

#include <cstdint>

#include "video/pixel.h"

// 240 rows of 328 pixels: row r holds line r - 8 and its first 8 pixels are positions -8 to
// -1, so cells cut by the top or left edge land in the margins and cells overhanging line 223
// in rows 232-239.
constexpr int32_t kFrameRowPixels = 328;
constexpr int32_t kFrameRows = 240;
extern DevicePixel FrameBuffer[kFrameRows * kFrameRowPixels];

// High-priority cells found in the low pass: a header word holding 8 - (vertical scroll AND 7),
// then per cell the name-table entry in bits 31-16, the cell row in bits 14-10 and the byte
// offset within the frame-buffer row in bits 9-0, ended by a word whose upper half is 0.
extern uint32_t PriorityCellList[2][1192];

// Draws the current VDP state into FrameBuffer. Returns 0.
int32_t RenderFrameFast();

// The 320 pixels handed to a line writer for line 0-223, in the layout of the line renderer:
// positions 0-319 in 40-cell mode, positions -32 to 287 with black bands in 32-cell mode.
const DevicePixel* FrameBufferLine(int32_t line, bool wide);
