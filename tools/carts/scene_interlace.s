| Double-resolution interlace (register 12 bits 2-1 = 11): 448 lines woven from two fields,
| cells 8 x 16 of 64-byte patterns. Pattern 1 of that size is the scene's solid patterns 2 and
| 3 (rows 0-7 colour 2, rows 8-15 colour 3), pattern 2 likewise colours 4 and 5. Plane B is
| pattern 1 all over, plane A the empty pattern 8 (pattern 0 of that size holds the solid
| pattern 1 in its rows 8-15); a sprite of pattern 2 stands at x 40 on lines 100-115 of the picture
| (word 0 = 256 + 100).
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x87, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 32, 1
        FILL    PLANE_A, 64 * 32, 8
        VRAM    SPRITES, 4
        .word   256 + 100, 0, 2, 128 + 40
        END_SCENE

        .align  2
rom_end:
