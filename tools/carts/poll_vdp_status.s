| A program that waits on the VDP status word with interrupts off: the vertical blank bit
| set (MOVE, BTST of the register), a colour change, the bit clear (MOVE, AND), then the
| horizontal blank bit of the next lines (BTST of the byte), each time with a colour change.
        .set    SCENE_MAIN, 1
        .set    POLL_VINT, 0
        .include "header.inc"
        .include "scene_lib.inc"
        .include "poll_scene.inc"

scene_main:
        move.w  VDP_CTRL, d0
        btst    #3, d0
        beq.s   scene_main
        addq.w  #1, frames
        move.w  frames, d1
        mulu    #0x0145, d1
        bsr     set_background
1:
        move.w  VDP_CTRL, d0
        and.w   #8, d0
        bne.s   1b
        | Four lines into the picture, each waiting for the horizontal blank to end and begin.
        moveq   #3, d3
2:
        btst    #2, VDP_CTRL + 1
        bne.s   2b
3:
        btst    #2, VDP_CTRL + 1
        beq.s   3b
        add.w   #0x0222, d1
        bsr     set_background
        dbf     d3, 2b
        bra.s   scene_main

        .align  2
rom_end:
