| The 68000 loads z80_window_pace.z80 into Z80 RAM and lets it run: the Z80 counts passes of a
| loop that reads through the bank window, for the test to compare the frame loops' pace.
        .include "header.inc"
        .include "z80_boot.inc"

z80_code:
        .incbin "z80_window_pace.z80bin"
z80_code_end:

        .align  2
rom_end:
