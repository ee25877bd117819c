| Per-line horizontal scroll (mode 3).
        .set    SCROLL_MODE, 3
        .include "scene_scroll.inc"
