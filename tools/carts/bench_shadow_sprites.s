| Benchmark: shadow/highlight mode with 64 sprites, every third a shadow or highlight
| operator, over planes with high-priority cells.
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x89, 0x01, 0x00, 0
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 7
        BENCH_SPRITES 64, 1
        VRAM    HSCROLL, 2
        .word   12, (-7) & 0x3FF
        END_SCENE

        .align  2
rom_end:
