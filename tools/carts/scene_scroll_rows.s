| Per-cell-row horizontal scroll (mode 2).
        .set    SCROLL_MODE, 2
        .include "scene_scroll.inc"
