| The V counter and the odd-field flag over six fields of double-resolution interlace
| (register 12 bits 2-1 = 11, where every line reads a V value of its own): each change of the
| V counter's byte is logged from 0xFF1000 as a word, status bits 7-0 in the high byte and the
| V byte in the low; 1 at 0xFF0002 after 1,900 entries.
        .include "header.inc"

        .equ    DONE, 0xFF0002
        .equ    LOG, 0xFF1000

start:
        move.w  #0x2700, sr
        lea     0xC00004, a2
        move.w  #0x8004, (a2)           | register 0: no horizontal interrupt
        move.w  #0x8144, (a2)           | register 1: display on, mode 5
        move.w  #0x8C87, (a2)           | register 12: 40 cells, double-resolution interlace
        lea     0xC00008, a0
        lea     LOG, a1
        move.w  #1900 - 1, d1
        moveq   #-1, d2
1:      move.b  (a0), d0
        cmp.b   d0, d2
        beq.s   1b
        move.b  d0, d2
        move.w  (a2), d3
        lsl.w   #8, d3
        move.b  d0, d3
        move.w  d3, (a1)+
        dbra    d1, 1b
        move.w  #1, DONE
2:      bra.s   2b

        .align  2
rom_end:
