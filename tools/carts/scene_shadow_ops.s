| Shadow/highlight operators over each priority combination. Rows of cells, each with the
| highlight (colour 62) and shadow (63) operator as a low sprite at x 16 and 48 and as a high
| one at x 80 and 112:
| - row 2 (lines 16-23): plane B low tiles (colour 4)
| - row 4 (lines 32-39): plane B high tiles
| - row 6 (lines 48-55): plane B low tiles under plane A's transparent high tiles (pattern 16)
| - row 8 (lines 64-71): plane A's opaque high tiles (colour 5) over plane B's low ones
        .include "header.inc"
        .include "scene_lib.inc"

        .macro  OPERATORS y, first
        SPRITE  16, \y, 1, 1, \first + 1, 14, 3
        SPRITE  48, \y, 1, 1, \first + 2, 15, 3
        SPRITE  80, \y, 1, 1, \first + 3, 14, 3, 1
        SPRITE  112, \y, 1, 1, (\first + 4) % 16, 15, 3, 1
        .endm

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x89, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 32, 4
        FILL    PLANE_B + 4 * 128, 64, 4 + 0x8000
        FILL    PLANE_A + 6 * 128, 64, 16 + 0x8000
        FILL    PLANE_A + 8 * 128, 64, 5 + 0x8000
        VRAM    SPRITES, 16 * 4
        OPERATORS 16, 0
        OPERATORS 32, 4
        OPERATORS 48, 8
        OPERATORS 64, 12
        END_SCENE

        .align  2
rom_end:
