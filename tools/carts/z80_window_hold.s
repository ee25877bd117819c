| The 68000's time while the Z80 reads through its bank window: the 68000 loads and starts
| z80_window_hold.z80, then counts loop iterations (18 cycles each) in D0; each vertical
| interrupt stores the count at 0xFF0000 (long) and starts it again, and counts frames at
| 0xFF0004.
        .set    HAS_VBLANK, 1
        .include "header.inc"

start:
        move.w  #0x2700, sr
        move.b  #1, 0xA11100            | take the Z80 bus
        move.b  #1, 0xA11200            | out of reset, so that its RAM can be reached
1:      btst    #0, 0xA11100            | wait for the grant
        bne.s   1b
        lea     z80_code, a0
        lea     0xA00000, a1
        move.w  #z80_code_end - z80_code - 1, d0
1:      move.b  (a0)+, (a1)+
        dbra    d0, 1b
        move.b  #0, 0xA11200            | hold the Z80 in reset...
        move.b  #1, 0xA11200            | ...and let it go: it starts at 0x0000
        move.b  #0, 0xA11100            | give the bus back
        move.w  #0x8164, 0xC00004       | display and vertical interrupt on
        moveq   #0, d0
        move.w  #0x2000, sr
2:      addq.l  #1, d0
        bra.s   2b

vblank:
        move.l  d0, 0xFF0000
        moveq   #0, d0
        addq.w  #1, 0xFF0004
        rte

z80_code:
        .incbin "z80_window_hold.z80bin"
z80_code_end:

        .align  2
rom_end:
