| The Z80 counts in its RAM while the 68000 reads the count: the Z80 program is
| `ld hl,0x1000; 1: inc (hl); jr 1b` (23 T-states a step). After a few lines the 68000 reads
| the byte 64 times in a row, taking the Z80's bus for each read and giving it back, logging it
| from 0xFF0100; 1 at 0xFF0002 when done.
        .include "header.inc"

        .equ    DONE, 0xFF0002
        .equ    LOG, 0xFF0100

start:
        move.w  #0x2700, sr
        move.b  #1, 0xA11200            | out of reset, so that its RAM can be reached
        move.b  #1, 0xA11100            | hold the Z80's bus
5:      btst    #0, 0xA11100            | until it is granted
        bne.s   5b
        lea     0xA00000, a0
        lea     z80_code, a1
        moveq   #z80_end - z80_code - 1, d0
1:      move.b  (a1)+, (a0)+
        dbra    d0, 1b
        move.b  #0, 0xA01000
        move.b  #0, 0xA11200            | reset: the Z80 starts at 0x0000
        move.b  #0, 0xA11100
        move.b  #1, 0xA11200            | and runs
        move.w  #2000, d0
2:      dbra    d0, 2b
        lea     0xA01000, a0
        lea     LOG, a1
        lea     0xA11100, a2
        moveq   #63, d0
3:      move.b  #1, (a2)                | the bus for each read, as a console needs it
6:      btst    #0, (a2)
        bne.s   6b
        move.b  (a0), (a1)+
        move.b  #0, (a2)                | and back, so the Z80 counts on in between
        dbra    d0, 3b
        move.w  #1, DONE
4:      bra.s   4b

z80_code:
        .byte   0x21, 0x00, 0x10        | ld hl, 0x1000
        .byte   0x34                    | inc (hl)
        .byte   0x18, 0xFD              | jr -3
z80_end:

        .align  2
rom_end:
