| The 68000 loads z80_tone.z80 into Z80 RAM and lets it run; the Z80 program sets an FM
| tone and a PSG tone going for the test to hear.
        .include "header.inc"
        .include "z80_boot.inc"

z80_code:
        .incbin "z80_tone.z80bin"
z80_code_end:

        .align  2
rom_end:
