| The window's priority cell by cell: the window covers the left 10 cells (register 17 = 0x05),
| its cells alternating low (even) and high (odd) priority, solid colour 2; plane A is empty,
| plane B solid colour 4, high on rows 0-15 and low on rows 16-27; shadow/highlight on. Over
| the high tiles a low window cell is hidden and a high one shows; over the low ones both show,
| the low cells shadowed and the high ones normal.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x89, 0x01, 0x00, 2
        REG     17, 0x05
        REG     18, 0x00
        SCENE_BASE
        FILL    PLANE_B, 64 * 16, 4 + 0x8000
        FILL    PLANE_B + 16 * 128, 64 * 16, 4
        .set    r, 0
        .rept   28
        VRAM    WINDOW + r * 128, 10
        .rept   5
        TILE    2, 0, 0
        TILE    2, 0, 1
        .endr
        .set    r, r + 1
        .endr
        END_SCENE

        .align  2
rom_end:
