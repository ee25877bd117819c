| A still picture while a Z80 driver paced by the YM's timers polls their flags (see its source).
        .set    SCENE_MAIN, 1
        .set    BENCH_Z80, 1
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

        BENCH_Z80_CART "z80_timer_poll.z80bin"
