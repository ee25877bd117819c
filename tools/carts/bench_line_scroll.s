| Benchmark: per-line horizontal scroll of both planes, a 10-cell window on the left, the
| whole picture in shadow/highlight mode with high-priority cells in both planes.
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x03, 0x89, 0x01, 0x00, 2
        REG     17, 0x05
        REG     18, 0x00
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 7
        BENCH_PLANE WINDOW, 5, 3
        | Plane A bends with the line, plane B leans the other way.
        VRAM    HSCROLL, 448
        .set    y, 0
        .rept   224
        .word   (y * y / 16) & 0x3FF, (-y / 2) & 0x3FF
        .set    y, y + 1
        .endr
        VSRAM   0, 2
        .word   3, 11
        END_SCENE

        .align  2
rom_end:
