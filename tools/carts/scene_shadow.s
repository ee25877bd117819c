| Shadow/highlight: plane B low everywhere except a high block, highlight and shadow operator
| sprites (palette line 3, colours 14 and 15) and an ordinary sprite over both.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x89, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 32, 4 + (1 << 13)
        .set    r, 10
        .rept   6
        FILL    PLANE_B + r * 128 + 20, 10, 4 + (1 << 13) + 0x8000
        .set    r, r + 1
        .endr
        VRAM    SPRITES, 6 * 4
        SPRITE  40, 40, 4, 4, 1, 14, 3          | highlight operator over low tiles
        SPRITE  100, 40, 4, 4, 2, 15, 3         | shadow operator over low tiles
        SPRITE  80, 84, 4, 4, 3, 14, 3, 1       | high highlight operator over the high block
        SPRITE  160, 84, 2, 2, 4, 6, 0          | ordinary low sprite beside the high block: shadowed
        SPRITE  200, 40, 2, 2, 5, 6, 0          | ordinary low sprite: shadowed
        SPRITE  200, 84, 2, 2, 0, 6, 0, 1       | ordinary high sprite
        END_SCENE

        .align  2
rom_end:
