| A program that waits on the V counter with interrupts off (CMP of the counter's byte with a
| register, CMPI of it), changing the background at lines 40, 100 and 0xE0 of every frame.
        .set    SCENE_MAIN, 1
        .set    POLL_VINT, 0
        .include "header.inc"
        .include "scene_lib.inc"
        .include "poll_scene.inc"

scene_main:
        moveq   #40, d0
1:
        cmp.b   VDP_HV, d0
        bne.s   1b
        addq.w  #1, frames
        move.w  frames, d1
        mulu    #0x0167, d1
        bsr     set_background
        moveq   #100, d0
2:
        cmp.b   VDP_HV, d0
        bne.s   2b
        not.w   d1
        bsr     set_background
3:
        cmpi.b  #0xE0, VDP_HV
        bne.s   3b
        move.w  #0x0000, d1
        bsr     set_background
        bra.s   scene_main

        .align  2
rom_end:
