| Priorities: low and high tiles of both planes, low and high sprites, in every combination
| along one band of cells on rows 4-5.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        | Column pairs 0-7 on rows 4-5: bit 0 of the pair number makes plane B high, bit 1 plane A
        | high, bit 2 the sprite high. B is colour 1, A colour 2 with a transparent right half
        | (pattern 16), the sprite colour 3 with a transparent bottom half (pattern 17).
        VRAM    16 * 32, 32
        .rept   8
        .word   0x2222, 0x0000
        .endr
        .rept   4
        .word   0x3333, 0x3333
        .endr
        .rept   4
        .word   0, 0
        .endr
        .set    i, 0
        .rept   8
        .set    row, 4
        .rept   2
        VRAM    PLANE_B + row * 128 + 4 * i, 2
        TILE    1, 0, i & 1
        TILE    1, 0, i & 1
        VRAM    PLANE_A + row * 128 + 4 * i, 2
        TILE    16, 0, (i >> 1) & 1
        TILE    16, 0, (i >> 1) & 1
        .set    row, row + 1
        .endr
        .set    i, i + 1
        .endr
        VRAM    SPRITES, 8 * 4
        .set    i, 0
        .rept   8
        SPRITE  16 * i + 4, 32, 1, 2, (i + 1) % 8, 17, 0, (i >> 2) & 1
        .set    i, i + 1
        .endr
        END_SCENE

        .align  2
rom_end:
