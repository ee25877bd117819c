| A sprite link chain that loops: 0 -> 1 -> 2 -> 1 -> ...; the walk stops after 80 entries.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        VRAM    SPRITES, 3 * 4
        SPRITE  30, 30, 1, 1, 1, 3
        SPRITE  50, 60, 2, 2, 2, 4
        SPRITE  90, 60, 2, 2, 1, 5
        END_SCENE

        .align  2
rom_end:
