| z80_window_pace with a 68000 that never idles: the fast loop runs all its chunks.
        .set    Z80_BOOT_BUSY, 1
        .include "header.inc"
        .include "z80_boot.inc"

z80_code:
        .incbin "z80_window_pace.z80bin"
z80_code_end:

        .align  2
rom_end:
