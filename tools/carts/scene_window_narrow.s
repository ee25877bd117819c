| Window scene: register 17 = 0x1F in 32-cell mode: the window covers the whole line.
        .set    WIN_H, 0x1F
        .set    WIN_V, 0x00
        .set    WIN_MODE, 0x00
        .include "scene_window.inc"
