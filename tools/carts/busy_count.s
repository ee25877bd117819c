| Counts as fast as the 68000 can: the long at 0xFF0000 goes up by one each pass of a loop of
| fixed length, so the count a frame is the 68000's cycles a frame over the loop's.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        clr.l   0xFF0000
1:      addq.l  #1, 0xFF0000
        bra.s   1b

        .align  2
rom_end:
