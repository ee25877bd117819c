| Sprites of every size in a link chain, with flips; earlier links are drawn on top.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        | Pattern 16 + k (k = 0-15) is solid colour 1 + k % 15 with a transparent top-left
        | pixel, so flips show.
        .set    k, 0
        .rept   16
        VRAM    (16 + k) * 32, 16
        .word   (0x1111 * (1 + k % 15)) & 0x0FFF, 0x1111 * (1 + k % 15)
        .rept   7
        .word   0x1111 * (1 + k % 15), 0x1111 * (1 + k % 15)
        .endr
        .set    k, k + 1
        .endr
        | The 16 sizes in a grid, entry n = 4 * (w - 1) + (h - 1), linked in order.
        VRAM    SPRITES, 16 * 4
        .set    n, 0
        .rept   16
        SPRITE  8 + 40 * (n / 4), 8 + 40 * (n % 4), 1 + n / 4, 1 + n % 4, (n + 1) % 20, 16, n % 4, 0, n & 1, (n >> 1) & 1
        .set    n, n + 1
        .endr
        | Entries 16-19 overlap at one spot: 16 is on top of 17 and so on.
        VRAM    SPRITES + 16 * 8, 16
        SPRITE  200, 180, 2, 2, 17, 5
        SPRITE  204, 184, 2, 2, 18, 6
        SPRITE  208, 188, 2, 2, 19, 7
        SPRITE  212, 192, 2, 2, 0, 8
        END_SCENE

        .align  2
rom_end:
