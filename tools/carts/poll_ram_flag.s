| A program that waits for each vertical blank on a flag in work RAM that the vertical
| interrupt sets, in two forms of the poll (TST of the word, CMPI of its low byte), and changes
| the background between waits, so the frame it lands in shows.
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2000
        .set    SCENE_MAIN, 1
        .set    POLL_VINT, 0x20
        .include "header.inc"
        .include "scene_lib.inc"
        .include "poll_scene.inc"

        .equ    flag, 0xFF0000

vblank:
        move.w  #1, flag
        rte

scene_main:
        tst.w   flag
        beq.s   scene_main
        clr.w   flag
        addq.w  #1, frames
        move.w  frames, d1
        mulu    #0x0123, d1
        bsr     set_background
1:
        cmpi.b  #1, flag + 1
        bne.s   1b
        clr.w   flag
        addq.w  #1, frames
        bra.s   scene_main

        .align  2
rom_end:
