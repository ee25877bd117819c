| The sprite limit in 40-cell mode: 20 sprites a line.
        .include "scene_sprite_limit.inc"
