| Window scene: register 17 = 0x1F, register 18 = 0x00.
        .set    WIN_H, 0x1F
        .set    WIN_V, 0x00
        .include "scene_window.inc"
