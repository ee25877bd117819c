| Sprite masking: an x = 0 entry on lines 40-71 hides the entries after it there; an x = 1
| entry on lines 120-127 sets the latch, so a second mask on lines 150-157 hides nothing.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        VRAM    SPRITES, 6 * 4
        SPRITE  20, 40, 2, 4, 1, 3             | before the mask: drawn
        SPRITE  -128, 40, 1, 4, 2, 4           | x = 0: the mask
        SPRITE  60, 40, 2, 4, 3, 5             | after it: hidden on lines 40-71
        SPRITE  -127, 120, 1, 1, 4, 6          | x = 1: the latch
        SPRITE  -128, 150, 1, 1, 5, 7          | x = 0 after the latch: no effect
        SPRITE  100, 150, 1, 1, 0, 8
        END_SCENE

        .align  2
rom_end:
