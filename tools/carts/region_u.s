| The region probe with a header naming America.
        .set    CART_NTSC, 1
        .include "header.inc"
        .include "region_probe.inc"
