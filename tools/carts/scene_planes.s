| Both planes with whole-screen scroll: plane B rows of solid colours with a marker column,
| plane A a strip of half-transparent tiles and a block of high-priority tiles, a low sprite
| between them.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        | Pattern 16: left half colours 1-4, right half transparent.
        VRAM    16 * 32, 16
        .rept   8
        .word   0x1234, 0x0000
        .endr
        | Plane B: row r all pattern 1 + r % 15 (palette line 1), column 0 pattern 15 line 2.
        .set    r, 0
        .rept   32
        FILL    PLANE_B + r * 128, 64, (1 + r % 15) + (1 << 13)
        VRAM    PLANE_B + r * 128, 1
        TILE    15, 2
        .set    r, r + 1
        .endr
        | Plane A: row 10 pattern 16 everywhere; row 12 columns 4-11 solid 7 high priority.
        FILL    PLANE_A + 10 * 128, 64, 16
        FILL    PLANE_A + 12 * 128 + 8, 8, 7 + 0x8000
        | Scroll: A left by 4, B right by 3; A down by 5 lines, B up by 2.
        VRAM    HSCROLL, 2
        .word   0xFFFC, 3
        VSRAM   0, 2
        .word   5, 0x3FE
        | One low sprite 4 x 2 cells over the high block: hidden where the block is.
        VRAM    SPRITES, 4
        SPRITE  40, 90, 4, 2, 0, 9, 3
        END_SCENE

        .align  2
rom_end:
