| A European cartridge in 30-row mode: 240 lines, plane B's 30 rows each in a colour of its own
| (row r in colour r % 15 + 1, so lines 224-239 differ from the rows above), scrolled up by one
| line at every vertical interrupt so that no two frames look alike. The frame count is kept at
| 0xFF0000.
        .set    CART_EUROPE, 1
        .set    RETRO_MODE1, 0x6C               | display and vertical interrupt on, 30 rows
        .set    RETRO_MODE4, 0x81               | 40 cells
        .set    RETRO_COLOURS, 15
        .include "retro_scroll.inc"
