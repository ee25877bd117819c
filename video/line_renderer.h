// The accurate renderer: one scan line at a time from the VDP's memories and registers as
// they stand when the line is drawn, handed to LineOutputHook.
#pragma once

#include <cstdint>

#include "video/palette.h"

// The line being composed; handed out through LineBufferOutput.
extern LineBuffer RenderLineBuffer;

enum : int32_t { kPlaneA = 0, kPlaneB = 1 };

// The status bits the sprite walk sets in Machine.Video.Status (a status read clears them):
// more sprites or sprite pixels on a line than it takes, and two opaque sprite pixels met.
constexpr uint32_t kStatusSpriteOverflow = 0x40;
constexpr uint32_t kStatusSpriteCollision = 0x20;

// Set when the last line's sprites wanted more pixels than a line has (320 in 40-cell mode,
// 256 in 32-cell mode): on the next line a sprite at x = 0 masks even as its first sprite.
// Cleared at line 0.
extern uint8_t SpriteDotOverflow;

// Set: the lines draw every sprite on them, past the 20 (16) sprites and 320 (256) sprite
// pixels the chip takes a line; the status still reports the overflow where the chip would.
extern bool SpriteLimitsLifted;

// Lines still to leave out, as asked by the last LineOutputHook result.
extern int32_t SkipLines;

// Colour changes within a line. A CRAM entry (index 0-63) is about to change, the beam at
// `pixel` of the line being drawn: call before the write lands in HighPal. The line's
// RenderLine, called after the writes made up to its drawing, shows the entry's old colour left
// of the pixel, the colour written at it (a CRAM dot, whatever that pixel would show) and the
// new colour from there on. A pixel below 0 is before the line's active part (the line shows
// the new colour, no dot), 320 or more after it (the line keeps the old colour, no dot); in
// 32-cell mode the active part is pixels 0-255. Up to kCramWritesPerLine writes a line are kept
// in the order they are made; a line not drawn drops its writes.
constexpr int32_t kCramWritesPerLine = 256;
void RenderCramWrite(int32_t pixel, uint32_t index);

// The timed frame loop draws each line as the beam does. With RenderDeferLines set, RenderLine
// composes the line from the registers and memories as they stand at the start of its active
// part (its sprites walked, its status flags set) and holds it; RenderFlushLine (the loop calls
// it at the end of the line's active part), or else the next RenderLine call, turns it into
// pixels and hands it to LineOutputHook. A CRAM entry about to change with the beam at `pixel` (0
// at the start of the active part) of field line `line` is told to RenderCramWriteAt before the
// write lands in HighPal: on the held line's active part it changes the colour from that pixel on,
// with a CRAM dot there; after it (the horizontal blank) the held line keeps the old colour and the
// next line starts with the new one. Writes at other times need no telling. Without
// RenderDeferLines each RenderLine hands its line over at once.
extern bool RenderDeferLines;
void RenderFlushLine();
void RenderCramWriteAt(int32_t line, int32_t pixel, uint32_t index);

// Lines of the field (224, or 240 with register 1 bit 3 set) and of the picture (the same, or
// twice as many in double-resolution interlace, register 12 bits 2-1 = 11, where each frame
// is one field and line y of the field is line 2y + 1 of the picture in the odd field, status
// bit 4, else 2y).
int32_t FieldLines();
int32_t PictureLines();

// While RenderLine hands a line to LineOutputHook: its line of the picture (-1 otherwise). The
// hook itself gets the display's line 0-223: a taller picture is scaled to fit, each of its
// lines handed over at line * 224 / PictureLines(), so the display shows one field of a
// double-resolution picture, and one of the 240 lines in 15 overwrites the one before.
extern int32_t HandedPictureLine;

// A double-resolution picture line (0-479) as last drawn, 320 pixels as handed over: the other
// field's lines of the picture being drawn, black before the first field of double resolution.
const DevicePixel* WovenLine(int32_t line);

// Line 0 to FieldLines() - 1 of the frame: drawn into LineBuffer and handed to LineOutputHook,
// or, while SkipRender is set or SkipLines asks to leave it out, only its sprites walked, which
// sets the status flags and the overflow carried to the next line as drawing would. Returns 0.
int32_t RenderLine(int32_t line);
