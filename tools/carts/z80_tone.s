| The 68000 loads z80_tone.z80 into Z80 RAM and lets it run; the Z80 program sets an FM
| tone and a PSG tone going for the test to hear.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        move.b  #1, 0xA11100            | take the Z80 bus
        lea     z80_code, a0
        lea     0xA00000, a1
        move.w  #z80_code_end - z80_code - 1, d0
1:      move.b  (a0)+, (a1)+
        dbra    d0, 1b
        move.b  #0, 0xA11200            | reset the Z80: it starts at 0x0000
        move.b  #0, 0xA11100            | give the bus back
2:      bra.s   2b

z80_code:
        .incbin "z80_tone.z80bin"
z80_code_end:

        .align  2
rom_end:
