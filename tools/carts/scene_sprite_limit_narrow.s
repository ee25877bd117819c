| The sprite limit scene in 32-cell mode: 16 sprites a line.
        .set    LIMIT_MODE, 0x00
        .include "scene_sprite_limit.inc"
