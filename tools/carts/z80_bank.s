| The 68000 loads z80_bank.z80 into Z80 RAM and lets it run; the Z80 program reads this
| cartridge through its bank window and leaves what it read in Z80 RAM for the test.
        .include "header.inc"
        .include "z80_boot.inc"

z80_code:
        .incbin "z80_bank.z80bin"
z80_code_end:

| Data the Z80 reads: 64 bytes of a pattern at 0x018000 and 8 bytes at 0x01FFF8.
        .org    0x018000
        .set    i, 0
        .rept   64
        .byte   (i * 7 + 3) & 0xFF
        .set    i, i + 1
        .endr
        .org    0x01FFF8
        .byte   0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF
        .align  2
rom_end:
