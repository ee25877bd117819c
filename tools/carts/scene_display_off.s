| Display disabled: full planes and sprites, but only the background colour is shown.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x04, 0x00, 0x81, 0x01, 0x2B, 0
        SCENE_BASE
        FILL    PLANE_A, 64 * 32, 3
        FILL    PLANE_B, 64 * 32, 4
        VRAM    SPRITES, 4
        SPRITE  10, 10, 4, 4, 0, 5
        END_SCENE

        .align  2
rom_end:
