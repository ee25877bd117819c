| Benchmark: a Z80 sound driver keeps the six FM channels and the DAC busy (see its source)
| under a still picture of two busy planes.
        .set    SCENE_MAIN, 1
        .set    BENCH_Z80, 1
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

scene:
        SCENE_REGS 0x04, 0x64, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 0
        END_SCENE

scene_main:
        bsr     load_z80
1:      bra.s   1b

z80_code:
        .incbin "bench_z80_fm.z80bin"
z80_code_end:

        .align  2
rom_end:
