| Sprite flags: two sprites overlapping, and a line with exactly the 20 sprites it takes.
        .set    FLAGS_OVERLAP, 1
        .set    FLAGS_COUNT, 20
        .include "scene_sprite_flags.inc"
