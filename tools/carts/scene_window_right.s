| Window scene: register 17 = 0x8A, register 18 = 0x00.
        .set    WIN_H, 0x8A
        .set    WIN_V, 0x00
        .include "scene_window.inc"
