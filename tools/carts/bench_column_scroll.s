| Benchmark: both planes scrolled vertically by 2-cell column, with a fine horizontal scroll
| so that the columns fall between cells.
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x04, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 0
        VSRAM   0, 40
        .set    i, 0
        .rept   20
        .word   (i * i) & 0x3FF, (5 * i + 3) & 0x3FF
        .set    i, i + 1
        .endr
        VRAM    HSCROLL, 2
        .word   5, (-3) & 0x3FF
        END_SCENE

        .align  2
rom_end:
