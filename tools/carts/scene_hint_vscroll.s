| A vertical scroll change in every horizontal interrupt (register 10 = 0), the handler as short
| as it can be: the interrupt taken as the V counter reaches n writes n as the full-screen
| vertical scroll of plane B, whose tiles have one colour a row (colours 1-8 for rows 0-7). The
| write lands in the horizontal blank before line n, which the chip starts with it: line y
| shows plane line 2y, colour (2y mod 8) + 1. The vertical interrupt starts the count again.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x14, 0x64, 0x00, 0x81, 0x01, 0x00, 0
        REGS    1
        REG     10, 0
        SCENE_BASE
        VRAM    16 * 32, 16
        .word   0x1111, 0x1111, 0x2222, 0x2222, 0x3333, 0x3333, 0x4444, 0x4444
        .word   0x5555, 0x5555, 0x6666, 0x6666, 0x7777, 0x7777, 0x8888, 0x8888
        FILL    PLANE_B, 64 * 32, 16
        END_SCENE

scene_main:
        lea     VDP_DATA, a4
        lea     VDP_CTRL, a5
        move.l  #0x40000010, d7         | VSRAM write at 0: plane A's, then plane B's scroll
        moveq   #0, d6
        move.w  #0x2000, sr
1:      bra.s   1b

hblank:
        move.l  d7, (a5)
        move.w  d6, (a4)                | plane A
        move.w  d6, (a4)                | plane B
        addq.w  #1, d6
        rte

vblank:
        moveq   #0, d6
        rte

        .align  2
rom_end:
