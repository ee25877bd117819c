| 30-row mode (register 1 bit 3): 240 lines. Plane B shows colour 1 on rows 0-27 and colour 5
| on rows 28-29 (lines 224-239), and a sprite stands on lines 232-239.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x4C, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 28, 1
        FILL    PLANE_B + 28 * 128, 64 * 2, 5
        VRAM    SPRITES, 4
        SPRITE  100, 232, 1, 1, 0, 9
        END_SCENE

        .align  2
rom_end:
