| Battery RAM as its header declares it. The header's battery-RAM fields are rewritten per case
| by the test, with the two probe addresses below: the cartridge reads 16 bytes from each end of
| the range (what the last session left) and 8 words from its start into work RAM, then writes
| 0x40 + i to the first 16 bytes and 0x80 + i to the last 16. Results from 0xFF0000; 0x600DC0DE
| at 0xFF00FC marks the end.
        .set    CART_SRAM, 1
        .set    SRAM_TYPE, 0xE0
        .set    SRAM_START, 0x200000
        .set    SRAM_END, 0x203FFF
        .include "header.inc"

        .equ    RESULTS, 0xFF0000
        .equ    DONE, 0xFF00FC

        .org    0x210
probe_first:
        .long   0x200000                | first address of the range
probe_last:
        .long   0x203FFF                | last address of the range

start:
        move.w  #0x2700, sr
        lea     RESULTS, a2
        movea.l probe_first, a0
        moveq   #15, d0
1:      move.b  (a0)+, (a2)+            | 0xFF0000: the first 16 bytes
        dbra    d0, 1b
        movea.l probe_last, a1
        lea     -15(a1), a1
        moveq   #15, d0
2:      move.b  (a1)+, (a2)+            | 0xFF0010: the last 16 bytes
        dbra    d0, 2b
        movea.l probe_first, a0
        moveq   #7, d0
3:      move.w  (a0)+, (a2)+            | 0xFF0020: the first 8 words
        dbra    d0, 3b

        movea.l probe_first, a0
        moveq   #15, d0
        move.b  #0x40, d1
4:      move.b  d1, (a0)+
        addq.b  #1, d1
        dbra    d0, 4b
        movea.l probe_last, a1
        lea     -15(a1), a1
        moveq   #15, d0
        move.b  #0x80, d1
5:      move.b  d1, (a1)+
        addq.b  #1, d1
        dbra    d0, 5b

        move.l  #0x600DC0DE, DONE
6:      bra.s   6b

        .align  2
rom_end:
