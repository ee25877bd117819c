| Direct colour from the first line of the picture: each frame, as the vertical blank ends
| (status bit 3 clears at V 0xFF) and the V counter steps to line 0, the program waits for line
| 0's active part, writes four VRAM words, turns the display off and streams 224 rows of 198
| words, one line's worth each, from 0x20000 into CRAM 0, the background. Line 0 was set up
| with the display on when the V counter stepped to it, so it keeps a picture line's access
| slots, one every 32 pixels from pixel 16: the four VRAM words, written from some 40 pixels
| in, take eight of them, one byte each, from pixel 48, and the transfer's first word (red)
| lands at the next, pixel 304; its other words take the line's later slots.
| From line 1 on every slot is free, 198 a line for CRAM words, and the bars stand straight.
| Every row is nine bars of 22 words (red, green, blue, white, black, yellow, magenta, cyan,
| grey).
        .include "header.inc"

        .equ    ROWS, 224
        .equ    WORDS, 198 * ROWS
        .equ    VDP_V, 0xC00008
        .equ    VDP_H, 0xC00009

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        lea     0xC00000, a0
        move.w  #0x8004, (a1)           | register 0: no horizontal interrupt
        move.w  #0x8154, (a1)           | display on, DMA on, mode 5
        move.w  #0x8C81, (a1)           | 40 cells
        move.w  #0x8F02, (a1)           | auto-increment 2
        move.w  #0x8700, (a1)           | background: CRAM entry 0
frame:
1:      btst    #3, 1(a1)               | into the vertical blank
        beq.s   1b
2:      btst    #3, 1(a1)               | and out of it
        bne.s   2b
3:      tst.b   VDP_V                   | line 0
        bne.s   3b
4:      cmpi.b  #0x40, VDP_H            | its active part
        bcc.s   4b
        move.l  #0x40000000, (a1)       | four VRAM words at 0
        move.w  d0, (a0)
        move.w  d0, (a0)
        move.w  d0, (a0)
        move.w  d0, (a0)
        move.w  #0x8114, (a1)           | display off
        move.w  #0x8F00, (a1)           | auto-increment 0: every word to entry 0
        move.w  #0x9300 + (WORDS & 0xFF), (a1)
        move.w  #0x9400 + (WORDS >> 8), (a1)
        move.w  #0x9500, (a1)           | source 0x20000
        move.w  #0x9600, (a1)
        move.w  #0x9701, (a1)
        move.w  #0xC000, (a1)           | CRAM write at 0, with DMA
        move.w  #0x0080, (a1)           | the transfer starts
        move.w  #0x8154, (a1)           | display on
        move.w  #0x8F02, (a1)
        bra.s   frame

        .org    0x20000
        .rept   ROWS
        .irp    colour, 0x000E, 0x00E0, 0x0E00, 0x0EEE, 0x0000, 0x00EE, 0x0E0E, 0x0EE0, 0x0888
        .rept   22
        .word   \colour
        .endr
        .endr
        .endr

        .align  2
rom_end:
