| Benchmark: a Z80 sound driver keeps the six FM channels and the DAC busy (see its source)
| under a still picture of two busy planes.
        .set    SCENE_MAIN, 1
        .set    BENCH_Z80, 1
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

        BENCH_Z80_CART "bench_z80_fm.z80bin"
