| Battery RAM that outlives the machine. At boot the cartridge looks for its signature in
| battery RAM (odd bytes from 0x200001, where an 8-bit save chip is wired), reports what it
| found in work RAM, then counts the boot and writes the signature and a pattern of 128
| bytes (3 * i) for the next boot to find.
        .set    CART_SRAM, 1
        .set    SRAM_START, 0x200001
        .set    SRAM_END, 0x203FFF
        .include "header.inc"

        .equ    FOUND, 0xFF0000                 | word: 1 when the signature was there
        .equ    BOOTS, 0xFF0002                 | word: boots counted before this one
        .equ    CHECK, 0xFF0004                 | word: sum of the pattern bytes found
        .equ    DONE, 0xFF00FC

start:
        move.w  #0x2700, sr
        lea     0x200001, a0
        moveq   #0, d0
        moveq   #0, d1
        cmpi.b  #'M', (a0)
        bne.s   1f
        cmpi.b  #'V', 2(a0)
        bne.s   1f
        moveq   #1, d0
        move.b  4(a0), d1
1:      move.w  d0, FOUND
        move.w  d1, BOOTS

        lea     0x200101, a1
        moveq   #0, d2
        moveq   #0, d3
        move.w  #127, d4
2:      move.b  (a1), d3
        add.w   d3, d2
        addq.l  #2, a1
        dbra    d4, 2b
        move.w  d2, CHECK

        move.b  #'M', (a0)
        move.b  #'V', 2(a0)
        addq.b  #1, d1
        move.b  d1, 4(a0)
        lea     0x200101, a1
        moveq   #0, d3
        move.w  #127, d4
3:      move.b  d3, (a1)
        addq.b  #3, d3
        addq.l  #2, a1
        dbra    d4, 3b

        move.l  #0x600DC0DE, DONE
4:      bra.s   4b

        .align  2
rom_end:
