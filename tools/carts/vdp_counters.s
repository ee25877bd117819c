| Samples the H/V counter word as fast as it can: after the test sets the go flag at 0xFF0000,
| 0x7000 words of `move.w (a0),(a1)+` from 0xFF1000, about two and a half frames; then 1 at
| 0xFF0002. The test sets the mode registers itself before the flag.
        .include "header.inc"

        .equ    GO, 0xFF0000
        .equ    DONE, 0xFF0002
        .equ    SAMPLES, 0xFF1000

start:
        move.w  #0x2700, sr
        move.w  #0x8004, 0xC00004       | register 0: no horizontal interrupt
        move.w  #0x8144, 0xC00004       | register 1: display on, mode 5
        move.w  #0x8C81, 0xC00004       | register 12: 40 cells
1:      tst.w   GO
        beq.s   1b
        lea     0xC00008, a0
        lea     SAMPLES, a1
        move.w  #0x7000 / 8 - 1, d0
2:      move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        move.w  (a0), (a1)+
        dbra    d0, 2b
        move.w  #1, DONE
3:      bra.s   3b

        .align  2
rom_end:
