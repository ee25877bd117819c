| Never idles: every instruction changes a register, so the fast loop's idle test never fires.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        moveq   #0, d0
1:      addq.l  #1, d0
        bra.s   1b

        .align  2
rom_end:
