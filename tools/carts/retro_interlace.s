| An American cartridge in double-resolution interlace: 448 lines woven from two fields, cells
| 8 x 16 (pattern n of that size is the solid patterns 2n and 2n + 1, so each cell's upper and
| lower halves differ), plane B's rows in patterns 1-7 by turns, scrolled up by one line of
| the field at every vertical interrupt so that no two frames look alike. The frame count is
| kept at 0xFF0000.
        .set    CART_NTSC, 1
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2500
        .include "header.inc"
        .include "scene_lib.inc"

vblank:
        addq.w  #1, 0xFF0000
        move.l  #0x40020010, VDP_CTRL   | VSRAM word 1: plane B's vertical scroll
        move.w  0xFF0000, VDP_DATA
        rte

scene:
        SCENE_REGS 0x04, 0x64, 0x00, 0x87, 0x01, 0x00, 0
        SCENE_BASE
        .set    row, 0
        .rept   32
        FILL    PLANE_B + row * 128, 64, (row % 7) + 1
        .set    row, row + 1
        .endr
        END_SCENE

        .align  2
rom_end:
