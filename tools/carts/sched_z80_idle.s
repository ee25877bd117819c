| The Z80 runs while the 68000 waits in a branch to itself.
        .include "sched_z80.inc"
