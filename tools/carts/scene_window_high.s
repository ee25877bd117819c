| Window scene: register 17 = 0x05, register 18 = 0x00, window high priority.
        .set    WIN_H, 0x05
        .set    WIN_V, 0x00
        .set    WINDOW_HIGH, 1
        .include "scene_window.inc"
