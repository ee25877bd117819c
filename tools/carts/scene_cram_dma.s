| A 68000-to-CRAM transfer while the beam draws line 120: plane B shows colour 7 everywhere;
| the transfer, started at H counter 0x20, writes colours 4-7, one an access slot. Colours 4-6
| are not on the screen, so only their dots show; colour 7 changes from its slot on. The
| vertical blank puts the colours back.
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x54, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 32, 7     | tile 7: solid colour 7
        END_SCENE

        .include "scene_cram_line.inc"

scene_main:
        | Length 4 words, source dma_words (in 68000 words).
        move.w  #0x9304, VDP_CTRL
        move.w  #0x9400, VDP_CTRL
        move.l  #dma_words, d1
        lsr.l   #1, d1
        move.w  d1, d2
        andi.w  #0xFF, d2
        ori.w   #0x9500, d2
        move.w  d2, VDP_CTRL
        lsr.l   #8, d1
        move.w  d1, d2
        andi.w  #0xFF, d2
        ori.w   #0x9600, d2
        move.w  d2, VDP_CTRL
        lsr.l   #8, d1
        andi.w  #0x7F, d1
        ori.w   #0x9700, d1
        move.w  d1, VDP_CTRL

        moveq   #120, d0
        bsr     wait_line
        moveq   #0x20, d0
        bsr     wait_h
        move.w  #0xC008, VDP_CTRL       | CRAM write from colour 4, by DMA
        move.w  #0x0080, VDP_CTRL

        move.w  #224, d0
        bsr     wait_line
        move.l  #0xC0080000, VDP_CTRL
        move.w  #0x0608, VDP_DATA       | colours 4-7 as the scene has them
        move.w  #0x060A, VDP_DATA
        move.w  #0x060C, VDP_DATA
        move.w  #0x060E, VDP_DATA
        bra     scene_main

        .align  2
dma_words:
        .word   0x0EEE, 0x000E, 0x00E0, 0x0E00   | white, red, green, blue

        .align  2
rom_end:
