| A 68000 that paces itself on the YM's timer A, polling its flag with the Z80's bus held (as a
| player driving the FM chip from the 68000 does): it counts the overflows in work RAM at
| 0xFF0000 (a long), clearing the flag after each.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        move.w  #0x100, 0xA11100        | the Z80's bus taken...
        move.w  #0x100, 0xA11200        | ...and its reset (the YM's too) released
        lea     0xA04000, a0
        move.b  #0x24, (a0)
        move.b  #0xF2, 1(a0)            | timer A 971 (0x3CB): 53 samples, 15.6 lines
        move.b  #0x25, (a0)
        move.b  #0x03, 1(a0)
        move.b  #0x27, (a0)
        move.b  #0x15, 1(a0)            | counting, flagging, its flag cleared
        moveq   #0, d0
1:      btst    #0, (a0)
        beq.s   1b
        move.b  #0x27, (a0)
        move.b  #0x15, 1(a0)
        addq.l  #1, d0
        move.l  d0, 0xFF0000
        bra.s   1b

        .align  2
rom_end:
