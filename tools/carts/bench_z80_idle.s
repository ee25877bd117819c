| Benchmark: a still picture while a Z80 sound driver waits for commands (see its source).
        .set    SCENE_MAIN, 1
        .set    BENCH_Z80, 1
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

        BENCH_Z80_CART "bench_z80_idle.z80bin"
