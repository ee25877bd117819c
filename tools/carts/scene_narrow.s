| 32-cell mode: both planes, a sprite at the right edge, the black bands around the picture.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x00, 0x00, 0x21, 0
        SCENE_BASE
        .set    r, 0
        .rept   32
        FILL    PLANE_B + r * 64, 32, (1 + r % 15) + (1 << 13)
        .set    r, r + 1
        .endr
        FILL    PLANE_A + 3 * 64, 32, 5
        VRAM    PLANE_A + 3 * 64 + 62, 1
        TILE    6
        VRAM    SPRITES, 2 * 4
        SPRITE  248, 100, 2, 1, 1, 7
        SPRITE  -4, 120, 1, 1, 0, 8
        END_SCENE

        .align  2
rom_end:
