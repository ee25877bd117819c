| An American cartridge in double-resolution interlace: 448 lines woven from two fields, cells
| 8 x 16 (pattern n of that size is the solid patterns 2n and 2n + 1, so each cell's upper and
| lower halves differ), plane B's rows in patterns 1-7 by turns, scrolled up by one line of
| the field at every vertical interrupt so that no two frames look alike. The frame count is
| kept at 0xFF0000.
        .set    CART_NTSC, 1
        .set    RETRO_MODE1, 0x64               | display and vertical interrupt on, 28 rows
        .set    RETRO_MODE4, 0x87               | 40 cells, double-resolution interlace
        .set    RETRO_COLOURS, 7                | patterns 1-7: each 8 x 16 cell's halves differ
        .include "retro_scroll.inc"
