| The window test's cartridge: the top half of the picture (lines 0-111) in a red, the bottom
| half in a green, so the picture's turn shows in a screenshot; and battery RAM, written at
| boot, so that leaving the program leaves a battery-RAM file behind.
        .set    CART_SRAM, 1
        .set    SRAM_START, 0x200001
        .set    SRAM_END, 0x203FFF
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        | Colour 7 (palette line 0): red 7, green 0, blue 3. Colour 49 (line 3): red 1,
        | green 6, blue 3.
        FILL    PLANE_A, 64 * 14, 7
        FILL    PLANE_A + 64 * 14 * 2, 64 * 18, 0x6001
        FILL    PLANE_B, 64 * 32, 0
        VRAM    SPRITES, 4
        .word   0, 0, 0, 0
        END_SCENE

scene_main:
        lea     0x200001, a0
        move.b  #'M', (a0)
        move.b  #'V', 2(a0)
1:      bra.s   1b

        .align  2
rom_end:
