| Mid-frame changes from the horizontal interrupt (every 8 lines): the background colour steps
| through the palette and plane A's horizontal scroll follows the line; the vertical interrupt
| restarts the count.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2000
        .include "header.inc"
        .include "scene_lib.inc"

        .equ    count, 0xFF0000

scene:
        SCENE_REGS 0x14, 0x64, 0x00, 0x81, 0x01, 0x00, 0
        REGS    1
        REG     10, 7
        SCENE_BASE
        | Plane A: a single marker tile at column 0 of every row.
        .set    r, 0
        .rept   32
        VRAM    PLANE_A + r * 128, 1
        TILE    9
        .set    r, r + 1
        .endr
        END_SCENE

hblank:
        movem.l d0-d1, -(sp)
        addq.w  #1, count
        move.w  count, d0
        move.w  d0, d1
        and.w   #0x3F, d1
        or.w    #0x8700, d1
        move.w  d1, VDP_CTRL            | background colour = count
        move.l  #0x6C000002, VDP_CTRL   | VRAM write at 0xAC00: plane A's scroll
        lsl.w   #3, d0
        move.w  d0, VDP_DATA            | 8 * count pixels
        movem.l (sp)+, d0-d1
        rte

vblank:
        clr.w   count
        rte

        .align  2
rom_end:
