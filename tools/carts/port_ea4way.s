| An EA 4-Way Play game: it detects the adapter (port 1's D1-D0 not 0 with pad 1 selected, 0
| with none), then each frame selects pads 1-4 through port 2 and reads each on port 1 as a
| 3/6-button pad.
|   0xFF0000  1 when the adapter was found   0xFF0010  the four pads' words (as port_read_pad)
|   0xFF00FC  0x600DC0DE after the first frame
        .set    SCENE_MAIN, 1
        .include "port_game.inc"

        PORT_SCENE

scene_main:
        move.b  #0x40, 0xA10009
        move.b  #0x7F, 0xA1000B
        move.b  #0x40, 0xA10003
        move.b  #0x0C, 0xA10005         | pad 1
        nop
        nop
        move.b  0xA10003, d0
        move.b  #0x7C, 0xA10005         | no pad
        nop
        nop
        move.b  0xA10003, d1
        moveq   #0, d2
        andi.b  #3, d0
        beq.s   1f
        andi.b  #3, d1
        bne.s   1f
        moveq   #1, d2
1:      move.b  d2, RESULTS
frame:
        bsr     port_wait_vblank
        lea     0xA10003, a0
        lea     0xA10009, a1
        lea     RESULTS + 0x10, a5
        moveq   #0x0C, d7
2:      move.b  d7, 0xA10005
        bsr     port_read_pad
        move.w  d0, (a5)+
        addi.b  #0x10, d7
        cmpi.b  #0x4C, d7
        bne.s   2b
        move.b  #0x7C, 0xA10005
        move.l  #0x600DC0DE, DONE
        bra.s   frame

        .align  2
rom_end:
