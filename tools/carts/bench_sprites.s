| Benchmark: 80 sprites of 32 x 32 pixels over two busy planes.
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 0
        BENCH_SPRITES 80, 0
        END_SCENE

        .align  2
rom_end:
