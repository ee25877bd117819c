| Waits for nothing in a branch to itself: the fast loop's idle test finds it at once.
        .include "header.inc"

start:
        move.w  #0x2700, sr
1:      bra.s   1b

        .align  2
rom_end:
