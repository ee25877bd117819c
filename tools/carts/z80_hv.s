| The 68000 loads z80_hv.z80 into Z80 RAM and lets it run; the Z80 program reads the H counter
| at its own pace and leaves the values in Z80 RAM for the test.
        .include "header.inc"
        .include "z80_boot.inc"

z80_code:
        .incbin "z80_hv.z80bin"
z80_code_end:
        .align  2
rom_end:
