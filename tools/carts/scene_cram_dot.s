| Colour changes within a line, written by the 68000 at known beam positions. Plane B shows
| colour 1 everywhere. On line 100 the program waits for H counter 0x30 and writes colour 5,
| which nothing shows (only its dot does), then for 0x60 and writes colour 1 red, which plane B
| shows from there on. On line 120 it waits for 0x98 and writes colour 1 green: that write
| leaves the FIFO in the blank, so the next line is the first green one. Line 150 starts with
| the display off; at 0x30 the program writes colour 5 blue (a dot on the background) and at
| 0x60 the background (colour 0) green. The display-off write comes after the V counter
| stepped to line 150, so line 150 keeps a picture line's access slots: the two writes land at
| its slots 6 and 9, as on line 100. From the end of line 129 it writes colours 8-15 in a
| burst, faster than the FIFO drains: those its slots take in line 130's active part show as
| dots there. The vertical blank puts everything back.
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_B, 64 * 32, 1     | tile 1: solid colour 1
        END_SCENE

        .include "scene_cram_line.inc"

scene_main:
        moveq   #100, d0
        bsr     wait_line
        moveq   #0x30, d0
        bsr     wait_h
        move.l  #0xC00A0000, VDP_CTRL   | CRAM colour 5
        move.w  #0x0EEE, VDP_DATA       | white
        moveq   #0x60, d0
        bsr     wait_h
        move.l  #0xC0020000, VDP_CTRL   | CRAM colour 1
        move.w  #0x000E, VDP_DATA       | red

        | Late in line 120: the write leaves the FIFO in the blank.
        moveq   #120, d0
        bsr     wait_line
        move.w  #0x98, d0
        bsr     wait_h
        move.l  #0xC0020000, VDP_CTRL   | CRAM colour 1
        move.w  #0x00E0, VDP_DATA       | green

        | A burst of eight words to colours 8-15 from where the V counter steps to 130: the
        | FIFO takes four, the rest wait for its slots, which run on into line 130.
        move.w  #130, d0
1:      cmp.b   VDP_V, d0
        bne.s   1b
        move.l  #0xC0100000, VDP_CTRL   | CRAM colour 8
        .rept   8
        move.w  #0x0EEE, VDP_DATA       | white
        .endr

        | Register 1 written in line 149's blank, after the V counter's step: line 150 is the
        | first drawn with the display off, line 151 the first with a blanking line's slots.
        move.w  #150, d0
1:      cmp.b   VDP_V, d0
        bne.s   1b
        move.w  #0x8104, VDP_CTRL
2:      cmpi.b  #0x40, VDP_H
        bcc.s   2b
        moveq   #0x30, d0
        bsr     wait_h
        move.l  #0xC00A0000, VDP_CTRL   | CRAM colour 5
        move.w  #0x0E00, VDP_DATA       | blue
        moveq   #0x60, d0
        bsr     wait_h
        move.l  #0xC0000000, VDP_CTRL   | CRAM colour 0: the background
        move.w  #0x00E0, VDP_DATA       | green

        | The vertical blank: display on and the scene's colours back.
        move.w  #224, d0
        bsr     wait_line
        move.w  #0x8144, VDP_CTRL
        move.l  #0xC0000000, VDP_CTRL
        move.w  #0x0600, VDP_DATA       | colour 0
        move.w  #0x0602, VDP_DATA       | colour 1
        move.l  #0xC00A0000, VDP_CTRL
        move.w  #0x060A, VDP_DATA       | colour 5
        move.l  #0xC0100000, VDP_CTRL
        .set    i, 8
        .rept   8
        move.w  #((i & 7) << 1) + (((i >> 3) & 7) << 5) + 0x600, VDP_DATA
        .set    i, i + 1
        .endr
        bra     scene_main

        .align  2
rom_end:
