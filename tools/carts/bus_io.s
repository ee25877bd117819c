| The I/O side of the 68000 bus: version register, pad 1 through a 6-button TH sequence, Z80 bus
| request, a Z80 RAM location polled 20 times (8 bits wide: the even byte in both halves), and
| battery RAM enable and write protect. Results go to work RAM from 0xFF0000 in order;
| 0x600DC0DE at 0xFF00FC marks the end.
        .set    CART_SRAM, 1
        .set    SRAM_TYPE, 0xE0                 | 16-bit: both bytes of each word
        .set    SRAM_START, 0x200001
        .set    SRAM_END, 0x203FFF
        .include "header.inc"

        .equ    RESULTS, 0xFF0000
        .equ    DONE, 0xFF00FC
        .equ    PAD1_DATA, 0xA10003
        .equ    PAD1_CTRL, 0xA10009

start:
        move.w  #0x2700, sr
        lea     RESULTS, a5

        move.b  0xA10001, (a5)+         | version

        | Pad 1: TH an output, then four rising edges with a read at each level.
        move.b  #0x40, PAD1_CTRL
        move.b  #0x00, PAD1_DATA
        lea     PAD1_DATA, a0
        moveq   #3, d7
1:      move.b  #0x40, (a0)
        move.b  (a0), (a5)+
        move.b  #0x00, (a0)
        move.b  (a0), (a5)+
        dbra    d7, 1b

        | Z80 bus: out of reset (its RAM is reachable only then), request it, read the grant
        | (bit 0; the other bits float with the next instruction word), give it back.
        move.w  #0x0100, 0xA11200
        move.w  #0x0100, 0xA11100
        move.b  0xA11100, (a5)+
        move.w  #0x0000, 0xA11100
        move.b  0xA11100, (a5)+

        | Z80 RAM: a word at 0x1000, then 20 reads of it.
        move.w  #0x0100, 0xA11100
        move.b  #0xAB, 0xA01000
        move.b  #0xCD, 0xA01001
        addq.l  #1, a5                  | word-align the results
        moveq   #19, d7
        lea     0xA01000, a0
2:      move.w  (a0), (a5)+
        dbra    d7, 2b
        move.w  #0x0000, 0xA11100

        | Battery RAM (above the image, so it answers reads after reset).
        lea     0x200000, a0
        move.b  #0x12, (a0)
        move.b  #0x34, 1(a0)
        move.w  (a0), (a5)+             | 0x1234
        move.b  #3, 0xA130F1            | write protect
        move.b  #0x56, (a0)
        move.w  (a0), (a5)+             | still 0x1234
        move.b  #0, 0xA130F1            | reads switched off
        move.w  (a0), (a5)+             | 0
        move.b  #1, 0xA130F1
        move.w  (a0), (a5)+             | 0x1234

        move.l  #0x600DC0DE, DONE
3:      bra.s   3b

        .align  2
rom_end:
