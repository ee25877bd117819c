| The Z80 runs while the 68000 never idles.
        .set    Z80_BUSY, 1
        .include "sched_z80.inc"
