| A European cartridge in 30-row mode: 240 lines, plane B's 30 rows each in a colour of its own
| (row r in colour r % 15 + 1, so lines 224-239 differ from the rows above), scrolled up by one
| line at every vertical interrupt so that no two frames look alike. The frame count is kept at
| 0xFF0000.
        .set    CART_EUROPE, 1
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
        SCENE_REGS 0x04, 0x6C, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        .set    row, 0
        .rept   32
        FILL    PLANE_B + row * 128, 64, (row % 15) + 1
        .set    row, row + 1
        .endr
        END_SCENE

        .align  2
rom_end:
