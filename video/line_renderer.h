// The accurate renderer: one scan line at a time from the VDP's memories and registers as
// they stand when the line is drawn, handed to LineOutputHook.
#pragma once

#include <cstdint>

#include "video/palette.h"

// The line being composed; handed out through LineBufferOutput.
extern LineBuffer RenderLineBuffer;

// Shadow/highlight marks for positions -8 to 327, eight 4-bit marks per group: bit 0 shadow,
// bit 1 shadow operator, bit 2 highlight operator.
extern uint32_t ShFlags[42];

// Shadow/highlight mode only (other lines are composed in one pass): high-priority plane
// tiles found in the low pass, ended by 0: bits 15-0 the name-table entry, 24-16 the left
// position + 8, 28-25 twice the pattern row before vertical flip.
enum : int32_t { kPlaneA = 0, kPlaneB = 1 };
extern uint32_t PriorityTileList[2][42];

// Shadow/highlight mode only: high-priority sprite columns found by the walk, ended by 0:
// bits 1-0 height - 1, 3-2 width - 1, 5-4 palette line, 15-6 left position + 8 (signed), 16
// horizontal flip, 31-17 half the word index of the first column's row.
extern uint32_t PrioritySpriteList[81];

// Set by a sprite at x = 1 on the line; until line 0 of the next frame x = 0 no longer masks.
extern uint8_t SpriteMaskLatch;

// Lines still to leave out, as asked by the last LineOutputHook result.
extern int32_t SkipLines;

// Draws line 0-223 into LineBuffer and hands it to LineOutputHook. Returns 0.
int32_t RenderLine(int32_t line);
