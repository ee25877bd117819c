| Sprite flags: two sprites side by side, and a line with 21 sprites, one more than it takes.
        .set    FLAGS_OVERLAP, 0
        .set    FLAGS_COUNT, 21
        .include "scene_sprite_flags.inc"
