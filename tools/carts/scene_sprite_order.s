| Sprites as the chip orders and limits them (40-cell mode):
| - lines 16-23: plane B's high tiles over x 0-79; a low sprite at 0 in front of a high sprite
|   two cells wide, and at 100 a low sprite in front of a high one: link order decides between
|   sprites, the priority only against the planes;
| - lines 40-47: ten sprites off screen at x = 1 (nine four cells wide, one two) take 304 of the
|   line's 320 sprite pixels; a four-cell sprite at 200 keeps its first two columns;
| - lines 48-55: an x = 0 sprite first on its lines, then a sprite at 240: masked on line 48 only,
|   after the line that ran out of pixels;
| - lines 80-87: a sprite at 20, an x = 0 sprite, a sprite at 60: masked.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B + 2 * 128, 10, 9 + 0x8000
        VRAM    SPRITES, 20 * 4
        SPRITE  0, 16, 1, 1, 1, 1               | 0: low, nearest
        SPRITE  0, 16, 2, 1, 2, 3, 0, 1         | 1: high, behind it (colours 3, 4)
        SPRITE  100, 16, 1, 1, 3, 5             | 2: low, nearest
        SPRITE  100, 16, 1, 1, 4, 6, 0, 1       | 3: high, behind it
        .set    n, 4
        .rept   9
        SPRITE  -127, 40, 4, 1, n + 1, 1        | 4-12: 288 pixels off screen
        .set    n, n + 1
        .endr
        SPRITE  -127, 40, 2, 1, 14, 1           | 13: 16 more
        SPRITE  200, 40, 4, 1, 15, 7            | 14: colours 7, 8 shown; 9, 10 cut
        SPRITE  -128, 48, 1, 1, 16, 1           | 15: x = 0, first on lines 48-55
        SPRITE  240, 48, 1, 1, 17, 11           | 16
        SPRITE  20, 80, 1, 1, 18, 12            | 17
        SPRITE  -128, 80, 1, 1, 19, 1           | 18: x = 0 after a sprite at another x
        SPRITE  60, 80, 1, 1, 0, 13             | 19: masked
        END_SCENE

        .align  2
rom_end:
