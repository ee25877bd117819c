| The smallest cartridge: counts frames of busy work in work RAM forever.
| Used to check that a cartridge boots: the counter at 0xFF0000 keeps rising.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        lea     0xFF0000, a0
        clr.l   (a0)
1:      addq.l  #1, (a0)
        bra.s   1b

        .align  2
rom_end:
