| A raster split from the horizontal interrupt: register 10 = 99, so the line counter runs out
| as the V counter reaches 99 and 199 (at the end of lines 98 and 198) and the handler sets the
| background colour to 5. The vertical
| interrupt sets it back to 0, writes CRAM entry 5 and reads the status some 300 cycles later.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .include "header.inc"

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        move.w  #0x8A63, (a1)           | register 10 = 99
        move.w  #0x8014, (a1)           | horizontal interrupts on
        move.w  #0x8164, (a1)           | display and vertical interrupts on
        move.w  #0x8C81, (a1)
        move.w  #0x8700, (a1)
        move.w  #0x2000, sr
1:      bra.s   1b

hblank:
        move.w  #0x8705, 0xC00004
        rte

vblank:
        move.w  #0x8700, 0xC00004
        move.l  #0xC00A0000, 0xC00004   | CRAM write at entry 5
        move.w  #0x000E, 0xC00000
        move.w  d0, -(sp)
        moveq   #30, d0
1:      dbra    d0, 1b
        tst.w   0xC00004
        move.w  (sp)+, d0
        rte

        .align  2
rom_end:
