| A raster split from the horizontal interrupt: register 10 = 99, so the line counter runs out
| at the end of line 99 and the handler sets the background colour to 5; the vertical
| interrupt sets it back to 0.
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
        rte

        .align  2
rom_end:
