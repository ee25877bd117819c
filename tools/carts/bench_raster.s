| Benchmark: a horizontal interrupt at every line changes the background colour and plane
| A's scroll (a raster split each line), over two busy planes and 80 sprites.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2000
        .include "header.inc"
        .include "scene_lib.inc"
        .include "bench_lib.inc"

        .equ    count, 0xFF0000

scene:
        SCENE_REGS 0x14, 0x64, 0x00, 0x81, 0x01, 0x00, 0
        REGS    1
        REG     10, 0
        SCENE_BASE
        BENCH_PATTERNS
        BENCH_PLANE PLANE_A, 0, 5
        BENCH_PLANE PLANE_B, 3, 0
        BENCH_SPRITES 80, 0
        END_SCENE

hblank:
        move.l  d0, -(sp)
        addq.w  #1, count
        move.w  count, d0
        and.w   #0x3F, d0
        or.w    #0x8700, d0
        move.w  d0, VDP_CTRL            | background colour = line
        move.l  #0x6C000002, VDP_CTRL   | VRAM write at 0xAC00: plane A's scroll
        move.w  count, d0
        lsr.w   #2, d0
        and.w   #15, d0
        move.w  d0, VDP_DATA            | a ripple of up to 15 pixels
        move.l  (sp)+, d0
        rte

vblank:
        clr.w   count
        rte

        .align  2
rom_end:
