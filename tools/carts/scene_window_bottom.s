| Window scene: register 17 = 0x00, register 18 = 0x90.
        .set    WIN_H, 0x00
        .set    WIN_V, 0x90
        .include "scene_window.inc"
