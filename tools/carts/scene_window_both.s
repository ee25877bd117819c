| Window scene: register 17 = 0x04, register 18 = 0x85.
        .set    WIN_H, 0x04
        .set    WIN_V, 0x85
        .include "scene_window.inc"
