| Per-2-cell-column vertical scroll on both planes, with a fine horizontal scroll of plane A.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x04, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        | Plane A: row r pattern 1 + r % 15 in columns 0-19 only; plane B: row r pattern
        | 1 + r % 15, palette line 2, everywhere.
        .set    r, 0
        .rept   32
        FILL    PLANE_A + r * 128, 20, 1 + r % 15
        FILL    PLANE_B + r * 128, 64, (1 + r % 15) + (2 << 13)
        .set    r, r + 1
        .endr
        | Column pair i scrolls plane A by 4i lines and plane B by 8i + 3.
        VSRAM   0, 40
        .set    i, 0
        .rept   20
        .word   4 * i, 8 * i + 3
        .set    i, i + 1
        .endr
        VRAM    HSCROLL, 2
        .word   5, 0
        END_SCENE

        .align  2
rom_end:
